/*
 * Tests the entry list on a signed-in main window. reloadEntries fills the entry model and the
 * shared entry cache from a category's table, and it can mask the password column with one star
 * per character while the cache keeps the plain text. Picking or clicking a row fills the account,
 * password and note boxes, and the copy handlers put those plain fields on the clipboard. Further
 * tests cover an empty name, a missing table, an empty category, the two category selectors kept
 * in step by position, and a deleted category.
 */
#include "SignedInSession.h"
#include "TempProgramDir.h"
#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "store/RecordStore.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <memory>
#include <sodium.h>

using namespace norvik;

namespace {

// A signed-in user on the real MainWindow, with categories made through the menu handler.
using Session = test::SignedInSession;

// Every helper below reads through this, so each test sees the model of its own session's main
// controls.
EntryListModel& model() {
    return *mainControls().entryModel;
}

// The display value passes through QString, so expected values go through the same conversion
// before comparing.
Text cell(int row, int column) {
    return fromQString(model().data(model().index(row, column)).toString());
}

// Collects column c in row order: column 0 holds the row number, 1 the account, 2 the password
// (masked or plain) and 4 the entry's ID.
QList<Text> column(int c) {
    QList<Text> texts;
    for (int row = 0; row < model().rowCount(); ++row)
        texts.append(cell(row, c));
    return texts;
}

// Defaulted equality lets one QCOMPARE check all three boxes at once; Boxes{} means all three are
// empty.
struct Boxes {
    Text account, password, note;
    friend bool operator==(const Boxes&, const Boxes&) = default;
};

Boxes boxes() {
    const MainControls& c = mainControls();
    return {textOf(c.entryAccountBox), textOf(c.entryPasswordBox), textOf(c.entryNoteBox)};
}

// Tests write stale text here to see whether a handler clears the boxes or leaves them alone.
void fillBoxes(const Boxes& b) {
    const MainControls& c = mainControls();
    setTextOf(c.entryAccountBox, b.account);
    setTextOf(c.entryPasswordBox, b.password);
    setTextOf(c.entryNoteBox, b.note);
}

}  // namespace

