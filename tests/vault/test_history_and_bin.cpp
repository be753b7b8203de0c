// What a mistake can no longer destroy: every entry's times and earlier versions, kept in its
// table pair, and the recycle bin that deletes move into, each move one transaction. Also the
// upgrade of pairs written before entries had times, and the moves a crash cut short.
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "crypto/TableCrypto.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/BinFile.h"
#include "store/CategoryLayout.h"
#include "store/PasswordChange.h"
#include "store/RecordStore.h"
#include "store/RowCodec.h"
#include "store/UserRegistry.h"
#include "vault/CategoryTables.h"
#include "vault/EntryHistory.h"
#include "vault/EntryIds.h"
#include "vault/RecycleBin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <QTimeZone>
#include <sodium.h>
#include <sqlite3.h>

using namespace norvik;

namespace {

using Rows = QList<QList<Text>>;

const Text kUser = "alice";
const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 0, 0));

QByteArray readWhole(const Text& path) {
    QFile f(nativePath(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Direct SQL on a file, as someone editing it behind the program's back would.
bool sql(const Text& path, const QByteArray& statement) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(nativePath(path).toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, statement.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A user's folder with a store open under a vault key, and a clock the test moves.
struct Vault {
    test::TempProgramDir dir;
    RecordStore store;
    Text folder;
    QDateTime now = kStart;

    Vault() {
        setClockForTest([this] { return now; });
        store.setVaultKey(test::keyFilledWith(7));
        folder = userDirectoryOf(kUser);
        QVERIFY(makeDirectory(dir.file(kUser)));
    }
    ~Vault() { setClockForTest({}); }

    Text pathOf(const Text& category) const { return categoryRecordFile(folder, category); }

    void addCategory(const Text& name, const Rows& records) {
        QVERIFY(createCategoryTable(store, folder, name, kUser));
        if (!records.isEmpty())
            QVERIFY(store.addRecords(records));
    }
    Rows recordsOf(const Text& name) {
        if (!store.selectTable(pathOf(name)))
            return {{"no table"}};
        return test::currentRecords(store);
    }
    // Makes the record whose account is given current.
    bool pick(const Text& category, const Text& account) {
        if (!store.selectTable(pathOf(category)) || !store.firstRecord())
            return false;
        return store.findRecord([this, account] { return store.readField(accountFieldName()) == account; }).ok();
    }
    bool reopen(const Text& category) {
        store.closeTable(pathOf(category));
        return store.openTable(pathOf(category), category, kUser).ok();
    }
    std::vector<BinRow> bin() {
        std::vector<BinRow> rows;
        const Outcome read = readBin(store, kUser, rows);
        if (!read) {
            BinRow failed;
            failed.id = -1;
            failed.category = read.text;
            rows.push_back(failed);
        }
        return rows;
    }
    // Every byte of the user's folder, to look for plaintext.
    QByteArray allBytes() const {
        QByteArray all;
        QList<Text> names;
        listFiles(folder, "*", names, true);
        for (const Text& n : names)
            all += readWhole(n);
        return all;
    }
    void tick(int seconds) { now = now.addSecs(seconds); }
};

QList<Text> passwordsOf(const std::vector<EntryVersion>& versions) {
    QList<Text> out;
    for (const EntryVersion& v : versions)
        out << v.password;
    return out;
}

// Turns a pair of today's layout back into the first one, as the program wrote it before records
// had times: no history table, record rows without times, format 1 in both meta rows.
bool downgradeToFirstLayout(const Text& recordPath, const VaultKey& key) {
    sqlite3* db = nullptr;
    if (sqlite3_open(nativePath(recordPath).toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray attach = "ATTACH DATABASE '" + nativePath(memoFileOf(recordPath)).toUtf8() + "' AS memo";
    bool ok = sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    TableSalt salt{};
    QByteArray fields, password;
    std::int64_t nextRid = 0, count = 0;
    sqlite3_stmt* s = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "SELECT salt, fields, password, next_rid, count FROM main.meta", -1, &s, nullptr) ==
             SQLITE_OK &&
         sqlite3_step(s) == SQLITE_ROW;
    if (ok) {
        std::memcpy(salt.data(), sqlite3_column_blob(s, 0), salt.size());
        fields = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
        password = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
        nextRid = sqlite3_column_int64(s, 3);
        count = sqlite3_column_int64(s, 4);
    }
    sqlite3_finalize(s);
    const TableKeys keys = TableKeys::derive(key, salt);
    RowMark digest{};
    std::vector<std::pair<std::int64_t, std::vector<unsigned char>>> rows;
    ok = ok && sqlite3_prepare_v2(db, "SELECT rid, data FROM main.records", -1, &s, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(s) == SQLITE_ROW) {
        const std::int64_t rid = sqlite3_column_int64(s, 0);
        ScratchBytes plain, older;
        ok = keys.unseal(TableFileTag::Records, rid, static_cast<const unsigned char*>(sqlite3_column_blob(s, 1)),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, 1)), plain);
        // The deleted flag, then the 25 bytes of times, then the texts: the times go.
        older.append(plain.data(), 1);
        older.append(plain.data() + 26, plain.size() - 26);
        std::vector<unsigned char> blob;
        keys.seal(TableFileTag::Records, rid, older, blob);
        xorInto(digest, keys.rowMark(TableFileTag::Records, rid, blob.data(), blob.size()));
        rows.emplace_back(rid, std::move(blob));
    }
    sqlite3_finalize(s);
    ok = ok && sqlite3_prepare_v2(db, "SELECT rid, data FROM memo.memos", -1, &s, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(s) == SQLITE_ROW)
        xorInto(digest, keys.rowMark(TableFileTag::Memos, sqlite3_column_int64(s, 0),
                                     static_cast<const unsigned char*>(sqlite3_column_blob(s, 1)),
                                     static_cast<std::size_t>(sqlite3_column_bytes(s, 1))));
    sqlite3_finalize(s);
    ok = ok && sqlite3_exec(db,
                            "BEGIN; DROP TABLE main.history; PRAGMA main.user_version=1;"
                            " PRAGMA memo.user_version=1; UPDATE main.meta SET format = 1;"
                            " UPDATE memo.meta SET format = 1;",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const auto& [rid, blob] : rows) {
        ok = ok &&
             sqlite3_prepare_v2(db, "UPDATE main.records SET data = ?2 WHERE rid = ?1", -1, &s, nullptr) == SQLITE_OK;
        sqlite3_bind_int64(s, 1, rid);
        sqlite3_bind_blob(s, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
    }
    TableHash pw{};
    std::memcpy(pw.data(), password.constData(), pw.size());
    const TableHash mac = keys.metaMac(1, nextRid, count, fields, pw, digest);
    ok = ok && sqlite3_prepare_v2(db, "UPDATE main.meta SET digest = ?1, mac = ?2", -1, &s, nullptr) == SQLITE_OK;
    sqlite3_bind_blob(s, 1, digest.data(), static_cast<int>(digest.size()), SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, mac.data(), static_cast<int>(mac.size()), SQLITE_STATIC);
    ok = ok && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace

class HistoryAndBinTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // A modify keeps the replaced version; only a new password moves the password's time.
    void modifyKeepsTheReplacedVersionAndTheTimes() {
        Vault v;
        v.addCategory("mail", {{"ann", "first", "n1", "1"}});
        const QDateTime made = v.now.toUTC();
        v.tick(60);
        QVERIFY(v.pick("mail", "ann"));
        QVERIFY(v.store.writeFields({{passwordFieldName(), "second"}}));
        const QDateTime passwordChanged = v.now.toUTC();
        v.tick(60);
        QVERIFY(v.store.writeFields({{noteFieldName(), "n2"}}));
        // Writing the same values again changes nothing, not even the history.
        QVERIFY(v.store.writeFields({{noteFieldName(), "n2"}}));

        for (bool reopened : {false, true}) {
            if (reopened)
                QVERIFY(v.reopen("mail") && v.pick("mail", "ann"));
            std::vector<EntryVersion> versions;
            QVERIFY(readEntryHistory(v.store, versions));
            QCOMPARE(passwordsOf(versions), (QList<Text>{"second", "first"}));  // newest first
            QCOMPARE(versions[0].note, Text("n1"));
            QCOMPARE(versions[0].modified, passwordChanged);
            QCOMPARE(versions[1].modified, made);
            const EntryTimes times = currentEntryTimes(v.store);
            QCOMPARE(times.created, made);
            QCOMPARE(times.modified, v.now.toUTC());
            QCOMPARE(times.passwordChanged, passwordChanged);
            QVERIFY(!times.estimated);
            wipeVersions(versions);
        }
        // The old passwords lie on disk only sealed.
        QVERIFY(!v.allBytes().contains("first"));
    }

    // A reader of a whole table (the health report) gets each record's own times, as the record
    // reads them itself, and the current record stays where it was.
    void readingEveryRecordGivesEachItsTimes() {
        Vault v;
        v.addCategory("mail", {{"ann", "a0", "", "1"}, {"bob", "b0", "", "2"}});
        const std::int64_t start = v.now.toSecsSinceEpoch();
        v.tick(60);
        QVERIFY(v.pick("mail", "bob"));
        QVERIFY(v.store.writeFields({{passwordFieldName(), "b1"}}));
        v.tick(60);
        QVERIFY(v.pick("mail", "ann"));
        QVERIFY(v.store.writeFields({{noteFieldName(), "n"}}));
        QList<std::pair<Text, RecordTimes>> seen;
        QVERIFY(v.store.readAllRecords("mail", {accountFieldName()},
                                       [&](int, const std::vector<Text>& values, const RecordTimes& times) {
                                           seen.append({values[0], times});
                                       }));
        QCOMPARE(v.store.currentPosition(), 0);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].first, Text("ann"));
        QVERIFY(seen[0].second == v.store.readTimes());
        QCOMPARE(seen[0].second.passwordChanged, start);  // a note changes no password's time
        QCOMPARE(seen[0].second.modified, start + 120);
        QVERIFY(v.pick("mail", "bob"));
        QVERIFY(seen[1].second == v.store.readTimes());
        QCOMPARE(seen[1].second.passwordChanged, start + 60);
        QVERIFY(!seen[1].second.passwordChangedEstimated);
    }

    // At most historyMax versions: the oldest go, in the same change, and when the limit drops.
    void historyKeepsAtMostTheLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<Text>>("kept");
        QTest::newRow("none") << 0 << QList<Text>{};
        QTest::newRow("two") << 2 << QList<Text>{"p3", "p2"};
        QTest::newRow("more than made") << 100 << QList<Text>{"p3", "p2", "p1", "p0"};
    }
    void historyKeepsAtMostTheLimit() {
        QFETCH(int, limit);
        QFETCH(QList<Text>, kept);
        Vault v;
        v.store.setHistoryLimit(limit);
        v.addCategory("mail", {{"ann", "p0", "", "1"}});
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(v.pick("mail", "ann"));
            QVERIFY(v.store.writeFields({{passwordFieldName(), "p" + Text::number(i)}}));
        }
        QVERIFY(v.reopen("mail") && v.pick("mail", "ann"));
        std::vector<EntryVersion> versions;
        QVERIFY(readEntryHistory(v.store, versions));
        QCOMPARE(passwordsOf(versions), kept);

        // Lowering the limit trims every entry on disk.
        QVERIFY(v.store.trimHistory(1));
        QVERIFY(v.reopen("mail") && v.pick("mail", "ann"));
        QVERIFY(readEntryHistory(v.store, versions));
        QCOMPARE(passwordsOf(versions), kept.mid(0, 1));
        QCOMPARE(v.store.historyLimit(), 1);
        wipeVersions(versions);
    }

    // A version row removed or altered behind the program's back is found on open.
    void tamperedHistoryIsRefused_data() {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<int>("kind");
        const int damaged = static_cast<int>(Outcome::Kind::Damaged);
        QTest::newRow("a version removed") << QByteArray("DELETE FROM history WHERE hid = 1") << damaged;
        QTest::newRow("a version moved to another entry") << QByteArray("UPDATE history SET rid = 2") << damaged;
        QTest::newRow("a table of someone else's") << QByteArray("CREATE TABLE extra(x)") << damaged;
        QTest::newRow("the meta row claims another layout") << QByteArray("UPDATE meta SET format = 3") << damaged;
        // What a newer program would write: refused as newer, never misread.
        QTest::newRow("a newer layout") << QByteArray("CREATE TABLE later(x); PRAGMA user_version = 3")
                                        << static_cast<int>(Outcome::Kind::Refused);
    }
    void tamperedHistoryIsRefused() {
        QFETCH(QByteArray, statement);
        QFETCH(int, kind);
        Vault v;
        v.addCategory("mail", {{"ann", "p0", "", "1"}, {"bob", "q0", "", "2"}});
        QVERIFY(v.pick("mail", "ann"));
        QVERIFY(v.store.writeFields({{passwordFieldName(), "p1"}}));
        v.store.closeTable(v.pathOf("mail"));
        QVERIFY(sql(v.pathOf("mail"), statement));
        const Outcome opened = v.store.openTable(v.pathOf("mail"), "mail", kUser);
        QVERIFY(!opened);
        QCOMPARE(static_cast<int>(opened.kind), kind);
        if (opened.kind == Outcome::Kind::Refused)
            QCOMPARE(opened.text, "数据表由更新版本的 Norvik 写成，本程序无法打开"_t);
    }

    // A pair written before entries had times opens and is upgraded in place: its entries get
    // estimated times, from the ID where it reads as a time.
    void aPairOfTheFirstLayoutIsUpgraded() {
        Vault v;
        const QDateTime idMade(QDate(2023, 5, 6), QTime(7, 8, 9));
        v.now = idMade;
        const Text id = makeEntryId(0);
        v.now = kStart;
        v.addCategory("mail", {{"ann", "p0", "note", id}, {"bob", "q0", "", "not a time"}});
        v.store.closeTable(v.pathOf("mail"));
        QVERIFY(downgradeToFirstLayout(v.pathOf("mail"), v.store.vaultKey()));
        v.tick(3600);

        QVERIFY(v.store.openTable(v.pathOf("mail"), "mail", kUser));
        QCOMPARE(v.recordsOf("mail"), (Rows{{"ann", "p0", "note", id}, {"bob", "q0", "", "not a time"}}));
        QVERIFY(v.pick("mail", "ann"));
        EntryTimes times = currentEntryTimes(v.store);
        QVERIFY(times.estimated);
        QCOMPARE(times.created, idMade.toUTC());
        QCOMPARE(times.passwordChanged, idMade.toUTC());
        QVERIFY(v.pick("mail", "bob"));
        QCOMPARE(currentEntryTimes(v.store).created, v.now.toUTC());  // the first open after the upgrade

        // Upgraded on disk: it opens again as it is, and keeps history from now on.
        const QDateTime upgradedAt = v.now;
        v.tick(3600);
        QVERIFY(v.reopen("mail") && v.pick("mail", "bob"));
        QCOMPARE(currentEntryTimes(v.store).created, upgradedAt.toUTC());
        QVERIFY(v.store.writeFields({{passwordFieldName(), "q1"}}));
        times = currentEntryTimes(v.store);
        QVERIFY(!times.passwordChanged.isNull());
        QCOMPARE(times.passwordChanged, v.now.toUTC());
    }

    // 删除数据 moves the entry with its history; 恢复 brings both back, even into a category that
    // is gone by then.
    void aDeletedEntryComesBackWithItsHistory_data() {
        QTest::addColumn<bool>("categoryGone");
        QTest::newRow("into its category") << false;
        QTest::newRow("category made again") << true;
    }
    void aDeletedEntryComesBackWithItsHistory() {
        QFETCH(bool, categoryGone);
        Vault v;
        v.addCategory("mail", {{"ann", "p0", "n", "1"}, {"bob", "q0", "", "2"}});
        QVERIFY(v.pick("mail", "ann"));
        QVERIFY(v.store.writeFields({{passwordFieldName(), "p1"}}));
        QVERIFY(v.pick("mail", "ann"));
        QVERIFY(binEntries(
            v.store, kUser, [&] { return v.store.readField(accountFieldName()) == "ann"; }, 30));
        QCOMPARE(v.recordsOf("mail"), (Rows{{"bob", "q0", "", "2"}}));
        std::vector<BinRow> rows = v.bin();
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].category, Text("mail"));
        QCOMPARE(rows[0].account, Text("ann"));
        QCOMPARE(rows[0].password, Text("p1"));
        QVERIFY(!rows[0].wholeCategory);
        QVERIFY(!v.allBytes().contains("p1"));
        if (categoryGone)
            removeCategoryTable(v.store, v.folder, "mail");

        Text restored;
        QVERIFY(restoreBinItem(v.store, kUser, rows[0].id, Text(), kUser, restored));
        QCOMPARE(restored, Text("mail"));
        QVERIFY(v.bin().empty());
        QVERIFY(v.reopen("mail") && v.pick("mail", "ann"));
        QCOMPARE(v.store.readField(passwordFieldName()), Text("p1"));
        std::vector<EntryVersion> versions;
        QVERIFY(readEntryHistory(v.store, versions));
        QCOMPARE(passwordsOf(versions), QList<Text>{"p0"});
        wipeVersions(versions);
        wipeBinRows(rows);
    }

    // An entry restored into a table that holds its ID again gets a new one: modify and delete
    // find entries by ID and would otherwise hit both.
    void aRestoredEntryNeverSharesAnId() {
        Vault v;
        v.addCategory("mail", {{"ann", "p0", "", "1000"}});
        QVERIFY(v.pick("mail", "ann"));
        QVERIFY(binEntries(
            v.store, kUser, [&] { return true; }, 30));
        QVERIFY(v.store.addRecord({"bob", "q0", "", "1000"}));
        std::vector<BinRow> rows = v.bin();
        Text restored;
        QVERIFY(restoreBinItem(v.store, kUser, rows.front().id, Text(), kUser, restored));
        const Rows now = v.recordsOf("mail");
        QCOMPARE(now.size(), 2);
        QCOMPARE(now[0], (QList<Text>{"bob", "q0", "", "1000"}));
        QCOMPARE(now[1].mid(0, 3), (QList<Text>{"ann", "p0", ""}));
        QVERIFY(now[1][3] != "1000");
        wipeBinRows(rows);
    }

    // A whole category goes as one item and comes back whole; a name taken again meanwhile is
    // refused with nothing moved, and another name works.
    void aDeletedCategoryComesBackWhole() {
        Vault v;
        Rows many;
        for (int i = 0; i < 1000; ++i)
            many.append({"user" + Text::number(i), "pw" + Text::number(i), "", Text::number(i)});
        v.addCategory("bank", many);
        QVERIFY(binCategory(v.store, kUser, "bank", 30));
        QVERIFY(!fileExists(v.pathOf("bank")) && !fileExists(memoFileOf(v.pathOf("bank"))));
        std::vector<BinRow> rows = v.bin();
        QCOMPARE(rows.size(), std::size_t{1});
        QVERIFY(rows[0].wholeCategory && !rows[0].undecoded);
        QCOMPARE(rows[0].entryCount, 1000);

        v.addCategory("BANK", {});
        Text restored;
        const Outcome refused = restoreBinItem(v.store, kUser, rows[0].id, Text(), kUser, restored);
        QCOMPARE(refused.kind, Outcome::Kind::Conflict);
        QCOMPARE(v.bin().size(), std::size_t{1});
        QVERIFY(restoreBinItem(v.store, kUser, rows[0].id, "bank2", kUser, restored));
        QCOMPARE(restored, Text("bank2"));
        QVERIFY(v.bin().empty());
        QCOMPARE(v.recordsOf("bank2"), many);
        wipeBinRows(rows);
    }

    // A category whose table does not open goes as its files and comes back byte for byte.
    void anUnreadableCategoryGoesAsItsFiles() {
        Vault v;
        v.addCategory("old", {{"a", "b", "c", "1"}});
        v.store.closeTable(v.pathOf("old"));
        QVERIFY(sql(v.pathOf("old"), "UPDATE meta SET count = 7"));  // no longer opens
        const QByteArray recordBytes = readWhole(v.pathOf("old"));
        const QByteArray memoBytes = readWhole(memoFileOf(v.pathOf("old")));
        QVERIFY(binCategory(v.store, kUser, "old", 30));
        QVERIFY(!fileExists(v.pathOf("old")));
        std::vector<BinRow> rows = v.bin();
        QCOMPARE(rows.size(), std::size_t{1});
        QVERIFY(rows[0].undecoded);
        Text restored;
        QVERIFY(restoreBinItem(v.store, kUser, rows[0].id, Text(), kUser, restored));
        QCOMPARE(readWhole(v.pathOf("old")), recordBytes);
        QCOMPARE(readWhole(memoFileOf(v.pathOf("old"))), memoBytes);
        QVERIFY(v.bin().empty());
    }

    // Items older than binDays go at the purge; "永久删除" and "清空回收站" at once; binDays 0
    // deletes without the bin.
    void itemsGoForGood() {
        Vault v;
        v.addCategory("mail", {{"a", "1", "", "1"}, {"b", "2", "", "2"}, {"c", "3", "", "3"}});
        const auto bin = [&](const Text& account) {
            QVERIFY(v.pick("mail", account));
            QVERIFY(binEntries(
                v.store, kUser, [&] { return v.store.readField(accountFieldName()) == account; }, 30));
        };
        bin("a");
        v.tick(10 * 86400);
        bin("b");
        int purged = -1;
        QVERIFY(purgeBin(v.store, kUser, 30, v.now.addDays(20), purged));
        QCOMPARE(purged, 0);
        QVERIFY(purgeBin(v.store, kUser, 30, v.now.addDays(21), purged));  // a: 31 days
        QCOMPARE(purged, 1);
        std::vector<BinRow> rows = v.bin();
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows[0].account, Text("b"));
        QCOMPARE(binItemCount(v.store, kUser), 1);
        QVERIFY(deleteBinItems(v.store, kUser, {rows[0].id}));
        QVERIFY(v.bin().empty());

        bin("c");
        QVERIFY(deleteBinItems(v.store, kUser, {}));
        QCOMPARE(binItemCount(v.store, kUser), 0);

        // Without a bin: gone for good, as before there was one.
        v.addCategory("work", {{"d", "4", "", "4"}});
        QVERIFY(v.pick("work", "d"));
        QVERIFY(binEntries(
            v.store, kUser, [&] { return true; }, 0));
        QVERIFY(binCategory(v.store, kUser, "work", 0));
        QVERIFY(!fileExists(v.pathOf("work")));
        QCOMPARE(binItemCount(v.store, kUser), 0);
        wipeBinRows(rows);
    }

    // What a crash between writing the bin and the files leaves is settled at the next sign-in.
    void aCategoryMoveCutShortIsFinished() {
        Vault v;
        v.addCategory("half", {{"a", "b", "", "1"}});
        v.addCategory("kept", {{"x", "y", "", "2"}});
        v.store.closeTable(v.pathOf("half"));
        v.store.closeTable(v.pathOf("kept"));
        const Text binPath = BinFile::pathIn(v.folder);
        QVERIFY(BinFile::ensure(binPath, v.store.vaultKey()));
        const auto identity = [&](const Text& name) {
            return QCryptographicHash::hash(readWhole(v.pathOf(name)), QCryptographicHash::Sha256) +
                   QCryptographicHash::hash(readWhole(memoFileOf(v.pathOf(name))), QCryptographicHash::Sha256);
        };
        // "half": written to the bin, the files not yet removed. "kept": a pair of that name that
        // is not the one in the bin (made again since) stays. "back": a restore that made its
        // empty pair and stopped.
        QVERIFY(BinFile::run(binPath, v.store.vaultKey(), true, [&](BinFile& bin) {
            BinItemHeader half{0, BinItemKind::Files, BinItemState::Deleting, 1, "half", {}, identity("half"), 0, 0};
            BinItemHeader kept{0, BinItemKind::Files, BinItemState::Deleting, 1, "kept", {}, QByteArray(64, 'x'), 0, 0};
            BinItemHeader back{0, BinItemKind::Category, BinItemState::Restoring, 1, "back", "back", {}, 0, 0};
            if (Outcome a = bin.addFilesItem(half, readWhole(v.pathOf("half")), {}); !a)
                return a;
            if (Outcome a = bin.addFilesItem(kept, {}, {}); !a)
                return a;
            return bin.addItem(back, {});
        }));
        QVERIFY(createCategoryTable(v.store, v.folder, "back", kUser));
        v.store.closeTable(v.pathOf("back"));

        QVERIFY(finishBinMoves(v.store, kUser, kUser));
        QVERIFY(!fileExists(v.pathOf("half")));
        QVERIFY(fileExists(v.pathOf("kept")));
        QVERIFY(!fileExists(v.pathOf("back")));
        std::vector<BinRow> rows = v.bin();
        QCOMPARE(rows.size(), std::size_t{3});  // all three stay in the bin, settled
        QVERIFY(finishBinMoves(v.store, kUser, kUser));
        QVERIFY(fileExists(v.pathOf("kept")));
        wipeBinRows(rows);
    }

    // The password change seals the bin and the history anew: the old key opens neither.
    void aKeyChangeMovesHistoryAndBin() {
        Vault v;
        v.addCategory("mail", {{"a", "p0", "", "1"}, {"b", "q0", "", "2"}});
        QVERIFY(v.pick("mail", "a"));
        QVERIFY(v.store.writeFields({{passwordFieldName(), "p1"}}));
        QVERIFY(v.pick("mail", "b"));
        QVERIFY(binEntries(
            v.store, kUser, [&] { return v.store.readField(accountFieldName()) == "b"; }, 30));
        const VaultKey oldKey = test::keyFilledWith(7);
        const VaultKey newKey = test::keyFilledWith(9);
        const ChangeReport report = moveTablesToKey(v.store, kUser, oldKey, newKey);
        QVERIFY(report.outcome);
        const Text binPath = BinFile::pathIn(v.folder);
        QVERIFY(BinFile::isUnder(binPath, newKey));
        QVERIFY(!BinFile::isUnder(binPath, oldKey));
        QVERIFY(v.reopen("mail") && v.pick("mail", "a"));
        std::vector<EntryVersion> versions;
        QVERIFY(readEntryHistory(v.store, versions));
        QCOMPARE(passwordsOf(versions), QList<Text>{"p0"});
        QCOMPARE(v.bin().size(), std::size_t{1});
        wipeVersions(versions);
    }
};

QTEST_GUILESS_MAIN(HistoryAndBinTest)
#include "test_history_and_bin.moc"
