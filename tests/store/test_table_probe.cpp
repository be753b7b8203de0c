// Telling Norvik's own tables from other files by their header, without SQLite.
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/TableProbe.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <unistd.h>

using namespace norvik;

namespace {

// A SQLite header (100 bytes, "SQLite format 3") carrying id at byte 68, big-endian, and a page
// of zeros behind it.
QByteArray sqliteHeader(quint32 id) {
    QByteArray bytes(4096, '\0');
    bytes.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    for (int i = 0; i < 4; ++i)
        bytes[68 + i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// Norvik's own table "name" in folder, made by the store.
void makeOwnTable(const Text& folder, const Text& name) {
    RecordStore store;
    store.setVaultKey(test::keyFilledWith(0x21));
    QVERIFY(store.createTable(folder + pathSeparator() + name + ".edb", categoryFields()));
}

}  // namespace

class TableProbeTest : public QObject {
    Q_OBJECT
private slots:
    void filesAreToldApart_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("own");
        QTest::newRow("Norvik's id") << sqliteHeader(0x4E564442) << true;
        QTest::newRow("Norvik's id, header only") << sqliteHeader(0x4E564442).left(72) << true;
        QTest::newRow("no id (plain SQLite)") << sqliteHeader(0) << false;
        QTest::newRow("memo file's id") << sqliteHeader(0x4E564454) << false;
        QTest::newRow("id in the other byte order") << sqliteHeader(0x42445E4E) << false;
        QTest::newRow("one byte short of the id") << sqliteHeader(0x4E564442).left(71) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("older program's table") << QByteArray(2048, '\x5A') << false;
    }
    void filesAreToldApart() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, own);
        test::TempProgramDir dir;
        QVERIFY(test::writeFileBytes(dir.nativeFile("bank.edb"), bytes));
        QCOMPARE(isOwnTableFile(dir.file("bank.edb")), own);
    }

    // What the store writes is what the probe recognises.
    void storeTablesAreRecognised() {
        test::TempProgramDir dir;
        makeOwnTable(dir.path(), "银行"_t);
        QVERIFY(isOwnTableFile(dir.file("银行.edb"_t)));
        QVERIFY(!isOwnTableFile(dir.file("银行.edt"_t)));
        QVERIFY(holdsOwnTable(dir.path()));
    }

    void missingFileIsNotOurs() {
        test::TempProgramDir dir;
        QVERIFY(!isOwnTableFile(dir.file("none.edb")));
    }

    // Only *.edb files count (a memo file alone, a folder or another name do not); one of ours
    // among foreign files is enough.
    void foldersAreToldApart_data() {
        QTest::addColumn<QList<QByteArray>>("files");  // name=own / name=foreign / name/ for a folder
        QTest::addColumn<bool>("holds");
        QTest::newRow("no folder") << QList<QByteArray>{} << false;
        QTest::newRow("empty folder") << QList<QByteArray>{""} << false;
        QTest::newRow("foreign tables only") << QList<QByteArray>{"a.edb=foreign", "b.edt=foreign"} << false;
        QTest::newRow("one of ours among foreign ones")
            << QList<QByteArray>{"a.edb=foreign", "m.edb=own", "z.edb=foreign"} << true;
        QTest::newRow("ours under another suffix")
            << QList<QByteArray>{"a.edt=own", "b.EDB=own", "c.edb.bak=own"} << false;
        QTest::newRow("a folder named like a table") << QList<QByteArray>{"x.edb/"} << false;
    }
    void foldersAreToldApart() {
        QFETCH(QList<QByteArray>, files);
        QFETCH(bool, holds);
        test::TempProgramDir dir;
        const Text folder = dir.file("alice");
        if (!files.isEmpty())
            QVERIFY(makeDirectory(folder));
        for (const QByteArray& entry : files) {
            if (entry.isEmpty())
                continue;
            const QString path = dir.nativeFile("alice/" + entry.split('=').first());
            if (entry.endsWith('/'))
                QVERIFY(QDir().mkpath(path));
            else
                QVERIFY(test::writeFileBytes(path,
                                             entry.endsWith("=own") ? sqliteHeader(0x4E564442) : QByteArray(200, 'x')));
        }
        QCOMPARE(holdsOwnTable(folder), holds);
    }

    // When a file or the folder cannot be read, the probe cannot say it is not ours: it says it
    // is, so that nothing is replaced on a guess. Unreadable by permissions (which root
    // ignores), or by the file layer's fault hook (which binds root too).
    void unreadableCountsAsOurs_data() {
        QTest::addColumn<bool>("byPermissions");
        QTest::newRow("permissions") << true;
        QTest::newRow("fault hook") << false;
    }
    void unreadableCountsAsOurs() {
        QFETCH(bool, byPermissions);
        if (byPermissions && ::geteuid() == 0)
            QSKIP("running with rights that ignore file permissions (root)");
        test::TempProgramDir dir;
        QVERIFY(makeDirectory(dir.file("alice")));
        QVERIFY(test::writeFileBytes(dir.nativeFile("alice/a.edb"), QByteArray(200, 'x')));
        QVERIFY(!holdsOwnTable(dir.file("alice")));
        const QString file = dir.nativeFile("alice/a.edb");
        const QString folder = dir.nativeFile("alice");
        const auto refuse = [&](FileStep refused, const QString& at) {
            setFileFaultsForTest(
                [=](FileStep step, const QString& path) { return step == refused && path == at ? EACCES : 0; });
        };

        if (byPermissions)
            QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
        else
            refuse(FileStep::ReadFile, file);
        QVERIFY(isOwnTableFile(dir.file("alice/a.edb")));
        QVERIFY(holdsOwnTable(dir.file("alice")));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        setFileFaultsForTest({});
        QVERIFY(!isOwnTableFile(dir.file("alice/a.edb")));

        if (byPermissions)
            QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        else
            refuse(FileStep::ListFolder, folder);
        QVERIFY(holdsOwnTable(dir.file("alice")));
        QVERIFY(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        setFileFaultsForTest({});
        QVERIFY(!holdsOwnTable(dir.file("alice")));
    }
};

QTEST_GUILESS_MAIN(TableProbeTest)
#include "test_table_probe.moc"
