// Reading a whole file with a bound: regular files only, never waiting on a pipe, and never more
// than the bound and one byte, whatever size the file claims.
#include "TempProgramDir.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace norvik;

Q_DECLARE_METATYPE(norvik::FileRead)

class FileReadTest : public QObject {
    Q_OBJECT
private slots:
    // Regular files up to the bound are read whole; one byte over it is refused, and so is a
    // file that claims to be over it (a sparse one: nothing of it is read to find out).
    void readsRegularFilesUpToTheBound_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<FileRead>("outcome");
        QTest::newRow("empty") << QByteArray() << qint64{16} << FileRead::Read;
        QTest::newRow("under the bound") << QByteArray("a,b\r\n") << qint64{16} << FileRead::Read;
        QTest::newRow("exactly the bound") << QByteArray(16, 'x') << qint64{16} << FileRead::Read;
        QTest::newRow("one byte over") << QByteArray(17, 'x') << qint64{16} << FileRead::TooLarge;
        QTest::newRow("past the first block and growing")
            << QByteArray(300 * 1024 + 7, 'y') << qint64{1024 * 1024} << FileRead::Read;
        QTest::newRow("larger than a bound past the first block")
            << QByteArray(300 * 1024 + 7, 'y') << qint64{200 * 1024} << FileRead::TooLarge;
    }
    void readsRegularFilesUpToTheBound() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, maxBytes);
        QFETCH(FileRead, outcome);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("in.csv"), content));
        QByteArray bytes = "stale";
        QCOMPARE(readRegularFile(dir.file("in.csv"), maxBytes, bytes), outcome);
        QCOMPARE(bytes, outcome == FileRead::Read ? content : QByteArray());
    }

    void aSparseFileOverTheBoundIsRefusedUnread() {
        test::TempProgramDir dir;
        QFile file(dir.nativeFile("huge.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64{1} << 40));  // a terabyte of holes
        file.close();
        QByteArray bytes;
        QCOMPARE(readRegularFile(dir.file("huge.csv"), 1024, bytes), FileRead::TooLarge);
        QVERIFY(bytes.isEmpty());
    }

    // A file that says it is empty but is not (the kernel's own files): read as far as the bound
    // allows, no further.
    void aFileThatUnderstatesItsSizeIsStillBounded() {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QCOMPARE(maps.size(), qint64{0});
        QVERIFY(maps.readAll().size() > 100);
        QByteArray bytes;
        QCOMPARE(readRegularFile("/proc/self/maps", 100, bytes), FileRead::TooLarge);
        QVERIFY(bytes.isEmpty());
        QCOMPARE(readRegularFile("/proc/self/maps", 16 * 1024 * 1024, bytes), FileRead::Read);
        QVERIFY(bytes.size() > 100);
    }

    // Not a regular file: refused without a byte read. A pipe nobody writes to would otherwise
    // keep the call waiting for a writer for ever, and a device such as /dev/zero never ends.
    void refusesWhatIsNotARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe without a writer") << QStringLiteral("fifo");
        QTest::newRow("pipe with a writer and data") << QStringLiteral("fifo with data");
        QTest::newRow("endless device") << QStringLiteral("/dev/zero");
        QTest::newRow("empty device") << QStringLiteral("/dev/null");
        QTest::newRow("folder") << QStringLiteral("folder");
    }
    void refusesWhatIsNotARegularFile() {
        QFETCH(QString, kind);
        test::TempProgramDir dir;
        QString path = kind;
        int writer = -1;
        if (kind.startsWith(QStringLiteral("fifo"))) {
            path = dir.nativeFile("pipe.csv");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            if (kind == QStringLiteral("fifo with data")) {
                writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
                QVERIFY(writer >= 0);
                QVERIFY(::write(writer, "url,username,password\n,a,p\n", 27) == 27);
            }
        } else if (kind == QStringLiteral("folder")) {
            path = dir.nativeFile("folder.csv");
            QVERIFY(QDir().mkdir(path));
        }
        QByteArray bytes = "stale";
        const FileRead outcome = readRegularFile(fromQString(path), 1024, bytes);
        if (writer >= 0)
            ::close(writer);
        QCOMPARE(outcome, FileRead::NotRegularFile);
        QVERIFY(bytes.isEmpty());
    }

    void aMissingFileCannotBeOpened() {
        test::TempProgramDir dir;
        QByteArray bytes;
        QCOMPARE(readRegularFile(dir.file("missing.csv"), 1024, bytes), FileRead::CannotOpen);
    }
};

QTEST_GUILESS_MAIN(FileReadTest)
#include "test_file_read.moc"