class EntryListTest : public QObject {
    Q_OBJECT
private slots:
    // Sessions seal and open data with libsodium, so initialisation must succeed before any test
    // runs.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // CR LF counts as one character and a lone CR as one. A lead byte takes whatever byte follows,
    // so "\x81a" is one star and "\x90\x0D" another, giving two. A lead byte with nothing after it
    // still counts as one, 0x80 alone is one, and an empty password gives an empty mask.
    void passwordColumnIsMaskedOneStarPerCharacter_data() {
        QTest::addColumn<Text>("password");
        QTest::addColumn<Text>("mask");
        QTest::newRow("ascii") << Text("abc") << Text("***");
        QTest::newRow("chinese") << "密码口令"_t << Text("****");
        QTest::newRow("mixed") << "a密b"_t << Text("***");
        QTest::newRow("CR LF is one") << Text("a\r\nb") << Text("***");
        QTest::newRow("lone CR") << Text("a\rb") << Text("***");
        QTest::newRow("trailing lead byte") << Text("ab\x81") << Text("***");
        QTest::newRow("lead byte takes any next") << Text("\x81"
                                                          "a\x90\x0D")
                                                  << Text("**");
        QTest::newRow("0x80 alone") << Text("\x80"
                                            "a")
                                    << Text("**");
        QTest::newRow("empty") << Text() << Text();
    }
    // The same entry is reloaded masked and then plain. Only the model cell changes; the cache
    // holds the plain password both times.
    void passwordColumnIsMaskedOneStarPerCharacter() {
        QFETCH(Text, password);
        QFETCH(Text, mask);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"acct", password, "note", "1700000000007"}));

        reloadEntries("bank", true);
        QCOMPARE(model().rowCount(), 1);
        QCOMPARE(cell(0, 2), fromQString(toQString(mask)));
        QCOMPARE(shared().entryCache.at(0).password, password);  // the cache is never masked

        reloadEntries("bank", false);
        QCOMPARE(cell(0, 2), fromQString(toQString(password)));
        QCOMPARE(shared().entryCache.at(0).password, password);
    }

    // Rows are numbered from 1, and rowValue(row) - 1 indexes the cache. Each row's ID therefore
    // has to match the cache entry its shown number points to.
    void rowsCountFromOneAndCarryTheirEntries() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        for (const char* n : {"1", "2", "3"})
            QVERIFY(Session::store("bank",
                                   {Text("acct") + n, Text("pw") + n, Text("note") + n + "\r\nline", Text("id") + n}));
        fillBoxes({"stale", "stale", "stale"});

        reloadEntries("bank", true);

        QCOMPARE(column(0), (QList<Text>{"1", "2", "3"}));
        QCOMPARE(column(1), (QList<Text>{"acct1", "acct2", "acct3"}));
        QCOMPARE(column(2), (QList<Text>{"***", "***", "***"}));
        QCOMPARE(column(4), (QList<Text>{"id1", "id2", "id3"}));
        QCOMPARE(shared().entryCache.size(), size_t(3));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(shared().entryCache.at(EntryListModel::rowValue(row) - 1).id, cell(row, 4));
        // A reload clears the stale boxes and leaves no row selected (-1).
        QCOMPARE(boxes(), (Boxes{}));
        QCOMPARE(selectedEntryRow(), -1);

        // The boxes show the plain entry, also while the list is masked.
        test::pickRow(1);
        // The note keeps its CR LF exactly as stored.
        QCOMPARE(boxes(), (Boxes{"acct2", "pw2", "note2\r\nline"}));
    }

    void aClickOnARowFillsTheBoxes() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"first", "p1", "n1", "1"}));
        QVERIFY(Session::store("bank", {"second", "p2", "n2", "2"}));
        // visualRect only gives a valid rectangle once the window is shown and exposed, so the
        // click can land on row 1.
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        reloadEntries("bank", false);
        QTableView* view = mainControls().entryList;
        const QRect rect = view->visualRect(model().index(1, 1));
        QVERIFY(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(selectedEntryRow(), 1);
        QCOMPARE(boxes(), (Boxes{"second", "p2", "n2"}));
    }

    void copyPutsThePlainFieldOnTheClipboard_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<Text>("expected");
        QTest::newRow("account") << 0 << "账号二"_t;
        QTest::newRow("password") << 1 << "密码二"_t;
        QTest::newRow("note") << 2 << Text("two\r\nlines");
    }
    void copyPutsThePlainFieldOnTheClipboard() {
        QFETCH(int, field);
        QFETCH(Text, expected);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"账号一"_t, "密码一"_t, "one", "1"}));
        QVERIFY(Session::store("bank", {"账号二"_t, "密码二"_t, "two\r\nlines", "2"}));
        reloadEntries("bank", true);
        test::pickRow(1);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        // The order of the array matches the data rows' field values: 0 account, 1 password, 2
        // note.
        void (*const copy[])() = {copyAccount, copyPassword, copyNote};
        copy[field]();

        Text copied = fromQString(QGuiApplication::clipboard()->text());
        // Turning each LF into CR LF and then collapsing CR CR LF gives CR LF whichever ending the
        // clipboard returns: "two\nlines" becomes "two\r\nlines", and "two\r\nlines" passes
        // through "two\r\r\nlines" back to "two\r\nlines".
        copied.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
        QCOMPARE(copied, expected);
    }

    void withoutASelectedRowTheBoxesAndClipboardStay() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        reloadEntries("bank", false);
        test::pickRow(0);
        // A row was picked and then deselected, so the handlers below find no selected row and
        // must change nothing.
        mainControls().entryList->clearSelection();
        fillBoxes({"kept", "kept", "kept"});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        showSelectedEntry();
        copyAccount();
        copyPassword();
        copyNote();

        QCOMPARE(boxes(), (Boxes{"kept", "kept", "kept"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void theEmptyNameChangesNothing() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        reloadEntries("bank", true);
        fillBoxes({"x", "y", "z"});
        mainControls().categoryList->clearSelection();

        // An empty name, with no category selected, makes reload, hide and show all leave the
        // earlier masked list, the cache and the boxes as they were.
        reloadEntries(Text(), false);
        hidePasswords();
        showPasswords();

        QCOMPARE(model().rowCount(), 1);
        // "p" is one character, so the masked reload before left one star.
        QCOMPARE(cell(0, 2), Text("*"));
        QCOMPARE(shared().entryCache.size(), size_t(1));
        QCOMPARE(boxes(), (Boxes{"x", "y", "z"}));
    }

    void aTableThatCannotBeSelectedGivesAnEmptyList() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        reloadEntries("bank", false);
        fillBoxes({"x", "y", "z"});

        // A name with no table empties the model and the cache, clears the boxes and logs exactly
        // one message.
        reloadEntries("ghost", false);  // never another category's rows under this name

        QCOMPARE(model().rowCount(), 0);
        QVERIFY(shared().entryCache.empty());
        QCOMPARE(boxes(), (Boxes{}));
        QCOMPARE(test::logMessages(), QList<Text>{"未打开指定数据库"_t});
    }

    void anEmptyCategoryGivesAnEmptyList() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        reloadEntries("bank", false);
        // Unlike a missing table, an existing empty category logs nothing.
        reloadEntries("mail", false);
        QCOMPARE(model().rowCount(), 0);
        QVERIFY(shared().entryCache.empty());
        QVERIFY(test::logMessages().isEmpty());
    }

    void theCategorySelectorsFollowEachOtherByPosition() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"alpha", "beta", "gamma"}));
        for (const char* name : {"alpha", "beta", "gamma"})
            QVERIFY(Session::store(name, {Text("in ") + name, "pw", "", name}));
        QComboBox* box = mainControls().categoryBox;
        QListWidget* list = mainControls().categoryList;

        // Choosing index 2 in the box moves the list to row 2; choosing from the list later moves
        // the box to the same index.
        selectSilently(box, 2);
        chooseCategoryFromBox();
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(selectedCategoryText(), Text("gamma"));
        QCOMPARE(column(1), QList<Text>{"in gamma"});

        hidePasswords();
        // "pw" has two characters, so the masked column shows two stars.
        QCOMPARE(column(2), QList<Text>{"**"});
        selectSilently(list, 1);
        chooseCategoryFromList();  // a chosen category shows its passwords plainly
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(column(1), QList<Text>{"in beta"});
        QCOMPARE(column(2), QList<Text>{"pw"});

        // After a plain choice, hiding and then showing returns the column to plain text, and the
        // rows stay the same.
        hidePasswords();
        showPasswords();
        QCOMPARE(column(2), QList<Text>{"pw"});
        QCOMPARE(column(1), QList<Text>{"in beta"});
    }

    void aDeletedCategorysRowsGoWithIt() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"alpha", "beta"}));
        QVERIFY(Session::store("alpha", {"a", "p", "n", "1"}));
        QVERIFY(Session::store("beta", {"b", "p", "n", "2"}));
        reloadEntries("alpha", false);
        // Deleting the selected alpha moves the selection to beta, and the list then shows beta's
        // only row.
        deleteCategory();
        QCOMPARE(selectedCategoryText(), Text("beta"));
        QCOMPARE(column(1), QList<Text>{"b"});
    }
};

// QTEST_MAIN creates the application object that the widgets and the clipboard need.
QTEST_MAIN(EntryListTest)
#include "test_entry_list.moc"
