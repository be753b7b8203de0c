// The vault's own rules without a window: a category's pair made with its rollback and taken
// away, entry IDs past those a table holds, and import and export with one outcome per category.
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "transfer/CsvFile.h"
#include "vault/CategoryTables.h"
#include "vault/EntryIds.h"
#include "vault/Transfers.h"

#include <QBuffer>
#include <QTest>
#include <sodium.h>

using namespace norvik;

namespace {

using Rows = QList<QList<Text>>;

const Text kPassword = "alice";
// 1970-01-01 08:00:01.000 local wall-clock time: the clock's ID is 1 second and 000 milliseconds.
const Text kClockId = "1000000000000";

// A user's folder with a store open under a vault key, and the clock fixed.
struct Vault {
    test::TempProgramDir dir;
    RecordStore store;
    Text folder;

    Vault() {
        setClockForTest([] { return QDateTime(QDate(1970, 1, 1), QTime(8, 0, 1)); });
        store.setVaultKey(test::keyFilledWith(7));
        folder = dir.file("alice") + pathSeparator();
        QVERIFY(makeDirectory(dir.file("alice")));
    }
    ~Vault() { setClockForTest({}); }

    bool hasPair(const Text& name) const {
        const Text recordPath = categoryRecordFile(folder, name);
        return fileExists(recordPath) || fileExists(memoFileOf(recordPath));
    }

    // A category with these records (account, password, note, ID).
    void addCategory(const Text& name, const Rows& records) {
        QVERIFY(createCategoryTable(store, folder, name, kPassword));
        if (!records.isEmpty())
            QVERIFY(store.addRecords(records));
    }

    Rows recordsOf(const Text& name) {
        if (!store.selectTable(name))
            return {{"no table"}};
        return test::currentRecords(store);
    }
};

CsvEntries entriesOf(const Rows& rows) {
    CsvEntries entries;
    for (const QList<Text>& row : rows)
        (void)entries.append(row[0], row[1], row[2], row[3]);
    return entries;
}

// The parts of an import's results a test compares: name, made, added, duplicates, failed, ok.
QList<QList<int>> countsOf(const QList<CategoryImport>& results) {
    QList<QList<int>> counts;
    for (const CategoryImport& r : results)
        counts.append({r.created, r.added, r.duplicates, r.failed, r.outcome.ok()});
    return counts;
}

QList<Text> namesOf(const QList<CategoryImport>& results) {
    QList<Text> names;
    for (const CategoryImport& r : results)
        names.append(r.name);
    return names;
}

}  // namespace

class VaultOperationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void aNewCategoryIsOpenAndCurrent() {
        Vault v;
        QVERIFY(createCategoryTable(v.store, v.folder, "mail", kPassword));
        QCOMPARE(v.store.currentTable(), categoryRecordFile(v.folder, "mail"));
        QVERIFY(v.store.addRecord({"a", "p", "n", "1"}));
        // Keyed with the password given: it opens again under it.
        v.store.closeTable(categoryRecordFile(v.folder, "mail"));
        QVERIFY(v.store.openTable(categoryRecordFile(v.folder, "mail"), "mail", kPassword));
        QCOMPARE(v.recordsOf("mail"), (Rows{{"a", "p", "n", "1"}}));
    }

    // Whatever step fails, the category leaves no file behind and the outcome says why.
    void aCategoryThatCannotBeMadeLeavesNoFiles_data() {
        QTest::addColumn<bool>("noFolder");
        QTest::addColumn<Text>("name");
        QTest::addColumn<Text>("password");
        QTest::addColumn<Text>("reason");
        QTest::newRow("no folder of the user's own") << true << Text("mail") << kPassword << "无效的路径"_t;
        // The pair is made, then the name is refused as a table alias: the pair is taken back.
        QTest::newRow("opened under a refused alias") << false << Text("1mail") << kPassword << Text();
        QTest::newRow("refused password") << false << Text("mail") << Text("?") << Text();
    }
    void aCategoryThatCannotBeMadeLeavesNoFiles() {
        QFETCH(bool, noFolder);
        QFETCH(Text, name);
        QFETCH(Text, password);
        QFETCH(Text, reason);
        Vault v;
        const Outcome made = createCategoryTable(v.store, noFolder ? Text() : v.folder, name, password);
        QVERIFY(!made);
        QVERIFY(!made.text.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(made.text, reason);
        QVERIFY(!v.hasPair(name));
        QVERIFY(listedFiles(v.folder).isEmpty());
        QVERIFY(v.store.currentTable().isEmpty());
    }

    void aRemovedCategoryIsClosedAndGone() {
        Vault v;
        v.addCategory("mail", {{"a", "p", "n", "1"}});
        v.addCategory("bank", {});
        removeCategoryTable(v.store, v.folder, "mail");
        QVERIFY(!v.hasPair("mail"));
        QVERIFY(!v.store.isTableOpen(categoryRecordFile(v.folder, "mail")));
        // The other category stays as it was.
        QVERIFY(v.hasPair("bank"));
        QVERIFY(v.store.isTableOpen(categoryRecordFile(v.folder, "bank")));
    }

    // New IDs start at the clock's and step past every ID the table holds from there on.
    void newIdsStepPastTheTablesIds_data() {
        QTest::addColumn<QList<Text>>("held");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<Text>>("expected");
        QTest::newRow("empty table") << QList<Text>{} << 2 << QList<Text>{kClockId, "1000000000001"};
        QTest::newRow("the clock's own taken") << QList<Text>{kClockId} << 1 << QList<Text>{"1000000000001"};
        QTest::newRow("a run taken, a gap used") << QList<Text>{"1000000000001", kClockId, "1000000000003"} << 2
                                                 << QList<Text>{"1000000000002", "1000000000004"};
        QTest::newRow("earlier and foreign IDs are no obstacle")
            << QList<Text>{"999", "abc", ""} << 1 << QList<Text>{kClockId};
    }
    void newIdsStepPastTheTablesIds() {
        QFETCH(QList<Text>, held);
        QFETCH(int, count);
        QFETCH(QList<Text>, expected);
        Vault v;
        Rows records;
        for (const Text& id : held)
            records.append({"a", "p", "n", id});
        v.addCategory("mail", records);
        NewEntryIds ids;
        ids.noteTable(v.store, "mail");
        QCOMPARE(ids.take(count), expected);
    }

    // Each row goes to the category its group names, regardless of letter case, or to a new one;
    // rows already there or earlier in the file are left out; every category reports on its own.
    void importReportsEachCategory() {
        Vault v;
        v.addCategory("Mail", {{"a", "p", "n", kClockId}});
        const CsvEntries entries = entriesOf({{"mail", "a", "p", "n"},   // in Mail already
                                              {"Bank", "b", "q", ""},    // a new category
                                              {"MAIL", "c", "r", ""},    // Mail, other spelling
                                              {"bank", "b", "q", ""},    // as the row before last
                                              {"", "d", "s", "note"}});  // no group
        const QList<CategoryImport> results = importCsvEntries(v.store, v.folder, kPassword, entries);
        QCOMPARE(namesOf(results), (QList<Text>{"Mail", "Bank", "导入"_t}));
        // made, added, duplicates, failed, ok
        QCOMPARE(countsOf(results), (QList<QList<int>>{{0, 1, 1, 0, 1}, {1, 1, 1, 0, 1}, {1, 1, 0, 0, 1}}));
        // The existing table was read for its IDs too: the new entry steps past the one it holds.
        QCOMPARE(v.recordsOf("Mail"), (Rows{{"a", "p", "n", kClockId}, {"c", "r", "", "1000000000001"}}));
        QCOMPARE(v.recordsOf("Bank"), (Rows{{"b", "q", "", kClockId}}));
        QCOMPARE(v.recordsOf("导入"_t), (Rows{{"d", "s", "note", kClockId}}));
    }

    // A category in the folder whose table is not open fails alone, with the store's reason.
    void aCategoryThatCannotBeReadFailsAlone() {
        Vault v;
        v.addCategory("mail", {});
        v.store.closeTable(categoryRecordFile(v.folder, "mail"));
        const CsvEntries entries = entriesOf({{"mail", "a", "p", ""}, {"mail", "b", "q", ""}, {"bank", "c", "r", ""}});
        const QList<CategoryImport> results = importCsvEntries(v.store, v.folder, kPassword, entries);
        QCOMPARE(namesOf(results), (QList<Text>{"mail", "bank"}));
        QCOMPARE(countsOf(results), (QList<QList<int>>{{0, 0, 0, 2, 0}, {1, 1, 0, 0, 1}}));
        QVERIFY(!results[0].notMade);
        QVERIFY(!results[0].outcome.text.isEmpty());
        QVERIFY(v.store.openTable(categoryRecordFile(v.folder, "mail"), "mail", kPassword));
        QCOMPARE(v.recordsOf("mail"), Rows{});
    }

    // A new category whose table cannot be made reports that, and nothing of it is left.
    void aNewCategoryThatCannotBeMadeFailsAlone() {
        Vault v;
        const CsvEntries entries = entriesOf({{"mail", "a", "p", ""}});
        const QList<CategoryImport> results = importCsvEntries(v.store, Text(), kPassword, entries);
        QCOMPARE(results.size(), qsizetype{1});
        QVERIFY(results[0].notMade);
        QCOMPARE(results[0].outcome.text, "无效的路径"_t);
        QCOMPARE(countsOf(results), (QList<QList<int>>{{0, 0, 0, 1, 0}}));
    }

    // Every category in the folder's order; one that cannot be read is left out with its reason.
    void exportWritesEveryReadableCategory() {
        Vault v;
        v.addCategory("bank", {{"b", "q", "", "1"}});
        v.addCategory("lost", {{"x", "y", "z", "2"}});
        v.addCategory("mail", {{"a", "p", "line 1\r\nline 2", "3"}, {"c", "r", "", "4"}});
        v.store.closeTable(categoryRecordFile(v.folder, "lost"));
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QList<CategoryExport> results;
        {
            CsvWriter writer(&out);
            results = exportCategories(v.store, v.folder, writer);
            QVERIFY(writer.flush());
            QCOMPARE(writer.rows(), 3);
        }
        QCOMPARE(results.size(), qsizetype{3});
        QCOMPARE(results[0].name, Text("bank"));
        QVERIFY(results[0].outcome);
        QCOMPARE(results[1].name, Text("lost"));
        QVERIFY(!results[1].outcome);
        QVERIFY(!results[1].outcome.text.isEmpty());
        QVERIFY(results[2].outcome);
        QCOMPARE(out.data(), QByteArray("\xEF\xBB\xBF\"分类\",\"账号\",\"密码\",\"备注\"\r\n"
                                        "\"bank\",\"b\",\"q\",\"\"\r\n"
                                        "\"mail\",\"a\",\"p\",\"line 1\r\nline 2\"\r\n"
                                        "\"mail\",\"c\",\"r\",\"\"\r\n"));
    }

private:
    static QList<Text> listedFiles(const Text& folder) {
        QList<Text> names;
        listFiles(folder, "*", names, false);
        return names;
    }
};

QTEST_GUILESS_MAIN(VaultOperationsTest)
#include "test_vault_operations.moc"
