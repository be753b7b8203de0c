/*
 * Exercises RecordStore's contract through Qt Test. A Fixture builds a temporary program directory
 * holding a closed table "t" of two records, with the store still holding vault key 0x11.
 * Table-driven slots run a Step lambda on a fresh Fixture for each row and compare the Outcome's
 * ok flag, text or kind. The other slots build their own store to check cursor positions, field
 * order, letter case, find/mark/purge over duplicates, table lookup, file naming, replacement on
 * create, passwords and what a reopened table reads back. The order of calls these tests keep is
 * setVaultKey before createTable or openTable, and an open or selected table before cursor and
 * field calls; closeAllTables drops the key again.
 */
#include "SetupChecks.h"
#include "StoreRecords.h"
// The table store's contract: outcome texts, cursor rules, find/mark/purge, table lookup,
// passwords and what a reopened table reads back.
#include "TempProgramDir.h"
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QFile>
#include <QDir>
#include <QTest>
#include <functional>

using namespace norvik;

namespace {

// Name of the first field of categoryFields(): records added as {"a1", ...} read back "a1" through
// it, and accountIs compares against it.
const Text kAccount = "账号"_t;

using Row = QList<Text>;

// Builds a condition that reads kAccount from whatever record is current when it is called. find
// and mark call it once per record they visit, so the optional counter shows how many records a
// scan touched, e.g. 5 when markDeleted walks five records.
RecordCondition accountIs(RecordStore& store, const Text& account, int* calls = nullptr) {
    // store is captured by reference and calls by pointer, so both must outlive every use of the
    // returned condition.
    return [&store, account, calls] {
        if (calls)
            ++*calls;
        // Single-argument readField returns the value directly; a failed read compares unequal to
        // any non-empty account.
        return store.readField(kAccount) == account;
    };
}

// A program directory with a closed table "t" of two records, and a store holding key 0x11.
struct Fixture {
    // Declared before table, so dir is already built when table's initializer calls dir.file.
    test::TempProgramDir dir;
    RecordStore store;
    // Path without an extension; the store adds ".edb", which is why lookups compare
    // currentTable() with table + ".edb".
    Text table = dir.file("t");

    // ready_ starts false and is replaced by setUp's result here, so a constructor that stops
    // early leaves a Fixture that reports not ready.
    Fixture() { ready_ = setUp(); }
    // False (with the failure recorded) when the table could not be made; tests QVERIFY it.
    bool ready() const { return ready_; }
    // Reopens the fixture table under alias "t" with no table password, relying on the key setUp
    // left in the store.
    Outcome open() { return store.openTable(table, "t"_t, Text()); }

private:
    // The table is created, filled and then closed. Each test therefore starts with no current
    // table but with the key still set, so the "without table" rows fail with the no-current-table
    // text while f.open() succeeds.
    bool setUp() {
        store.setVaultKey(test::keyFilledWith(0x11));
        SETUP_VERIFY(store.createTable(table, categoryFields()));
        SETUP_VERIFY(store.openTable(table, "t"_t, Text()));
        // Four values, one per field of categoryFields(), in field order; the last is what the
        // "id" field reads.
        SETUP_VERIFY(store.addRecord({"a1"_t, "p1"_t, "n1"_t, "1"_t}));
        SETUP_VERIFY(store.addRecord({"a2"_t, "p2"_t, "n2"_t, "2"_t}));
        // Closes only the current table; the key stays, unlike closeAllTables.
        store.closeTable(Text());
        return true;
    }
    bool ready_ = false;
};

}  // namespace

using Step = std::function<Outcome(Fixture&)>;
// Registering Step and Outcome::Kind lets them serve as QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(norvik::Outcome::Kind)

namespace {

// A fact of a query that reports no outcome, as a step's outcome.
Outcome holds(bool fact) {
    // Turns a query that returns no Outcome into one. A false fact gives a Refused failure whose
    // text matches no expected text, so the row fails on both ok and text.
    return fact ? Outcome::success() : Outcome::failure(Outcome::Kind::Refused, "the fact does not hold");
}

// What readField gives, when the value it leaves is empty as it must be after a failure.
Outcome readsNothing(Fixture& f, const Text& field) {
    // Preset to a non-empty value so the check proves that readField cleared it. If the value were
    // left behind, holds(false) would replace the store's own outcome and the row's text
    // comparison would fail.
    Text value = "not cleared";
    const Outcome read = f.store.readField(field, value);
    return value.isEmpty() ? read : holds(false);
}

}  // namespace

