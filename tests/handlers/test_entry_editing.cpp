/*
 * Tests adding, modifying and deleting entries through the menu handlers on the real main window,
 * along with the entry IDs they assign. The Session fixture pins the clock to a moment whose ID is
 * 1700000000007, so the IDs in stored records are predictable. Each test fills the three entry
 * boxes, picks a list row and calls a handler. It then compares the category's table as read back
 * by records, the list model's columns, the boxes, the log and the shown messages. The handlers
 * write to the table of the category chosen in the selectors and find the target record by the
 * selected row's ID; they must change nothing when that lookup fails.
 */
#include "SetupChecks.h"
#include "StoreRecords.h"
#include "SignedInSession.h"
#include "TempProgramDir.h"
#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "handlers/Categories.h"
#include "handlers/EntryEditing.h"
#include "vault/EntryIds.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "store/RecordStore.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <memory>
#include <sodium.h>

using namespace norvik;

namespace {

const Text kUser = "alice";

// Replaces the program clock with a fixed time, so every ID made afterwards comes from this
// moment.
void fixClock(const QDateTime& at) {
    setClockForTest([at] { return at; });
}

// Local wall-clock time. IDs count from 08:00 on 1 January 1970 of this clock, so the data rows
// are written in local time.
QDateTime localTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A signed-in user on the real MainWindow, with categories made through the menu handler.
struct Session : test::SignedInSession {
    // This moment gives the ID 1700000000007, the one expected after a first add.
    Session() { fixClock(localTime(2023, 11, 15, 6, 13, 20, 7)); }
    // A category listed in the selectors whose table cannot be opened.
    [[nodiscard]] bool addBrokenCategory(const Text& name) {
        // Writes a file where a category table belongs, with contents the store cannot open.
        // Reloading the categories still lists it.
        SETUP_VERIFY(test::writeFileBytes(dir.nativeFile(kUser + '/' + name + ".edb"), "not a table"));
        reloadCategories(shared().currentUser);
        return true;
    }
};

// Every record of a category's table as (account, password, note, ID).
QList<QList<Text>> records(const Text& category) {
    // A one-field sentinel, so a failed open shows up as a mismatch rather than as an empty list.
    if (!recordStore().selectTable(category))
        return {{"no table"}};
    return test::currentRecords(recordStore());
}

EntryListModel& model() {
    return *mainControls().entryModel;
}

// Reads one model column as text. The tests use column 0 for row numbers, 1 for accounts, 2 for
// passwords and 4 for IDs.
QList<Text> column(int c) {
    QList<Text> texts;
    for (int row = 0; row < model().rowCount(); ++row)
        texts.append(fromQString(model().data(model().index(row, c)).toString()));
    return texts;
}

void fillBoxes(const Text& account, const Text& password, const Text& note) {
    const MainControls& c = mainControls();
    setTextOf(c.entryAccountBox, account);
    setTextOf(c.entryPasswordBox, password);
    setTextOf(c.entryNoteBox, note);
}

QList<Text> boxes() {
    const MainControls& c = mainControls();
    return {textOf(c.entryAccountBox), textOf(c.entryPasswordBox), textOf(c.entryNoteBox)};
}

using Handler = void (*)();

}  // namespace

// Lets QTest data columns carry handler function pointers.
Q_DECLARE_METATYPE(Handler)

class EntryEditingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // Each row pins the ID text for one clock moment. The first is 1,700,000,000 seconds and 7 ms
    // past the start, giving 1700000000007. The 2001 and 2038 rows sit on the ten-digit and 32-bit
    // second boundaries, and the 2286 row shows a fourteen-digit ID is kept whole. tenDigits 1
    // keeps the first ten characters, and tenDigits 2 turns 1 s 5 ms into 1005 padded with zeros
    // to ten.
    void entryIdsCountWallClockSecondsFrom1970At8_data() {
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<int>("tenDigits");
        QTest::addColumn<Text>("expected");
        QTest::newRow("2023") << localTime(2023, 11, 15, 6, 13, 20, 7) << 0 << Text("1700000000007");
        QTest::newRow("nine digits of seconds") << localTime(2001, 9, 9, 9, 46, 39, 250) << 0 << Text("9999999992500");
        QTest::newRow("first ten-digit second") << localTime(2001, 9, 9, 9, 46, 40, 0) << 0 << Text("1000000000000");
        QTest::newRow("last 32-bit second") << localTime(2038, 1, 19, 11, 14, 7, 999) << 0 << Text("2147483647999");
        QTest::newRow("past 32 bits") << localTime(2038, 1, 19, 11, 14, 8, 0) << 0 << Text("2147483648000");
        QTest::newRow("longer stays whole") << localTime(2286, 11, 21, 1, 46, 40, 1) << 0 << Text("10000000000001");
        QTest::newRow("the start") << localTime(1970, 1, 1, 8, 0, 0, 0) << 0 << Text("0000000000000");
        QTest::newRow("before the start counts as it")
            << localTime(1970, 1, 1, 7, 59, 59, 999) << 0 << Text("0999000000000");
        QTest::newRow("ten digits cut") << localTime(2023, 11, 15, 6, 13, 20, 7) << 1 << Text("1700000000");
        QTest::newRow("ten digits padded") << localTime(1970, 1, 1, 8, 0, 1, 5) << 2 << Text("1005000000");
    }
    void entryIdsCountWallClockSecondsFrom1970At8() {
        QFETCH(QDateTime, clock);
        QFETCH(int, tenDigits);
        QFETCH(Text, expected);
        // Runs without a Session, inside a temporary program folder.
        test::TempProgramDir dir;
        fixClock(clock);
        QCOMPARE(makeEntryId(tenDigits), expected);
    }

    // Stored IDs the new one must avoid. "abc" and an empty ID collide with nothing, and a taken
    // 007 moves to 008. The run 007 to 009 moves to 010 whatever its order, and 999 carries into
    // the seconds, giving 1700000001000.
    void anIdTheTableHoldsIsNeverGivenAgain_data() {
        QTest::addColumn<int>("millisecond");
        QTest::addColumn<QList<Text>>("held");
        QTest::addColumn<Text>("expected");
        QTest::newRow("free") << 7 << QList<Text>{"1700000000006", "abc", ""} << Text("1700000000007");
        QTest::newRow("taken") << 7 << QList<Text>{"1700000000007"} << Text("1700000000008");
        QTest::newRow("a run taken") << 7 << QList<Text>{"1700000000009", "1700000000007", "1700000000008"}
                                     << Text("1700000000010");
        QTest::newRow("carry") << 999 << QList<Text>{"1700000000999"} << Text("1700000001000");
    }
    void anIdTheTableHoldsIsNeverGivenAgain() {
        QFETCH(int, millisecond);
        QFETCH(QList<Text>, held);
        QFETCH(Text, expected);
        Session s;
        QVERIFY(s.ready());
        fixClock(localTime(2023, 11, 15, 6, 13, 20, millisecond));
        QVERIFY(s.addCategories({"bank"}));
        for (const Text& id : held)
            QVERIFY(Session::store("bank", {"a", "p", "n", id}));
        // makeEntryId checks the currently selected table, so bank is selected first.
        QVERIFY(recordStore().selectTable("bank"));
        QCOMPARE(makeEntryId(0), expected);
    }

    void addStoresTheBoxesAndShowsThemPlainly() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        // An existing entry, so the new one becomes row 2 in the renumbered list.
        QVERIFY(Session::store("bank", {"old", "pw", "", "1"}));
        reloadEntries("bank", true);
        fillBoxes("me@example.org", "口令123"_t, "first line\r\nsecond");

        addEntry();

        // An add logs exactly one success line.
        QCOMPARE(test::logMessages(), QList<Text>{"数据写入成功！"_t});
        QCOMPARE(records("bank").last(),
                 (QList<Text>{"me@example.org", "口令123"_t, "first line\r\nsecond", "1700000000007"}));
        QCOMPARE(column(0), (QList<Text>{"1", "2"}));
        // Column 2 shows the password as typed, not masked.
        QCOMPARE(column(2), (QList<Text>{"pw", "口令123"_t}));
        // The boxes are emptied after a successful add.
        QCOMPARE(boxes(), (QList<Text>{"", "", ""}));
        // After the reload the cache holds both the old and the new entry.
        QCOMPARE(shared().entryCache.size(), size_t(2));
    }

    // Empty boxes, a 40-byte password, a long Chinese account and a 5000-character note must each
    // read back unchanged.
    void textsOfAnyLengthComeBackWhole_data() {
        QTest::addColumn<Text>("account");
        QTest::addColumn<Text>("password");
        QTest::addColumn<Text>("note");
        QTest::newRow("empty boxes") << Text() << Text() << Text();
        QTest::newRow("40-byte password")
            << Text("user") << Text("0123456789abcdefghijABCDEFGHIJ0123456789") << Text("n");
        QTest::newRow("long chinese account")
            << "很长很长很长很长很长很长很长很长很长很长的账号"_t << Text("p") << Text();
        QTest::newRow("long note") << Text("u") << Text("p") << Text(5000, 'x');
    }
    void textsOfAnyLengthComeBackWhole() {
        QFETCH(Text, account);
        QFETCH(Text, password);
        QFETCH(Text, note);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        fillBoxes(account, password, note);
        addEntry();
        QCOMPARE(shared().entryCache.size(), size_t(1));
        const EntryRecord& e = shared().entryCache.front();
        QCOMPARE(e.account, account);
        QCOMPARE(e.password, password);
        QCOMPARE(e.note, note);
        // Picking the row loads the entry back into the boxes.
        test::pickRow(0);
        QCOMPARE(boxes(), (QList<Text>{account, password, note}));
    }

    // Pasted beyond the 32,767 characters a line box takes by default, and stored whole.
    void aPastedPasswordOfAnyLengthIsStoredWhole() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        // 99,999 ASCII characters plus one Chinese character make 100,000, beyond the line box's
        // default limit.
        const QString pasted = QString(99'999, QLatin1Char('p')) + QString::fromUtf8("长");
        QGuiApplication::clipboard()->setText(pasted);
        setTextOf(mainControls().entryAccountBox, "me");
        // Pastes with Ctrl+V, so the text goes through the box's own paste path rather than
        // through setTextOf.
        QTest::keyClick(mainControls().entryPasswordBox, Qt::Key_V, Qt::ControlModifier);
        // The box took the whole paste.
        QCOMPARE(mainControls().entryPasswordBox->text().size(), 100'000);

        addEntry();

        QCOMPARE(test::logMessages(), QList<Text>{"数据写入成功！"_t});
        const QList<QList<Text>> stored = records("bank");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()[1].size(), 100'001);  // 99,999 bytes and the two of 长
        QCOMPARE(stored.first()[1], fromQString(pasted));
    }

    // Both adds run at the same fixed millisecond, so the second gets 1700000000008. The later
    // handlers tell the two entries apart by these IDs.
    void twoAddsInOneMillisecondStaySeparateEntries() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        fillBoxes("first", "p1", "");
        addEntry();
        fillBoxes("second", "p2", "");
        addEntry();
        QCOMPARE(column(4), (QList<Text>{"1700000000007", "1700000000008"}));

        test::pickRow(1);
        fillBoxes("second, changed", "p2", "");
        // Modify finds row 1's record by its ID 1700000000008 and changes only that one.
        modifyEntry();
        QCOMPARE(column(1), (QList<Text>{"first", "second, changed"}));

        test::pickRow(0);
        deleteEntry();
        // Deleting row 0 leaves only the changed second entry, and the list renumbers from 1.
        QCOMPARE(records("bank"), (QList<QList<Text>>{{"second, changed", "p2", "", "1700000000008"}}));
        QCOMPARE(column(0), QList<Text>{"1"});
        // Only the two adds logged; modify and delete add no line.
        QCOMPARE(test::logMessages(), (QList<Text>{"数据写入成功！"_t, "数据写入成功！"_t}));
    }

    void modifyOverwritesOnlyTheSelectedEntry() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        for (const char* n : {"1", "2", "3"})
            QVERIFY(Session::store("bank", {Text("a") + n, Text("p") + n, Text("n") + n, Text("id") + n}));
        reloadEntries("bank", true);
        test::pickRow(1);
        fillBoxes("new account", "新密码"_t, "new\r\nnote");

        modifyEntry();

        QCOMPARE(records("bank"), (QList<QList<Text>>{{"a1", "p1", "n1", "id1"},
                                                      {"new account", "新密码"_t, "new\r\nnote", "id2"},
                                                      {"a3", "p3", "n3", "id3"}}));
        QCOMPARE(column(2), (QList<Text>{"p1", "新密码"_t, "p3"}));  // reloaded plainly
        QCOMPARE(boxes(), (QList<Text>{"", "", ""}));
        // Modify clears the selection as well as the boxes, and it logs nothing.
        QCOMPARE(selectedEntryRow(), -1);
        QVERIFY(test::logMessages().isEmpty());
    }

    void deleteRemovesTheSelectedEntryAndRenumbers() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        for (const char* n : {"1", "2", "3"})
            QVERIFY(Session::store("bank", {Text("a") + n, "p", "n", Text("id") + n}));
        reloadEntries("bank", false);
        test::pickRow(1);

        // Deleting row 1 removes id2. The row numbers close up to 1 and 2, while the IDs keep
        // their values.
        deleteEntry();

        QCOMPARE(column(0), (QList<Text>{"1", "2"}));
        QCOMPARE(column(4), (QList<Text>{"id1", "id3"}));
        QCOMPARE(records("bank").size(), 2);
        // A successful delete neither logs nor shows a message.
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(s.messages.messages.isEmpty());
    }

    void selectedEntryMatchesTheSelectedRowsId() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        for (const char* id : {"7", "8", "9"})
            QVERIFY(Session::store("bank", {"a", "p", "n", id}));
        reloadEntries("bank", false);
        test::pickRow(2);
        QVERIFY(recordStore().selectTable("bank"));
        // Walks the table record by record from the first one. selectedEntryMatches is true only
        // where the current record's ID equals the selected row's ID, here the third record with
        // ID 9.
        QVERIFY(recordStore().firstRecord());
        QList<bool> matches;
        for (int n = 0; n < 3; ++n) {
            matches.append(selectedEntryMatches());
            (void)recordStore().nextRecord();
        }
        QCOMPARE(matches, (QList<bool>{false, false, true}));
        mainControls().entryList->clearSelection();
        QVERIFY(recordStore().firstRecord());
        // With no row selected, nothing matches, even when a record is current.
        QVERIFY(!selectedEntryMatches());
    }

    void addGoesToTheBoxCategoryAndReloadsTheListCategory() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(Session::store("bank", {"b", "p", "n", "1"}));
        // The category box picks mail for the new entry, while the list still shows bank.
        selectSilently(mainControls().categoryBox, 1);
        fillBoxes("m", "p", "");

        addEntry();

        QCOMPARE(records("mail").size(), 1);
        QCOMPARE(records("mail").first().first(), Text("m"));
        // The list reloads bank, so it shows only b and not the new m.
        QCOMPARE(column(1), QList<Text>{"b"});
    }

    void everyHandlerNeedsASignedInUser_data() {
        QTest::addColumn<Handler>("handler");
        QTest::newRow("add") << Handler(addEntry);
        QTest::newRow("modify") << Handler(modifyEntry);
        QTest::newRow("delete") << Handler(deleteEntry);
    }
    void everyHandlerNeedsASignedInUser() {
        QFETCH(Handler, handler);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        reloadEntries("bank", false);
        test::pickRow(0);
        // With the user name cleared, each handler must show the sign-in message, log nothing and
        // leave the table as it was.
        shared().currentUser.userName.clear();
        handler();
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QVERIFY(test::logMessages().isEmpty());
        QCOMPARE(records("bank"), (QList<QList<Text>>{{"a", "p", "n", "1"}}));
    }

    void modifyAndDeleteNeedASelectedRow_data() {
        QTest::addColumn<Handler>("handler");
        QTest::newRow("modify") << Handler(modifyEntry);
        QTest::newRow("delete") << Handler(deleteEntry);
    }
    void modifyAndDeleteNeedASelectedRow() {
        QFETCH(Handler, handler);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        reloadEntries("bank", false);
        fillBoxes("x", "y", "z");
        // No row is picked. Modify and delete both show the same message and leave the table and
        // the list alone.
        handler();
        QCOMPARE(s.messages.messages, QList<Text>{"请选择要修改的项目"_t});
        QCOMPARE(records("bank"), (QList<QList<Text>>{{"a", "p", "n", "1"}}));
        QCOMPARE(model().rowCount(), 1);
    }

    void addWithoutAnyCategoryLogsAndStops() {
        Session s;
        QVERIFY(s.ready());
        fillBoxes("a", "p", "n");
        // With no category at all, add logs that no table was opened, shows no message and leaves
        // the list empty.
        addEntry();
        QCOMPARE(test::logMessages(), QList<Text>{"未打开指定数据库"_t});
        QCOMPARE(model().rowCount(), 0);
        QVERIFY(s.messages.messages.isEmpty());
    }

    void noHandlerWritesToAnotherCategorysTable_data() {
        QTest::addColumn<Handler>("handler");
        QTest::newRow("add") << Handler(addEntry);
        QTest::newRow("modify") << Handler(modifyEntry);
        QTest::newRow("delete") << Handler(deleteEntry);
    }
    void noHandlerWritesToAnotherCategorysTable() {
        QFETCH(Handler, handler);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        QVERIFY(s.addBrokenCategory("broken"));
        // Counts the lines logged during setup, so only the handler's own lines are compared.
        const qsizetype linesBefore = test::logMessages().size();
        reloadEntries("bank", false);  // bank's table is the current one
        test::pickRow(0);
        selectSilently(mainControls().categoryList, 1);
        // The reload left bank's table current, while both selectors now choose the broken
        // category. No handler may fall back to writing bank's table.
        selectSilently(mainControls().categoryBox, 1);
        QCOMPARE(selectedCategoryText(), Text("broken"));
        fillBoxes("x", "y", "z");

        handler();

        QCOMPARE(test::logMessages().mid(linesBefore), QList<Text>{"未打开指定数据库"_t});
        QCOMPARE(records("bank"), (QList<QList<Text>>{{"a", "p", "n", "1"}}));
        QCOMPARE(column(1), QList<Text>{"a"});  // the list is left as it was
    }

    // The selected row's ID is not in the chosen table (the rows are another category's, or the
    // entry is gone): one line says so, and no table, row or box changes.
    void aMissedIdIsLoggedAndChangesNothing_data() {
        QTest::addColumn<Handler>("handler");
        QTest::addColumn<bool>("entryGone");  // false: the category list shows another category
        QTest::newRow("modify, other category") << Handler(modifyEntry) << false;
        QTest::newRow("delete, other category") << Handler(deleteEntry) << false;
        QTest::newRow("modify, entry gone") << Handler(modifyEntry) << true;
        QTest::newRow("delete, entry gone") << Handler(deleteEntry) << true;
    }
    void aMissedIdIsLoggedAndChangesNothing() {
        QFETCH(Handler, handler);
        QFETCH(bool, entryGone);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        QVERIFY(Session::store("bank", {"b", "q", "o", "3"}));
        QVERIFY(Session::store("mail", {"m", "p", "n", "2"}));
        reloadEntries("bank", false);
        test::pickRow(0);
        // In the entryGone case the record with ID 1 is purged without reloading the list, so row
        // 0 points at nothing. Otherwise the category list chooses mail, which holds ID 2 but not
        // ID 1.
        if (entryGone) {
            QVERIFY(recordStore().selectTable("bank"));
            // Purges the record whose ID field reads 1.
            QVERIFY(recordStore().markAndPurge([] { return recordStore().readField("ID"_t) == "1"; }));
        } else {
            selectSilently(mainControls().categoryList, 1);  // the rows are bank's, the category mail
        }
        const QList<QList<Text>> bankBefore = records("bank");
        fillBoxes("x", "y", "z");

        handler();

        // Exactly one line is logged for the missed ID.
        QCOMPARE(test::logMessages(), QList<Text>{"未找到所选数据，未做任何修改"_t});
        QCOMPARE(records("mail"), (QList<QList<Text>>{{"m", "p", "n", "2"}}));
        QCOMPARE(records("bank"), bankBefore);
        QCOMPARE(column(1), (QList<Text>{"a", "b"}));  // no row goes that was not deleted
        QCOMPARE(selectedEntryRow(), 0);
        // The typed boxes keep their text, and the row stays selected.
        QCOMPARE(boxes(), (QList<Text>{"x", "y", "z"}));
        QVERIFY(s.messages.messages.isEmpty());
    }
};

QTEST_MAIN(EntryEditingTest)
#include "test_entry_editing.moc"
