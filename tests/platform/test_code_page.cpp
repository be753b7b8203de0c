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
    void literalIsInCodePage() {
        QCOMPARE("信息："_t, fromQString(QString::fromUtf8("信息：")));
        QCOMPARE("信息："_t.size(), 6);
    }
    void wipeClearsText() {
        Text secret("hunter2");
        secret.detach();
        wipeText(secret);
        QVERIFY(secret.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CodePageTest)
#include "test_code_page.moc"