// QTest runs each private slot in turn and feeds rows from a slot named X_data to the slot named
// X.
class RecordStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a step, whether it must succeed, and its exact text. An empty Text means the
    // outcome carries no text, which holds both for successes and for a find without a match.
    void outcomeTexts_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<Text>("outcome");
        const Text noCurrent = "未设置当前数据库"_t;
        // recordCount has no Outcome; with no current table it must read 0.
        QTest::newRow("recordCount without table")
            << Step([](Fixture& f) { return holds(f.store.recordCount() == 0); }) << true << Text();
        QTest::newRow("firstRecord without table")
            << Step([](Fixture& f) { return f.store.firstRecord(); }) << false << noCurrent;
        QTest::newRow("nextRecord without table")
            << Step([](Fixture& f) { return f.store.nextRecord(); }) << false << noCurrent;
        QTest::newRow("readField without table")
            << Step([](Fixture& f) { return readsNothing(f, kAccount); }) << false << noCurrent;
        QTest::newRow("writeField without table")
            << Step([](Fixture& f) { return f.store.writeField(kAccount, "x"_t); }) << false << noCurrent;
        QTest::newRow("addRecord without table")
            << Step([](Fixture& f) { return f.store.addRecord({"x"_t}); }) << false << noCurrent;
        // Fails before the condition is ever evaluated, because there is no current table to scan.
        QTest::newRow("findRecord without table")
            << Step([](Fixture& f) { return f.store.findRecord([] { return true; }); }) << false << noCurrent;
        QTest::newRow("markDeleted without table")
            << Step([](Fixture& f) { return f.store.markDeleted([] { return true; }); }) << false << noCurrent;
        QTest::newRow("purgeDeleted without table")
            << Step([](Fixture& f) { return f.store.purgeDeleted(); }) << false << noCurrent;
        QTest::newRow("setTablePassword without table")
            << Step([](Fixture& f) { return f.store.setTablePassword("x"_t); }) << false << noCurrent;
        // Closing the current table returns the store to the same no-current-table state as before
        // any open.
        QTest::newRow("after the current table closed") << Step([](Fixture& f) {
            (void)f.open();
            f.store.closeTable(Text());
            return f.store.firstRecord();
        }) << false << noCurrent;
        QTest::newRow("selectTable without match") << Step([](Fixture& f) {
            (void)f.open();
            return f.store.selectTable("other"_t);
        }) << false << "未打开指定数据库"_t;
        // An empty name matches no open table, even though tables opened with an empty alias exist
        // elsewhere.
        QTest::newRow("selectTable empty name") << Step([](Fixture& f) {
            (void)f.open();
            return f.store.selectTable(Text());
        }) << false << "未打开指定数据库"_t;
        QTest::newRow("open twice") << Step([](Fixture& f) {
            (void)f.open();
            // The same file named with its ".edb" extension counts as already open, even under a
            // new alias "u".
            return f.store.openTable(f.table + ".edb", "u"_t, Text());
        }) << false << "指定数据库已经被打开"_t;
        QTest::newRow("open twice, other letter case") << Step([](Fixture& f) {
            (void)f.open();
            // "T.EDB" differs from the open "t.edb" only in letter case and is still refused as
            // the same file.
            return f.store.openTable(f.dir.file("T.EDB"_t), Text(), Text());
        }) << false << "指定数据库已经被打开"_t;
        // The table has no password, yet giving one is refused with the same text as a wrong
        // password.
        QTest::newRow("wrong password") << Step([](Fixture& f) { return f.store.openTable(f.table, "t"_t, "x"_t); })
                                        << false << "未提供数据库访问密码或提供了错误的密码"_t;
        QTest::newRow("password missing") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.setTablePassword("alice"_t);
            // closeAllTables drops the vault key, so the key must be set again before the reopen
            // can get as far as the password check.
            f.store.closeAllTables();
            f.store.setVaultKey(test::keyFilledWith(0x11));
            return f.open();
        }) << false << "未提供数据库访问密码或提供了错误的密码"_t;
        QTest::newRow("another user's table") << Step([](Fixture& f) {
            // Key 0x22 differs from the 0x11 the table was created with, and the store reports
            // this with the wrong-password text.
            f.store.setVaultKey(test::keyFilledWith(0x22));
            return f.open();
        }) << false << "未提供数据库访问密码或提供了错误的密码"_t;
        QTest::newRow("bad alias") << Step([](Fixture& f) {
            // Alias starting with an ASCII digit; aliasRule covers the full rule.
            return f.store.openTable(f.table, "1t"_t, Text());
        }) << false << "无效的别名。别名首字符必须为全半角字母或汉字，其他字符必须为全半角字母、全半角数字或汉字"_t;
        QTest::newRow("missing file") << Step([](Fixture& f) {
            return f.store.openTable(f.dir.file("none"_t), Text(), Text());
        }) << false << "指定文件未找到"_t;
        QTest::newRow("create on an open file") << Step([](Fixture& f) {
            (void)f.open();
            // Creating over the table file that is open is refused as a sharing conflict.
            return f.store.createTable(f.table, categoryFields());
        }) << false << "访问文件时产生共享冲突"_t;
        QTest::newRow("create on an open table's memo file") << Step([](Fixture& f) {
            (void)f.open();
            // "t.other" keeps its own records file but would share the memo file t.edt with the
            // open table (fileNames shows "bank.dat" pairing with "bank.edt"), which is enough for
            // a conflict.
            return f.store.createTable(f.dir.file("t.other"_t), categoryFields());
        }) << false << "访问文件时产生共享冲突"_t;
        QTest::newRow("create in a missing folder")
            << Step([](Fixture& f) { return f.store.createTable(f.dir.file("nofolder/x"_t), categoryFields()); })
            << false << "无效的路径"_t;
        QTest::newRow("create without fields")
            << Step([](Fixture& f) { return f.store.createTable(f.dir.file("x"_t), {}); }) << false
            << "无效的字段定义"_t;
        QTest::newRow("create without a vault key") << Step([](Fixture& f) {
            // With the key dropped, create fails on the key before looking at the path.
            f.store.closeAllTables();
            return f.store.createTable(f.dir.file("x"_t), categoryFields());
        }) << false << "未设置保险库密钥"_t;
        QTest::newRow("open without a vault key") << Step([](Fixture& f) {
            f.store.closeAllTables();
            return f.open();
        }) << false << "未设置保险库密钥"_t;
        // From position 0, two nextRecord calls reach 2, one past the last of the two records,
        // where no record is current.
        QTest::newRow("writeField past the end") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.nextRecord();
            (void)f.store.nextRecord();
            return f.store.writeField(kAccount, "x"_t);
        }) << false << "现行记录不存在"_t;
        QTest::newRow("nextRecord beyond the end") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.nextRecord();
            (void)f.store.nextRecord();
            // A third nextRecord fails once the cursor is already past the end.
            return f.store.nextRecord();
        }) << false << "现行记录不存在"_t;
        QTest::newRow("readField past the end") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.nextRecord();
            (void)f.store.nextRecord();
            return readsNothing(f, kAccount);
        }) << false << "现行记录不存在"_t;
        QTest::newRow("unknown field") << Step([](Fixture& f) {
            (void)f.open();
            // "name" is not one of the layout's fields; lookup ignores letter case but not
            // spelling.
            return f.store.writeField("name"_t, "x"_t);
        }) << false << "指定字段不存在"_t;
        QTest::newRow("open with password ?")
            << Step([](Fixture& f) { return f.store.openTable(f.table, "t"_t, "?"_t); }) << false << "无效的密码文本"_t;
        QTest::newRow("set password ?") << Step([](Fixture& f) {
            (void)f.open();
            return f.store.setTablePassword("?"_t);
        }) << false << "无效的密码文本"_t;
        QTest::newRow("find without match") << Step([](Fixture& f) {
            (void)f.open();
            // A scan with no match fails without any text; outcomeKinds shows its kind is
            // NotFound.
            return f.store.findRecord([] { return false; });
        }) << false << Text();
        QTest::newRow("mark without match") << Step([](Fixture& f) {
            (void)f.open();
            // Marking that matches nothing is still a success.
            return f.store.markDeleted([] { return false; });
        }) << true << Text();
        QTest::newRow("success after a failure") << Step([](Fixture& f) {
            (void)f.store.selectTable("x"_t);
            return f.open();
        }) << true << Text();
        QTest::newRow("select by alias") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.selectTable("x"_t);
            // "T" matches the alias "t" despite the letter case, after "x" failed and kept the
            // current table.
            return f.store.selectTable("T"_t);
        }) << true << Text();
        QTest::newRow("write, add, purge") << Step([](Fixture& f) {
            // Each step runs only while the previous one succeeded, so the row's outcome is the
            // first failure or the purge's result.
            Outcome step = f.open();
            if (step)
                step = f.store.writeField("id"_t, "9"_t);
            if (step)
                step = f.store.addRecord({});
            return step ? f.store.purgeDeleted() : step;
        }) << true << Text();
        QTest::newRow("writeFields with an unknown field") << Step([](Fixture& f) {
            (void)f.open();
            // One unknown name fails the whole call; combinedChangesAreWholeOnDisk checks that
            // nothing is written.
            return f.store.writeFields({{kAccount, "x"_t}, {"name"_t, "y"_t}});
        }) << false << "指定字段不存在"_t;
        QTest::newRow("writeFields past the end") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.nextRecord();
            (void)f.store.nextRecord();
            return f.store.writeFields({{kAccount, "x"_t}});
        }) << false << "现行记录不存在"_t;
        QTest::newRow("markAndPurge without table")
            << Step([](Fixture& f) { return f.store.markAndPurge([] { return true; }); }) << false << noCurrent;
        QTest::newRow("markAndPurge without match") << Step([](Fixture& f) {
            (void)f.open();
            // Like markDeleted, markAndPurge succeeds when no record matches.
            return f.store.markAndPurge([] { return false; });
        }) << true << Text();
        QTest::newRow("create with password ?")
            << Step([](Fixture& f) { return f.store.createTable(f.dir.file("x"_t), categoryFields(), "?"_t); }) << false
            << "无效的密码文本"_t;
        QTest::newRow("closeTable without match") << Step([](Fixture& f) {
            (void)f.open();
            (void)f.store.selectTable("x"_t);
            // "x" names no open table, so nothing closes and the fixture table stays current.
            f.store.closeTable("x"_t);
            return holds(f.store.currentTable() == f.table + ".edb");
        }) << true << Text();
    }
    // Each row gets a fresh Fixture, so steps cannot affect one another.
    void outcomeTexts() {
        QFETCH(Step, step);
        QFETCH(bool, result);
        QFETCH(Text, outcome);
        Fixture f;
        QVERIFY(f.ready());
        const Outcome done = step(f);
        QCOMPARE(done.ok(), result);
        // Compared as QString so that a failing comparison prints the Chinese texts readably.
        QCOMPARE(toQString(done.text), toQString(outcome));
    }

    // The kind beside the text: what a caller tells a refusal it shows from a fault it reports by.
    void outcomeKinds_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<Outcome::Kind>("kind");
        using Kind = Outcome::Kind;
        QTest::newRow("success") << Step([](Fixture& f) { return f.open(); }) << Kind::Ok;
        QTest::newRow("no current table") << Step([](Fixture& f) { return f.store.firstRecord(); }) << Kind::Refused;
        QTest::newRow("bad alias") << Step([](Fixture& f) { return f.store.openTable(f.table, "1t"_t, Text()); })
                                   << Kind::Refused;
        // An openTable on a path with no file reports NotFound.
        QTest::newRow("missing file") << Step([](Fixture& f) {
            return f.store.openTable(f.dir.file("none"_t), Text(), Text());
        }) << Kind::NotFound;
        QTest::newRow("find without match") << Step([](Fixture& f) {
            (void)f.open();
            return f.store.findRecord([] { return false; });
        }) << Kind::NotFound;
        QTest::newRow("wrong password") << Step([](Fixture& f) { return f.store.openTable(f.table, "t"_t, "x"_t); })
                                        << Kind::WrongKey;
        QTest::newRow("another user's table") << Step([](Fixture& f) {
            f.store.setVaultKey(test::keyFilledWith(0x22));
            return f.open();
        }) << Kind::WrongKey;
        QTest::newRow("create on an open file") << Step([](Fixture& f) {
            (void)f.open();
            return f.store.createTable(f.table, categoryFields());
        }) << Kind::Conflict;
        QTest::newRow("memo file that is no database") << Step([](Fixture& f) {
            // Overwrites the table's memo file with 5000 bytes of 'x'. Opening must then report
            // Damaged rather than the wrong-password kind. If the write itself fails, holds(false)
            // yields Refused and the row fails.
            QFile memo(nativePath(f.table + ".edt"));
            if (!memo.open(QIODevice::WriteOnly | QIODevice::Truncate) || memo.write(QByteArray(5000, 'x')) != 5000)
                return holds(false);
            memo.close();
            return f.open();
        }) << Kind::Damaged;
    }
    void outcomeKinds() {
        QFETCH(Step, step);
        QFETCH(Outcome::Kind, kind);
        Fixture f;
        QVERIFY(f.ready());
        const Outcome done = step(f);
        // The kind is compared alone here; outcomeTexts holds the exact texts.
        QCOMPARE(done.kind, kind);
        // Only success goes without a text (a find that matches nothing has none to give either).
        QCOMPARE(done.text.isEmpty(),
                 kind == Outcome::Kind::Ok || QByteArray(QTest::currentDataTag()) == "find without match");
    }

    // Rows accepted: empty, ASCII and full-width letters and digits, a leading ASCII underscore,
    // Chinese inside and outside the basic plane. Rows refused: a leading ASCII or full-width
    // digit, space, dot, hyphen, full-width underscore, Greek, accented Latin, Chinese
    // punctuation, and a byte string that is not a complete character sequence.
    void aliasRule_data() {
        QTest::addColumn<Text>("alias");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << Text() << true;
        QTest::newRow("ascii") << "Bank2"_t << true;
        QTest::newRow("underscore first") << "_x1"_t << true;
        QTest::newRow("full-width letters and digits") << "Ｂａｎｋ１２"_t << true;
        QTest::newRow("chinese with digits") << "银行２3"_t << true;
        QTest::newRow("chinese outside the basic plane") << "𠀀字"_t << true;
        QTest::newRow("ascii digit first") << "1bank"_t << false;
        QTest::newRow("full-width digit first") << "１bank"_t << false;
        QTest::newRow("space") << "my bank"_t << false;
        QTest::newRow("dot") << "a.b"_t << false;
        QTest::newRow("hyphen") << "a-b"_t << false;
        QTest::newRow("full-width underscore") << "a＿b"_t << false;
        QTest::newRow("greek letter") << "αβ"_t << false;
        QTest::newRow("latin with accent") << "café"_t << false;
        QTest::newRow("chinese punctuation") << "银行，"_t << false;
        QTest::newRow("broken byte sequence") << Text("a\x81", 2) << false;
    }
    // Opens the fixture table under each alias. A refusal must carry the invalid-alias text as its
    // prefix; accepted aliases need no further check.
    void aliasRule() {
        QFETCH(Text, alias);
        QFETCH(bool, valid);
        Fixture f;
        QVERIFY(f.ready());
        const Outcome opened = f.store.openTable(f.table, alias, Text());
        QCOMPARE(opened.ok(), valid);
        if (!valid)
            QVERIFY(opened.text.startsWith("无效的别名"_t));
    }

    // Walks the cursor rules. Position is -1 with no current table, 0 after open, and the record
    // count once past the end. nextRecord fails there without moving. addRecord moves to the
    // appended record, and writeField does not move.
    void positions() {
        Fixture f;
        QVERIFY(f.ready());
        QCOMPARE(f.store.currentPosition(), -1);
        QVERIFY(f.open());
        QCOMPARE(f.store.currentPosition(), 0);
        QCOMPARE(f.store.readField(kAccount), "a1"_t);
        QVERIFY(f.store.nextRecord());
        QVERIFY(f.store.nextRecord());  // to one past the last
        QCOMPARE(f.store.currentPosition(), 2);
        QVERIFY(!f.store.nextRecord());
        // The failed nextRecord left the cursor at 2, not 3.
        QCOMPARE(f.store.currentPosition(), 2);
        QVERIFY(f.store.addRecord({"a3"_t}));
        // The two fixture records occupy 0 and 1, so the appended record sits at 2, the old count.
        QCOMPARE(f.store.currentPosition(), 2);  // the new record, appended
        QVERIFY(f.store.firstRecord());
        QCOMPARE(f.store.currentPosition(), 0);
        QVERIFY(f.store.nextRecord());
        QVERIFY(f.store.writeField(kAccount, "changed"_t));
        QCOMPARE(f.store.currentPosition(), 1);
        // Each table keeps its own cursor.
        const Text other = f.dir.file("u"_t);
        QVERIFY(f.store.createTable(other, categoryFields()));
        // Opening a second table makes it current; its cursor is separate from t's.
        QVERIFY(f.store.openTable(other, "u"_t, Text()));
        QCOMPARE(f.store.currentPosition(), 0);
        QVERIFY(!f.store.nextRecord());  // empty table: position 0 is already past the end
        // firstRecord succeeds even on an empty table, where position 0 is past the end.
        QVERIFY(f.store.firstRecord());
        QVERIFY(f.store.selectTable("t"_t));
        // Selecting t again restores the position 1 it had when u was opened.
        QCOMPARE(f.store.currentPosition(), 1);
    }

    // addRecord fills fields in layout order. A short list leaves the remaining fields empty,
    // values beyond the four fields are dropped, and an empty list gives an all-empty record.
    void addRecordTakesValuesInFieldOrder() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.open());
        QVERIFY(f.store.addRecord({"only"_t}));
        QVERIFY(f.store.addRecord({"a"_t, "p"_t, "n"_t, "id"_t, "extra"_t, "more"_t}));
        QVERIFY(f.store.addRecord({}));
        const QList<Row> rows = test::currentRecords(f.store);
        // 2 fixture records plus the 3 added here; rows 2 to 4 are the new ones.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[2], (Row{"only"_t, Text(), Text(), Text()}));
        QCOMPARE(rows[3], (Row{"a"_t, "p"_t, "n"_t, "id"_t}));
        QCOMPARE(rows[4], (Row{Text(), Text(), Text(), Text()}));
    }

    // addRecords appends its rows in order and moves to the last one. An empty list succeeds
    // without moving the cursor.
    void addRecordsAppendsAllInOrder() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.open());
        QVERIFY(f.store.firstRecord());
        QVERIFY(f.store.addRecords({}));  // nothing to add: nothing moves
        QCOMPARE(f.store.currentPosition(), 0);
        QVERIFY(f.store.addRecords({{"b1"_t}, {"b2"_t, "p"_t, "n"_t, "i"_t, "extra"_t}}));
        // Two fixture records plus two added: the last sits at index 3.
        QCOMPARE(f.store.currentPosition(), 3);
        QCOMPARE(f.store.readField(kAccount), "b2"_t);
        // Closing and reopening shows that the appended rows reached the file, padded and
        // truncated as in addRecord.
        f.store.closeTable(Text());
        QVERIFY(f.open());
        const QList<Row> rows = test::currentRecords(f.store);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[2], (Row{"b1"_t, Text(), Text(), Text()}));
        QCOMPARE(rows[3], (Row{"b2"_t, "p"_t, "n"_t, "i"_t}));
    }

    // Field lookup ignores letter case, including for full-width letters such as "Ｎｏｔｅ" against
    // "ｎｏｔｅ", for both reads and writes.
    void fieldNamesIgnoreLetterCase() {
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(1));
        const Text path = dir.file("c"_t);
        QVERIFY(store.createTable(path, {{"Name"_t, 10, 30}, {"Ｎｏｔｅ"_t, 12, 20}}));
        QVERIFY(store.openTable(path, Text(), Text()));
        QVERIFY(store.addRecord({"x"_t, "y"_t}));
        QCOMPARE(store.readField("NAME"_t), "x"_t);
        QCOMPARE(store.readField("name"_t), "x"_t);
        QCOMPARE(store.readField("ｎｏｔｅ"_t), "y"_t);
        QVERIFY(store.writeField("nAmE"_t, "z"_t));
        QCOMPARE(store.readField("Name"_t), "z"_t);
        // Field names equal but for letter case cannot be told apart.
        const Outcome created = store.createTable(dir.file("d"_t), {{"ID"_t, 10, 30}, {"id"_t, 10, 30}});
        // Because lookup ignores case, "ID" and "id" would collide, so createTable refuses the
        // definition.
        QVERIFY(!created);
        QCOMPARE(toQString(created.text), toQString("无效的字段定义"_t));
    }

    // Uses five records with accounts a, b, a, c, a to show that findRecord scans forward from the
    // current record and stops at the first match. markDeleted visits every record from the first
    // and keeps the cursor. purgeDeleted removes the marked records and returns to 0.
    void findMarkPurgeWithDuplicates() {
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(1));
        const Text path = dir.file("dup"_t);
        QVERIFY(store.createTable(path, categoryFields()));
        QVERIFY(store.openTable(path, Text(), Text()));
        for (const char* account : {"a", "b", "a", "c", "a"})
            QVERIFY(store.addRecord({Text(account), "p"_t, "n"_t, QByteArray::number(store.recordCount())}));

        int calls = 0;
        QVERIFY(store.firstRecord());
        // Starting at 0 the current record already matches: one call, and the cursor stays.
        QVERIFY(store.findRecord(accountIs(store, "a"_t, &calls)));  // the current record counts
        QCOMPARE(store.currentPosition(), 0);
        QCOMPARE(calls, 1);
        QVERIFY(store.nextRecord());
        calls = 0;
        // From 1, "b" fails and record 2 matches: two calls.
        QVERIFY(store.findRecord(accountIs(store, "a"_t, &calls)));
        QCOMPARE(store.currentPosition(), 2);
        QCOMPARE(calls, 2);
        // From 2, record 3 is the first "c".
        QVERIFY(store.findRecord(accountIs(store, "c"_t)));
        QCOMPARE(store.currentPosition(), 3);
        calls = 0;
        // From 3 only records 3 and 4 are visited, so the "b" at 1 is not found. The cursor stays
        // at 3 and the outcome has no text.
        const Outcome missed = store.findRecord(accountIs(store, "b"_t, &calls));  // only behind the cursor
        QVERIFY(!missed);
        QCOMPARE(calls, 2);
        QCOMPARE(store.currentPosition(), 3);
        QCOMPARE(missed.text, Text());

        calls = 0;
        QVERIFY(store.markDeleted(accountIs(store, "a"_t, &calls)));
        QCOMPARE(calls, 5);  // every record, from the first
        QCOMPARE(store.currentPosition(), 3);
        QCOMPARE(store.recordCount(), 5);  // marked records still count
        QCOMPARE(store.readField(kAccount), "c"_t);
        QVERIFY(store.markDeleted(accountIs(store, "a"_t)));  // marking again changes nothing
        QVERIFY(store.purgeDeleted());
        // Purging records 0, 2 and 4 leaves b with id 1 and c with id 3, and resets the cursor to
        // 0.
        QCOMPARE(store.currentPosition(), 0);
        QCOMPARE(test::currentRecords(store), (QList<Row>{{"b"_t, "p"_t, "n"_t, "1"_t}, {"c"_t, "p"_t, "n"_t, "3"_t}}));
        QVERIFY(store.purgeDeleted());  // nothing marked
        QCOMPARE(store.recordCount(), 2);

        // The marks and the purge are on disk.
        QVERIFY(store.markDeleted(accountIs(store, "c"_t)));
        store.closeTable(Text());
        QVERIFY(store.openTable(path, Text(), Text()));
        // After reopening, the marked c still counts; the purge that follows removes it, which
        // shows the mark was stored in the file.
        QCOMPARE(store.recordCount(), 2);
        QVERIFY(store.purgeDeleted());
        store.closeTable(Text());
        QVERIFY(store.openTable(path, Text(), Text()));
        QCOMPARE(test::currentRecords(store), (QList<Row>{{"b"_t, "p"_t, "n"_t, "1"_t}}));
    }

    // The operations that change several things at once do so in one transaction.
    void combinedChangesAreWholeOnDisk() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.open());
        QVERIFY(f.store.nextRecord());
        // A failed call writes none of its fields.
        QVERIFY(!f.store.writeFields({{kAccount, "changed"_t}, {"none"_t, "x"_t}}));
        // A memo of 500 repetitions goes through writeFields along with two short fields.
        QVERIFY(f.store.writeFields({{kAccount, "a2x"_t}, {"密码"_t, "p2x"_t}, {"备注"_t, "长备注"_t.repeated(500)}}));
        // markAndPurge takes the matches and what was marked before, and leaves position 0.
        QVERIFY(f.store.addRecord({"a3"_t, "p3"_t, "n3"_t, "3"_t}));
        // a1 is marked first; markAndPurge then removes it together with its own match a3, leaving
        // only the record at 1.
        QVERIFY(f.store.markDeleted(accountIs(f.store, "a1"_t)));
        QVERIFY(f.store.markAndPurge(accountIs(f.store, "a3"_t)));
        QCOMPARE(f.store.currentPosition(), 0);
        const QList<Row> expected{{"a2x"_t, "p2x"_t, "长备注"_t.repeated(500), "2"_t}};
        QCOMPARE(test::currentRecords(f.store), expected);
        f.store.closeAllTables();
        // closeAllTables dropped the key, so it is set again before reopening.
        f.store.setVaultKey(test::keyFilledWith(0x11));
        QVERIFY(f.open());
        QCOMPARE(test::currentRecords(f.store), expected);
    }

    // A password given to createTable is required from the first open. After creation the folder
    // holds only the records file and the memo file, with hidden files counted too.
    void tableCreatedWithItsPassword() {
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(5));
        const Text path = dir.file("keyed"_t);
        QVERIFY(store.createTable(path, categoryFields(), "王五"_t));
        const Outcome opened = store.openTable(path, Text(), Text());
        QVERIFY(!opened);
        QCOMPARE(opened.text, "未提供数据库访问密码或提供了错误的密码"_t);
        QVERIFY(store.openTable(path, Text(), "王五"_t));
        // Nothing but the pair is left in the folder (the pair is built beside and moved in).
        QCOMPARE(QDir(toQString(dir.path())).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("keyed.edb"), QStringLiteral("keyed.edt")}));
    }

    // If the condition closes every table while findRecord is scanning, find fails and the store
    // is left with no current table.
    void conditionMayCloseTheTable() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.open());
        QVERIFY(!f.store.findRecord([&] {
            f.store.closeAllTables();
            return true;
        }));
        QCOMPARE(f.store.currentPosition(), -1);
    }

    // Checks how selectTable resolves a name: an alias first, then a base name that picks the most
    // recently opened table, then a full path, with or without the default extension. isTableOpen
    // takes only full paths. closeTable resolves names the same way, and the current table changes
    // only when it is the one closed.
    void selectTableLookupOrder() {
        test::TempProgramDir dir;
        QVERIFY(makeDirectory(dir.file("sub"_t)));
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(1));
        const Text alpha = dir.file("alpha"_t), beta = dir.file("beta"_t), alpha2 = dir.file("sub/alpha"_t);
        for (const Text& p : {alpha, beta, alpha2})
            QVERIFY(store.createTable(p, categoryFields()));
        // alpha is opened under alias "beta", which collides with the base name of the table
        // opened next.
        QVERIFY(store.openTable(alpha, "beta"_t, Text()));
        QVERIFY(store.openTable(beta, "gamma"_t, Text()));
        QVERIFY(store.openTable(alpha2, Text(), Text()));

        // Matches alpha's alias rather than the base name of the beta table.
        QVERIFY(store.selectTable("BETA"_t));  // an alias wins over a newer table's base name
        QCOMPARE(store.currentTable(), alpha + ".edb");
        QVERIFY(store.selectTable("Gamma"_t));
        QCOMPARE(store.currentTable(), beta + ".edb");
        // Both alpha and sub/alpha have base name "alpha"; the later-opened sub/alpha wins, since
        // alpha's alias is "beta".
        QVERIFY(store.selectTable("alpha"_t));  // base name: the newest of the two
        QCOMPARE(store.currentTable(), alpha2 + ".edb");
        // A full path matches even with the extension in upper case.
        QVERIFY(store.selectTable(alpha + ".EDB"));  // full path
        QCOMPARE(store.currentTable(), alpha + ".edb");
        QVERIFY(store.selectTable(alpha2));  // full path without the default extension
        QCOMPARE(store.currentTable(), alpha2 + ".edb");
        QVERIFY(!store.selectTable("delta"_t));
        QCOMPARE(store.currentTable(), alpha2 + ".edb");  // kept

        QVERIFY(store.isTableOpen(beta));
        QVERIFY(store.isTableOpen(beta + ".EDB"));
        QVERIFY(!store.isTableOpen("beta"_t));  // full paths only

        // Resolves to sub/alpha, which is current, so no table is current afterwards.
        store.closeTable("alpha"_t);  // the newest "alpha": the current one
        QVERIFY(!store.isTableOpen(alpha2));
        QCOMPARE(store.currentTable(), Text());
        // With sub/alpha closed, "alpha" now resolves to the remaining alpha.
        QVERIFY(store.selectTable("alpha"_t));
        QCOMPARE(store.currentTable(), alpha + ".edb");
        store.closeTable("gamma"_t);  // not the current one: the current stays
        QVERIFY(!store.isTableOpen(beta));
        QCOMPARE(store.currentTable(), alpha + ".edb");
        store.closeTable(Text());
        QCOMPARE(store.currentTable(), Text());
        QVERIFY(!store.isTableOpen(alpha));
        // A closed path opens again under a new alias.
        QVERIFY(store.openTable(beta, "again"_t, Text()));
        QVERIFY(store.selectTable("again"_t));
        store.closeAllTables();
        QCOMPARE(store.currentTable(), Text());
        QVERIFY(!store.isTableOpen(beta));
        // closeAllTables also drops the vault key.
        QVERIFY(!store.hasVaultKey());
    }

    // A name without an extension gets ".edb", and a name with an extension keeps it. The memo
    // file always replaces the last extension with ".edt", e.g. "a.b.edb" gives "a.b.edt". An
    // empty name yields ".edb" and ".edt".
    void fileNames_data() {
        QTest::addColumn<Text>("name");
        QTest::addColumn<Text>("records");
        QTest::addColumn<Text>("memos");
        QTest::newRow("no extension") << "bank"_t
                                      << "bank.edb"_t
                                      << "bank.edt"_t;
        QTest::newRow("own extension") << "bank.dat"_t
                                       << "bank.dat"_t
                                       << "bank.edt"_t;
        QTest::newRow("two dots") << "a.b.edb"_t
                                  << "a.b.edb"_t
                                  << "a.b.edt"_t;
        QTest::newRow("chinese") << "银行"_t
                                 << "银行.edb"_t
                                 << "银行.edt"_t;
        QTest::newRow("empty name") << Text() << ".edb"_t
                                    << ".edt"_t;
    }
    void fileNames() {
        QFETCH(Text, name);
        QFETCH(Text, records);
        QFETCH(Text, memos);
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(1));
        QVERIFY(store.createTable(dir.path() + pathSeparator() + name, categoryFields()));
        QList<Text> files;
        // Lists every file in the directory; the final argument is passed as false.
        listFiles(dir.path(), "*"_t, files, false);
        // Both lists are sorted so the comparison ignores listing order.
        std::sort(files.begin(), files.end());
        QList<Text> expected{records, memos};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(files, expected);                       // no journal or temporary file left behind
        // createTable leaves the new table closed.
        QVERIFY(!store.isTableOpen(dir.file(records)));  // created closed
        QVERIFY(store.openTable(dir.file(records), Text(), Text()));
        QCOMPARE(store.currentTable(), dir.file(records));
        QCOMPARE(store.recordCount(), 0);
    }

    // createTable over a closed table replaces it with an empty one. It does the same when both
    // files hold 5000 bytes of 'x' that form no table.
    void createReplacesAClosedTable() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.store.createTable(f.table, categoryFields()));
        QVERIFY(f.open());
        QCOMPARE(f.store.recordCount(), 0);
        f.store.closeAllTables();
        // Files that are not tables at all are replaced as well.
        for (const char* ext : {".edb", ".edt"}) {
            QFile file(nativePath(f.table + ext));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(5000, 'x'));
        }
        // The preceding closeAllTables dropped the key, and createTable needs it.
        f.store.setVaultKey(test::keyFilledWith(0x11));
        QVERIFY(f.store.createTable(f.table, categoryFields()));
        QVERIFY(f.open());
        QCOMPARE(f.store.recordCount(), 0);
        QVERIFY(f.store.addRecord({"new"_t}));
    }

    // Two failed creates leave the open table's records file byte-for-byte unchanged and its two
    // records readable: the first fails on the open file, the second on its field definition.
    void failedCreateLeavesFilesAlone() {
        Fixture f;
        QVERIFY(f.ready());
        QFile file(nativePath(f.table + ".edb"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(f.open());
        QVERIFY(!f.store.createTable(f.table, categoryFields()));
        QVERIFY(!f.store.createTable(f.table, {{"x"_t, 11, 30}}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(f.store.recordCount(), 2);
    }

    // Writes values that stress storage: text longer than any declared field width, Chinese text,
    // empty fields, embedded zero bytes, a character outside the basic plane and 100000 bytes. It
    // edits record 1, then checks that both the open table and a reopened one read exactly what
    // was written.
    void reopenReadsBackWhatWasWritten() {
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(7));
        const Text path = dir.file("round"_t);
        QVERIFY(store.createTable(path, categoryFields()));
        QVERIFY(store.openTable(path, "round"_t, Text()));
        Text longText;
        for (int i = 0; i < 2000; ++i)
            longText += "长文本" + QByteArray::number(i);
        const QList<Row> written{
            {"user@example.com"_t, "a password far longer than the declared thirty bytes"_t, "备注"_t,
             "1700000000000"_t},
            {"张三"_t, "密码是中文的"_t, longText, "1700000000001"_t},
            {Text(), Text(), Text(), Text()},
            {longText, longText, Text(), "x"_t},
            {Text("\0zero\0", 6), "𠀀"_t, Text(100000, 'n'), "3"_t},
        };
        for (const Row& row : written)
            QVERIFY(store.addRecord(row));
        QVERIFY(store.firstRecord());
        QVERIFY(store.nextRecord());
        // The cursor is on record 1 (the "张三" row), so its memo and password are replaced and the
        // expected rows are adjusted to match.
        QVERIFY(store.writeField("备注"_t, "改过的备注"_t));
        QVERIFY(store.writeField("密码"_t, Text()));
        QList<Row> expected = written;
        expected[1][2] = "改过的备注"_t;
        expected[1][1] = Text();
        QCOMPARE(test::currentRecords(store), expected);
        store.closeAllTables();

        // The key must be set again after closeAllTables, to the same 7 used at creation.
        store.setVaultKey(test::keyFilledWith(7));
        QVERIFY(store.openTable(path, "round"_t, Text()));
        QCOMPARE(test::currentRecords(store), expected);
    }

    // setTablePassword on the open table changes what later opens require. Without a password or
    // with a wrong one the open fails, the right one opens it, and an empty password removes it so
    // the old one is refused.
    void tablePassword() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.open());
        QVERIFY(f.store.setTablePassword("王五"_t));
        f.store.closeTable(Text());
        QVERIFY(!f.store.openTable(f.table, Text(), Text()));
        QVERIFY(!f.store.openTable(f.table, Text(), "王六"_t));
        QVERIFY(f.store.openTable(f.table, Text(), "王五"_t));
        QCOMPARE(f.store.recordCount(), 2);
        QVERIFY(f.store.setTablePassword(Text()));  // removed
        f.store.closeTable(Text());
        QVERIFY(!f.store.openTable(f.table, Text(), "王五"_t));
        QVERIFY(f.store.openTable(f.table, Text(), Text()));
    }

    // closeAllTables clears the key and the current table, so even the fixture's open fails
    // afterwards.
    void closeAllForgetsTheKey() {
        Fixture f;
        QVERIFY(f.ready());
        QVERIFY(f.open());
        QVERIFY(f.store.hasVaultKey());
        f.store.closeAllTables();
        QVERIFY(!f.store.hasVaultKey());
        QCOMPARE(f.store.currentTable(), Text());
        QVERIFY(!f.open());
    }
};

// Runs the slots without a GUI application. The .moc include supplies the meta-object code for the
// Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(RecordStoreTest)
#include "test_record_store.moc"
