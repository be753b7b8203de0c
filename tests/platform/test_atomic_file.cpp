// Files replaced whole: owner-only from the moment the temporary file exists, whatever the
// umask; the old file stays whole, and no temporary file is left, whenever the write fails.
#include "TempProgramDir.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace norvik;

namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

enum class Failure { CreateRefused, DiskFull, Cancelled, NeverCommitted };

}  // namespace

Q_DECLARE_METATYPE(Failure)

class AtomicFileTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setFileFaultsForTest({}); }

    // The temporary file is 0600 before its first byte, under a umask that would let others
    // read (0) and under one that would leave the owner less (0277) alike; the file put in place
    // is 0600 whatever mode the file it replaces had.
    void ownerOnlyFromTheFirstByte_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("before");  // the replaced file's mode; -1: no file yet
        for (const int mask : {0, 022, 0277}) {
            QTest::addRow("umask %03o, new file", mask) << mask << -1;
            QTest::addRow("umask %03o, replacing a 0666 file", mask) << mask << 0666;
            QTest::addRow("umask %03o, replacing a 0400 file", mask) << mask << 0400;
        }
    }
    void ownerOnlyFromTheFirstByte() {
        QFETCH(int, umask);
        QFETCH(int, before);
        test::TempProgramDir dir;
        const QString folder = dir.nativeFile("");
        const QString path = dir.nativeFile("out.csv");
        if (before >= 0) {
            QVERIFY(test::writeFileBytes(path, "old"));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(before)), 0);
        }
        const QStringList existing = filesIn(folder);
        const test::UmaskScope scope(static_cast<unsigned>(umask));

        AtomicFile file(path);
        QVERIFY(file.open());
        QStringList made = filesIn(folder);
        for (const QString& name : existing)
            made.removeOne(name);
        QCOMPARE(made.size(), 1);
        const QString temporary = QDir(folder).filePath(made.first());
        QCOMPARE(test::permissionsOf(temporary), 0600);
        QCOMPARE(QFileInfo(temporary).size(), 0);
        QCOMPARE(file.device()->write("new bytes"), qint64(9));
        QCOMPARE(test::readFileBytes(temporary), Text("new bytes"));  // unbuffered: already there
        QVERIFY(file.commit());

        QCOMPARE(test::readFileBytes(path), Text("new bytes"));
        QCOMPARE(test::permissionsOf(path), 0600);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("out.csv")});
    }

    // Each way a write can end without its file: the old file keeps its bytes and mode, and
    // nothing else is left in the folder.
    void failedWriteKeepsTheOldFile_data() {
        QTest::addColumn<Failure>("failure");
        QTest::newRow("the folder refuses the temporary file") << Failure::CreateRefused;
        QTest::newRow("the disk is full when the bytes go out") << Failure::DiskFull;
        QTest::newRow("cancelled") << Failure::Cancelled;
        QTest::newRow("dropped without a commit") << Failure::NeverCommitted;
    }
    void failedWriteKeepsTheOldFile() {
        QFETCH(Failure, failure);
        test::TempProgramDir dir;
        const QString path = dir.nativeFile("UserConfig.ini");
        QVERIFY(test::writeFileBytes(path, "[a]\r\npwd=1\r\n"));
        const int mode = test::permissionsOf(path);
        setFileFaultsForTest([&](FileStep step, const QString& at) {
            if (at != path)
                return 0;
            if (failure == Failure::CreateRefused && step == FileStep::CreateFile)
                return EACCES;
            if (failure == Failure::DiskFull && step == FileStep::WriteFile)
                return ENOSPC;
            return 0;
        });
        {
            AtomicFile file(path);
            if (failure == Failure::CreateRefused) {
                QVERIFY(!file.open());
                QVERIFY(!file.device());
            } else {
                QVERIFY(file.open());
                QCOMPARE(file.device()->write(QByteArray(5000, 'x')), qint64(5000));
                if (failure == Failure::DiskFull)
                    QVERIFY(!file.commit());
                else if (failure == Failure::Cancelled)
                    file.cancel();
            }
        }
        QCOMPARE(test::readFileBytes(path), Text("[a]\r\npwd=1\r\n"));
        QCOMPARE(test::permissionsOf(path), mode);
        QCOMPARE(filesIn(dir.nativeFile("")), QStringList{QStringLiteral("UserConfig.ini")});
    }

    // A link planted under the file's name is replaced, never written through: the file it
    // points to keeps its bytes.
    void linkAtTheNameIsNotFollowed() {
        test::TempProgramDir dir;
        const QString elsewhere = dir.nativeFile("elsewhere.txt");
        const QString path = dir.nativeFile("UserConfig.ini");
        QVERIFY(test::writeFileBytes(elsewhere, "not ours"));
        QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
        AtomicFile file(path);
        QVERIFY(file.open());
        QCOMPARE(file.device()->write("[a]\r\n"), qint64(5));
        QVERIFY(file.commit());
        QCOMPARE(test::readFileBytes(elsewhere), Text("not ours"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(test::readFileBytes(path), Text("[a]\r\n"));
        QCOMPARE(test::permissionsOf(path), 0600);
    }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "test_atomic_file.moc"
