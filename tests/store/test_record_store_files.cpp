/*
 * Builds a small table pair through RecordStore: a records file and its memo companion. It then
 * damages the pair by raw byte edits or direct SQLite statements, and checks that opening refuses
 * with the expected outcome text and leaves both files byte for byte as they were. Pair gives each
 * test a closed, password-protected table holding kRows, plus a second table "other" under the
 * same key. Other slots check that no value reaches either file in the clear, that rows restored
 * from earlier states are refused, that scattered byte flips never change what is read back, and
 * that writes fail once the file changes under an open table.
 */
#include "SetupChecks.h"
#include "StoreRecords.h"
// What the table files hold: no value in the clear, and damaged, tampered or foreign files
// refused with an outcome text, never opened with silently different contents.
#include "TempProgramDir.h"
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <QFileInfo>
#include <sqlite3.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace norvik;

namespace {

using Row = QList<Text>;

// A missing file reads as empty, just as an empty one does.
QByteArray readFile(const Text& path) {
    QFile file(nativePath(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rewrites the whole file, truncating whatever was there; callers must check the result.
[[nodiscard]] bool writeFile(const Text& path, const QByteArray& bytes) {
    QFile file(nativePath(path));
    SETUP_VERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    SETUP_COMPARE(file.write(bytes), bytes.size());
    return true;
}

// Direct SQL on one file of a pair, as someone editing it behind the program's back would.
[[nodiscard]] bool sql(const Text& path, const QByteArray& statement) {
    sqlite3* db = nullptr;
    // When the open fails, its code is what the check reports, and exec is never run.
    const int opened = sqlite3_open(nativePath(path).toUtf8().constData(), &db);
    char* message = nullptr;
    const int rc = opened == SQLITE_OK ? sqlite3_exec(db, statement.constData(), nullptr, nullptr, &message) : opened;
    // The message is copied before sqlite3_free releases it.
    const QByteArray text = message ? QByteArray(message) : QByteArray();
    sqlite3_free(message);
    sqlite3_close(db);
    SETUP_VERIFY2(rc == SQLITE_OK, text.constData());
    return true;
}

// First column of the first row, as bytes; empty when preparing or stepping fails or the query
// returns no row.
QByteArray blob(const Text& path, const char* query) {
    sqlite3* db = nullptr;
    sqlite3_open(nativePath(path).toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    QByteArray out;
    if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        out = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Flips one byte in the middle of a stored seal, found by its bytes in the raw file.
[[nodiscard]] bool flipInside(const Text& path, const char* query) {
    // Needs more than 40 bytes so that the middle byte lies well inside the seal.
    const QByteArray sealed = blob(path, query);
    SETUP_VERIFY(sealed.size() > 40);
    QByteArray raw = readFile(path);
    // Finds the stored copy by its bytes; for example, a 100-byte seal found at offset 5000 gets
    // the byte at 5050 flipped, changing one bit.
    const qsizetype at = raw.indexOf(sealed);
    SETUP_VERIFY(at >= 0);
    raw[at + sealed.size() / 2] = static_cast<char>(raw[at + sealed.size() / 2] ^ 0x20);
    return writeFile(path, raw);
}

// Rows in field order; the fourth value is the ID that tests match on.
const QList<Row> kRows{
    {"first-account"_t, "first-password"_t, "第一条备注"_t, "1700000000001"_t},
    {"second-account"_t, "second-password"_t, "第二条备注"_t, "1700000000002"_t},
    {"third-account"_t, "third-password"_t, "第三条备注"_t, "1700000000003"_t},
};

// The outcome text of a call that must fail; a call that succeeds gives a text no outcome has.
Text failureText(const Outcome& outcome) {
    return outcome ? Text("<succeeded>") : outcome.text;
}

// A closed table "t" holding kRows; "other" is a second table of the same user.
struct Pair {
    test::TempProgramDir dir;
    RecordStore store;
    // Tamper functions edit these two paths directly.
    Text records = dir.file("t.edb"_t);
    Text memos = dir.file("t.edt"_t);

    // Setup runs in the constructor, so its failure can only be seen through ready().
    Pair() { ready_ = setUp(); }
    // False (with the failure recorded) when the tables could not be made; tests QVERIFY it.
    bool ready() const { return ready_; }
    // Uses the table name and password from setUp; the store must hold the key the pair was
    // created with.
    Outcome open() { return store.openTable(records, "t"_t, "用户"_t); }

private:
    bool setUp() {
        store.setVaultKey(test::keyFilledWith(0x33));
        SETUP_VERIFY(store.createTable(records, categoryFields()));
        // A second table under the same key, whose memo file one row copies over t's.
        SETUP_VERIFY(store.createTable(dir.file("other"_t), categoryFields()));
        SETUP_VERIFY(store.openTable(records, "t"_t, Text()));
        SETUP_VERIFY(store.setTablePassword("用户"_t));
        for (const Row& row : kRows)
            SETUP_VERIFY(store.addRecord(row));
        // The key is set again after closeAllTables, as every close-and-reopen in these tests
        // does.
        store.closeAllTables();
        store.setVaultKey(test::keyFilledWith(0x33));
        return true;
    }
    bool ready_ = false;
};

}  // namespace

// Damages the pair; false (with the failure recorded) when it could not.
using Tamper = std::function<bool(Pair&)>;
Q_DECLARE_METATYPE(Tamper)

class RecordStoreFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Creates a table twice, adds 40 rows, overwrites two fields and purges some, then searches
    // both raw files for every plaintext value and the table password.
    void noValueInTheClear() {
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(5));
        const Text path = dir.file("plain"_t);
        QVERIFY(store.createTable(path, categoryFields()));
        QVERIFY(store.createTable(path, categoryFields()));  // and replaced once
        QVERIFY(store.openTable(path, Text(), Text()));
        QVERIFY(store.setTablePassword("zhangsan-table-password"_t));
        QList<Text> values;
        for (int i = 0; i < 40; ++i) {
            const Text n = QByteArray::number(i);
            const Row row{"account-value-" + n, "password-value-" + n, "备注内容第" + n + "条"_t, "id-value-" + n};
            values << row;
            QVERIFY(store.addRecord(row));
        }
        // Values that were overwritten or purged must not linger in free space either.
        QVERIFY(store.firstRecord());
        QVERIFY(store.writeField("密码"_t, "replacement-password"_t));
        QVERIFY(store.writeField("备注"_t, "替换后的备注"_t));
        values << "replacement-password"_t
               << "替换后的备注"_t;
        // Matches IDs id-value-7, -17, -27 and -37, so the purge removes four records.
        QVERIFY(store.markDeleted([&] { return store.readField("ID"_t).endsWith('7'); }));
        QVERIFY(store.purgeDeleted());
        store.closeAllTables();

        QStringList files = QDir(nativePath(dir.path())).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        // Only the two table files are left, with no journal or temporary file beside them after
        // closing.
        QCOMPARE(files, (QStringList{QStringLiteral("plain.edb"), QStringLiteral("plain.edt")}));
        for (const char* ext : {".edb", ".edt"}) {
            const QByteArray raw = readFile(path + ext);
            QVERIFY(!raw.isEmpty());
            QVERIFY(!raw.contains("zhangsan"));
            for (const Text& v : values)
                QVERIFY2(!raw.contains(v), v.constData());
            QVERIFY(!raw.contains("account-value"));
            QVERIFY(!raw.contains("password-value"));
            QVERIFY(!raw.contains("备注内容"_t));
        }

        // Replacing the table leaves no trace of the old one's seals either.
        store.setVaultKey(test::keyFilledWith(5));
        // A seal read from the current file must be gone from the file that replaces it.
        const QByteArray oldSeal = blob(path + ".edb", "SELECT data FROM records LIMIT 1");
        QVERIFY(!oldSeal.isEmpty());
        QVERIFY(store.createTable(path, categoryFields()));
        QVERIFY(!readFile(path + ".edb").contains(oldSeal));
    }

    // Each row pairs a Tamper with the exact text open() must return; most expect the damaged
    // text, while the salt, password-hash and other-key rows share a second text.
    void refused_data() {
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<Text>("outcome");
        const Text damaged = "数据库文件已损坏"_t;
        QTest::newRow("byte flipped in a record seal")
            << Tamper([](Pair& p) { return flipInside(p.records, "SELECT data FROM records WHERE rid = 2"); })
            << damaged;
        QTest::newRow("byte flipped in a memo seal")
            << Tamper([](Pair& p) { return flipInside(p.memos, "SELECT data FROM memos WHERE rid = 2"); }) << damaged;
        QTest::newRow("records file truncated")
            << Tamper([](Pair& p) { return writeFile(p.records, readFile(p.records).left(4096 + 100)); }) << damaged;
        QTest::newRow("memo file truncated")
            << Tamper([](Pair& p) { return writeFile(p.memos, readFile(p.memos).left(4096 + 100)); }) << damaged;
        QTest::newRow("records file emptied")
            << Tamper([](Pair& p) { return writeFile(p.records, QByteArray()); }) << damaged;
        QTest::newRow("records file not a database")
            << Tamper([](Pair& p) { return writeFile(p.records, QByteArray(8192, 'x')); }) << damaged;
        QTest::newRow("memo file missing") << Tamper([](Pair& p) { return deleteFile(p.memos); }) << damaged;
        QTest::newRow("memo file of another table")
            << Tamper([](Pair& p) { return writeFile(p.memos, readFile(p.dir.file("other.edt"_t))); }) << damaged;
        QTest::newRow("files swapped") << Tamper([](Pair& p) {
            const QByteArray r = readFile(p.records);
            return writeFile(p.records, readFile(p.memos)) && writeFile(p.memos, r);
        }) << damaged;
        QTest::newRow("record row deleted")
            << Tamper([](Pair& p) { return sql(p.records, "DELETE FROM records WHERE rid = 2"); }) << damaged;
        QTest::newRow("memo row deleted")
            << Tamper([](Pair& p) { return sql(p.memos, "DELETE FROM memos WHERE rid = 3"); }) << damaged;
        QTest::newRow("last row deleted in both files") << Tamper([](Pair& p) {
            return sql(p.records, "DELETE FROM records WHERE rid = 3") &&
                   sql(p.memos, "DELETE FROM memos WHERE rid = 3");
        }) << damaged;
        QTest::newRow("row duplicated under a new id") << Tamper([](Pair& p) {
            // Copies row 1 under id 4 in both files, so every seal is a real one, yet the set of
            // rows has changed.
            return sql(p.records, "INSERT INTO records SELECT 4, data FROM records WHERE rid = 1") &&
                   sql(p.memos, "INSERT INTO memos SELECT 4, data FROM memos WHERE rid = 1");
        }) << damaged;
        QTest::newRow("rows swapped") << Tamper([](Pair& p) {
            return sql(
                p.records,
                "UPDATE records SET rid = -rid WHERE rid IN (1, 2); UPDATE records SET rid = 3 - rid WHERE rid < 0");
        }) << damaged;
        // Three rows remain while the stored count says two.
        QTest::newRow("count changed") << Tamper([](Pair& p) { return sql(p.records, "UPDATE meta SET count = 2"); })
                                       << damaged;
        QTest::newRow("field list changed") << Tamper([](Pair& p) {
            // Appends one zero byte to the stored field list.
            return sql(p.records, "UPDATE meta SET fields = (SELECT fields FROM meta) || x'00'");
        }) << damaged;
        QTest::newRow("salt changed") << Tamper([](Pair& p) {
            return sql(p.records, "UPDATE meta SET salt = zeroblob(16)") &&
                   sql(p.memos, "UPDATE meta SET salt = zeroblob(16)");
        }) << "未提供数据库访问密码或提供了错误的密码"_t;
        QTest::newRow("password hash replaced")
            << Tamper([](Pair& p) { return sql(p.records, "UPDATE meta SET password = zeroblob(32)"); })
            << "未提供数据库访问密码或提供了错误的密码"_t;
        QTest::newRow("meta row gone") << Tamper([](Pair& p) { return sql(p.records, "DELETE FROM meta"); }) << damaged;
        QTest::newRow("records table gone")
            << Tamper([](Pair& p) { return sql(p.records, "DROP TABLE records"); }) << damaged;
        QTest::newRow("another user's table") << Tamper([](Pair& p) {
            // Leaves the files untouched and changes only the key the store opens them with.
            p.store.setVaultKey(test::keyFilledWith(0x34));
            return true;
        }) << "未提供数据库访问密码或提供了错误的密码"_t;
        // A file that carries SQL of its own would run it inside our writes.
        QTest::newRow("trigger in the records file") << Tamper([](Pair& p) {
            return sql(p.records, "CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records; END");
        }) << damaged;
        QTest::newRow("trigger in the memo file") << Tamper([](Pair& p) {
            return sql(p.memos, "CREATE TRIGGER t AFTER UPDATE ON memos BEGIN DELETE FROM memos; END");
        }) << damaged;
        QTest::newRow("view in the records file")
            << Tamper([](Pair& p) { return sql(p.records, "CREATE VIEW v AS SELECT * FROM records"); }) << damaged;
        QTest::newRow("index in the memo file")
            << Tamper([](Pair& p) { return sql(p.memos, "CREATE INDEX i ON memos(data)"); }) << damaged;
        QTest::newRow("extra table in the records file")
            << Tamper([](Pair& p) { return sql(p.records, "CREATE TABLE extra(x)"); }) << damaged;
        QTest::newRow("column added to the records table")
            << Tamper([](Pair& p) { return sql(p.records, "ALTER TABLE records ADD COLUMN x"); }) << damaged;
    }
    void refused() {
        QFETCH(Tamper, tamper);
        QFETCH(Text, outcome);
        Pair p;
        QVERIFY(p.ready());
        QVERIFY(tamper(p));
        const QByteArray records = readFile(p.records), memos = readFile(p.memos);
        // Compared as QString so that a mismatch prints readable text; a call that succeeds yields
        // a text no row expects.
        QCOMPARE(toQString(failureText(p.open())), toQString(outcome));
        // After a refusal, no table is current.
        QCOMPARE(p.store.currentTable(), Text());
        // Refusing changes nothing.
        QCOMPARE(readFile(p.records), records);
        QCOMPARE(readFile(p.memos), memos);
    }

    void oldVersionsOfRowsAreRefused() {
        Pair p;
        QVERIFY(p.ready());
        // hex(data) yields hex text, which is pasted into x'...' literals below to put the old
        // seals back.
        const QByteArray oldRecord1 = blob(p.records, "SELECT hex(data) FROM records WHERE rid = 1");
        const QByteArray oldRecord2 = blob(p.records, "SELECT hex(data) FROM records WHERE rid = 2");
        const QByteArray oldMemo2 = blob(p.memos, "SELECT hex(data) FROM memos WHERE rid = 2");
        QVERIFY(p.open());
        // Changes the first record and purges the second, so rid 1 gets a new seal and rid 2
        // disappears.
        QVERIFY(p.store.writeField("账号"_t, "changed"_t));
        QVERIFY(p.store.markDeleted([&] { return p.store.readField("ID"_t) == kRows[1][3]; }));
        QVERIFY(p.store.purgeDeleted());
        p.store.closeTable(Text());
        // Snapshots taken after closing, used to undo each tamper before the next.
        const QByteArray records = readFile(p.records), memos = readFile(p.memos);

        // A row put back as it was before the change: the seal on its own is genuine.
        QVERIFY(sql(p.records, "UPDATE records SET data = x'" + oldRecord1 + "' WHERE rid = 1"));
        QCOMPARE(toQString(failureText(p.open())), toQString("数据库文件已损坏"_t));
        QVERIFY(writeFile(p.records, records));

        // A purged record brought back into both files.
        QVERIFY(sql(p.records, "INSERT INTO records VALUES (2, x'" + oldRecord2 + "')"));
        QVERIFY(sql(p.memos, "INSERT INTO memos VALUES (2, x'" + oldMemo2 + "')"));
        QCOMPARE(toQString(failureText(p.open())), toQString("数据库文件已损坏"_t));
        QVERIFY(writeFile(p.records, records));
        QVERIFY(writeFile(p.memos, memos));

        QVERIFY(p.open());
        // With both files restored, the table shows the change and the purge.
        QCOMPARE(test::currentRecords(p.store),
                 (QList<Row>{{"changed"_t, kRows[0][1], kRows[0][2], kRows[0][3]}, kRows[2]}));
    }

    // Flips bytes all over both files: each attempt is either refused with an outcome text or
    // reads back exactly what was written. Never a crash, never different contents.
    void flippedBytesNeverChangeContentsSilently() {
        Pair p;
        QVERIFY(p.ready());
        int refusals = 0;
        for (const Text& path : {p.records, p.memos}) {
            const QByteArray original = readFile(path);
            // Each attempt starts from the original, so exactly one byte differs; a 12288-byte
            // file gets 333 attempts, at offsets 0, 37, 74 and on to 12284.
            for (qsizetype at = 0; at < original.size(); at += 37) {
                QByteArray bad = original;
                bad[at] = static_cast<char>(bad[at] ^ 0x5A);
                QVERIFY(writeFile(path, bad));
                if (const Outcome opened = p.open()) {
                    QCOMPARE(test::currentRecords(p.store), kRows);
                    p.store.closeTable(Text());
                } else {
                    QVERIFY(!opened.text.isEmpty());
                    ++refusals;
                }
                // Whether the open succeeded or failed, the file must not have been rewritten.
                QCOMPARE(readFile(path), bad);
            }
            QVERIFY(writeFile(path, original));
        }
        // At least one flip must be caught, or the loop would prove nothing.
        QVERIFY(refusals > 0);
        QVERIFY(p.open());
        QCOMPARE(test::currentRecords(p.store), kRows);
    }

    // A trigger planted while the table is open never runs inside our write: the write is
    // refused, and the records stay as they were.
    void sqlPlantedWhileOpenIsRefused() {
        Pair p;
        QVERIFY(p.ready());
        QVERIFY(p.open());
        // Planted through a separate SQLite connection while the store holds the table open.
        QVERIFY(
            sql(p.records, "CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records WHERE rid = 1; END"));
        // The add must fail with the same text as a write after another program's change.
        QCOMPARE(toQString(failureText(p.store.addRecord({"new"_t, "new"_t, "new"_t, "4"_t}))),
                 toQString("访问文件时产生共享冲突"_t));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(nativePath(p.records).toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &s, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        // Still three rows: the trigger deleted nothing and the new record was not added.
        QCOMPARE(sqlite3_column_int(s, 0), 3);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

#ifndef _WIN32
    // Owner-only files whatever the umask: the tables, and so the journals SQLite makes beside them.
    void tableFilesAreOwnerOnly() {
        // A permissive umask, restored at the end, so owner-only modes must come from the store
        // itself.
        const mode_t previous = ::umask(022);
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(7));
        const Text path = dir.file("modes"_t);
        QVERIFY(store.createTable(path, categoryFields(), "u"_t));
        QVERIFY(store.openTable(path, "modes"_t, "u"_t));
        // SQLite gives its journals the mode of their database, so these two decide.
        QVERIFY(store.addRecord({"a"_t, "b"_t, "c"_t, "1"_t}));
        for (const char* ext : {".edb", ".edt"}) {
            QFileInfo info(nativePath(path + ext));
            QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                     QFileDevice::Permissions());
        }
        // Replacing existing (wider) files leaves them owner-only as well.
        store.closeAllTables();
        store.setVaultKey(test::keyFilledWith(7));
        QVERIFY(
            QFile::setPermissions(nativePath(path + ".edb"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(store.createTable(path, categoryFields(), "u"_t));
        QCOMPARE(QFileInfo(nativePath(path + ".edb")).permissions() & QFile::ReadOther, QFileDevice::Permissions());
        ::umask(previous);
    }
#endif

    // Another program writing to an open table: the records held here are out of date, so
    // writes are refused instead of overwriting what it wrote.
    void changesByAnotherProgramAreNotOverwritten() {
        Pair p;
        QVERIFY(p.ready());
        QVERIFY(p.open());
        RecordStore second;
        second.setVaultKey(test::keyFilledWith(0x33));
        // A second store on the same file, with the same key and password.
        QVERIFY(second.openTable(p.records, Text(), "用户"_t));
        QVERIFY(second.addRecord({"from the second"_t}));
        QVERIFY(p.store.firstRecord());
        QCOMPARE(toQString(failureText(p.store.writeField("账号"_t, "x"_t))), toQString("访问文件时产生共享冲突"_t));
        QVERIFY(!p.store.addRecord({"y"_t}));
        QCOMPARE(p.store.readField("账号"_t), kRows[0][0]);  // memory unchanged
        second.closeAllTables();
        p.store.closeAllTables();
        p.store.setVaultKey(test::keyFilledWith(0x33));
        QVERIFY(p.open());
        // The three kRows plus the second store's record; the refused writes added nothing.
        QCOMPARE(p.store.recordCount(), 4);

        // The same for someone editing the file directly.
        QVERIFY(sql(p.records, "DELETE FROM records WHERE rid = 1"));
        QVERIFY(p.store.firstRecord());
        QCOMPARE(toQString(failureText(p.store.writeField("账号"_t, "x"_t))), toQString("访问文件时产生共享冲突"_t));
    }
};

QTEST_GUILESS_MAIN(RecordStoreFilesTest)
#include "test_record_store_files.moc"
