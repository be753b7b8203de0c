#include "platform/CodePage.h"

#include <QTest>

using namespace norvik;

class CodePageTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data() {
        QTest::addColumn<QString>("string");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("abc") << QByteArray("abc");
        QTest::newRow("gbk chinese") << QString::fromUtf8("中文") << QByteArray::fromHex("d6d0cec4");
        QTest::newRow("outside gbk") << QString::fromUtf8("😀") << QByteArray::fromHex("9439fc36");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void roundTrip() {
        QFETCH(QString, string);
        QFETCH(QByteArray, bytes);
        QCOMPARE(fromQString(string), bytes);
        QCOMPARE(toQString(bytes), string);
    }
    // Bytes that form no character are shown as replacement characters wherever they stand: a
    // character cut short at the end is not held back as if more bytes were to come, and the
    // next text converts as by a fresh converter.
    void bytesOfNoCharacterAreKept_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("string");
        const QString bad(QChar(0xFFFD));
        QTest::newRow("lone lead byte at the end") << QByteArray("a\xD2") << QStringLiteral("a") + bad;
        QTest::newRow("half of a four-byte character") << QByteArray("\xD2\x30") << bad;
        QTest::newRow("three of four bytes") << QByteArray("\x81\x30\x81") << bad;
        QTest::newRow("cut short inside") << QByteArray("\xD2\x30x") << bad + QStringLiteral("0x");
        QTest::newRow("byte 0x80") << QByteArray("\x80") << bad;
        QTest::newRow("byte 0xFF") << QByteArray("\xFF") << bad;
        QTest::newRow("byte-order mark kept") << QByteArray::fromHex("84319533") << QString(QChar(0xFEFF));
    }
    void bytesOfNoCharacterAreKept() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, string);
        QCOMPARE(toQString(bytes), string);
        QCOMPARE(toQString("中"_t), QString::fromUtf8("中"));  // nothing carried over
    }
    void literalIsInCodePage() {
        QCOMPARE("信息："_t, fromQString(QString::fromUtf8("信息：")));
        QCOMPARE("信息："_t.size(), 6);
    }
    // The bytes are zeroed where they lie: the text keeps its (now empty) buffer, so the test
    // reads its own live memory, never memory already given back.
    void wipeZeroesTheBytesInPlace() {
        Text secret("hunter2-secret-bytes");
        secret.detach();
        const char* bytes = secret.constData();
        const qsizetype size = secret.size();
        wipeText(secret);
        QVERIFY(secret.isEmpty());
        QCOMPARE(secret.constData(), bytes);
        QVERIFY(secret.capacity() >= size);
        QCOMPARE(QByteArray(bytes, size), QByteArray(size, '\0'));
    }
    // A shared copy belongs to another holder as well: it keeps its bytes, only the reference goes.
    void wipeLeavesASharedCopyAlone() {
        const Text original("shared-bytes");
        Text copy = original;
        wipeText(copy);
        QVERIFY(copy.isEmpty());
        QCOMPARE(original, Text("shared-bytes"));
    }
};

QTEST_GUILESS_MAIN(CodePageTest)
#include "test_code_page.moc"
