/*
 * Tests the category handlers on a signed-in user's folder. Each category is an .edb record table
 * with an .edt memo file beside it. The tests check that reloadCategories, addCategory and
 * deleteCategory keep the category list and combo box identical, and that they create and remove
 * files in pairs. They also check that no table is opened twice and that refused input leaves
 * files untouched. Prompt answers come from a script on s.messages, and both shown messages and
 * log lines are compared.
 */
#include "SetupChecks.h"
#include "SignedInSession.h"
#include "TempProgramDir.h"
#include "crypto/VaultKey.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "store/RecordStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <sodium.h>

using namespace norvik;

namespace {

// makeTable keys each table with this name, so reload can open those tables for this user.
const Text kUser = "alice";

// A signed-in user with a folder of their own, on the real MainWindow.
struct Session : test::SignedInSession {
    bool exists(const Text& fileName) const { return fileExists(tablePath(fileName)); }
    // Yields an empty Text when the file cannot be opened, so a missing file and an empty one read
    // alike.
    Text bytesOf(const Text& fileName) const {
        QFile file(nativePath(tablePath(fileName)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : Text();
    }
    // Marked nodiscard so a failed setup cannot pass silently; callers wrap it in QVERIFY.
    [[nodiscard]] bool writeFile(const Text& fileName, const Text& bytes) const {
        SETUP_VERIFY(test::writeFileBytes(nativePath(tablePath(fileName)), bytes));
        return true;
    }
    // A keyed table as a previous session leaves it: made, keyed with the user's name, closed.
    [[nodiscard]] bool makeTable(const Text& fileName) const {
        const Text path = tablePath(fileName);
        SETUP_VERIFY(recordStore().createTable(path, categoryFields()));
        SETUP_VERIFY(recordStore().openTable(path, Text(), Text()));
        SETUP_VERIFY(recordStore().setTablePassword(kUser));
        // Closing the table means the reload under test has to open it itself, as after a restart.
        recordStore().closeTable(path);
        SETUP_VERIFY(!recordStore().isTableOpen(path));
        return true;
    }
};

// Reads items in display order. Tests compare this directly with boxItems, so list and box must
// match item for item.
QList<Text> listItems() {
    QList<Text> items;
    const QListWidget* list = mainControls().categoryList;
    for (int i = 0; i < list->count(); ++i)
        items.append(fromQString(list->item(i)->text()));
    return items;
}

QList<Text> boxItems() {
    QList<Text> items;
    const QComboBox* box = mainControls().categoryBox;
    for (int i = 0; i < box->count(); ++i)
        items.append(fromQString(box->itemText(i)));
    return items;
}

// The exact message expected for every refused name, whichever rule it breaks.
const Text kInvalidName = "分类名称无效！名称须以字母、汉字或下划线开头，其余只能是字母、数字、下划线或汉字。"_t;

}  // namespace

class CategoriesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // One rule between a category and its files. The name is a record file's name up to its first
    // ".": a file that another program left as "a.b.edb" lists as "a".
    void categoryNamesComeFromFileNames_data() {
        QTest::addColumn<Text>("fileName");
        QTest::addColumn<Text>("category");
        QTest::newRow("plain") << Text("mail.edb") << Text("mail");
        QTest::newRow("first of two dots") << Text("a.b.edb") << Text("a");
        // A dot at the start or no dot at all yields an empty name, not the whole file name.
        QTest::newRow("at the start") << Text(".edb") << Text();
        QTest::newRow("no dot") << Text("abc") << Text();
        QTest::newRow("Chinese") << Text("工作.edb"_t) << "工作"_t;
    }
    void categoryNamesComeFromFileNames() {
        QFETCH(Text, fileName);
        QFETCH(Text, category);
        QCOMPARE(categoryNameOfFile(fileName), category);
    }
    // The memo file pairs with the record file by the extension of its file name only: a dot in a
    // folder's name is no extension.
    void memoFilesPairByTheFileNamesExtension_data() {
        QTest::addColumn<Text>("recordPath");
        QTest::addColumn<Text>("memoPath");
        QTest::newRow("plain") << Text("d/mail.edb") << Text("d/mail.edt");
        // categoryNameOfFile cuts at the first dot, but memoFileOf replaces only the last
        // extension: "a.b.edb" lists as "a" yet pairs with "a.b.edt".
        QTest::newRow("last of two dots") << Text("d/a.b.edb") << Text("d/a.b.edt");
        QTest::newRow("no extension") << Text("d/abc") << Text("d/abc.edt");
        QTest::newRow("dot in the folder") << Text("d.x/abc") << Text("d.x/abc.edt");
        QTest::newRow("Chinese") << Text("d/工作.edb"_t) << Text("d/工作.edt"_t);
    }
    void memoFilesPairByTheFileNamesExtension() {
        QFETCH(Text, recordPath);
        QFETCH(Text, memoPath);
        QCOMPARE(memoFileOf(recordPath), memoPath);
    }

    void categoryNamesAreStemsAndAliases_data() {
        QTest::addColumn<Text>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters") << Text("Bank") << true;
        QTest::newRow("underscore and digits") << Text("_mail2") << true;
        QTest::newRow("chinese") << "网上银行"_t << true;
        // Full-width letters count as letters, yet a full-width digit may not lead (row 483).
        QTest::newRow("full-width letters and digits") << "ＡＢ１２"_t << true;
        QTest::newRow("chinese then digits") << "邮箱123"_t << true;
        QTest::newRow("empty") << Text() << false;
        QTest::newRow("leading digit") << Text("1bank") << false;
        QTest::newRow("leading full-width digit") << "１bank"_t << false;
        QTest::newRow("dot") << Text("a.b") << false;
        QTest::newRow("only a dot") << Text(".") << false;
        for (const char* c : {"/", "\\", ":", "*", "?", "\"", "<", ">", "|"})
            QTest::addRow("path character %s", c) << Text("a") + c + "b" << false;
        QTest::newRow("tab") << Text("a\tb") << false;
        QTest::newRow("line feed") << Text("a\nb") << false;
        QTest::newRow("blank") << Text("a b") << false;
        QTest::newRow("hyphen") << Text("a-b") << false;
        QTest::newRow("chinese punctuation") << "银行，卡"_t << false;
        // A trailing 0x81 with no following byte makes the name invalid.
        QTest::newRow("lone lead byte") << Text("ab\x81") << false;
    }
    void categoryNamesAreStemsAndAliases() {
        QFETCH(Text, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidCategoryName(name), valid);
    }

    void reloadListsTheTablesOfTheUsersFolder() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("bank.edb"));
        QVERIFY(s.makeTable("mail.old.edb"));  // listed and opened by the part before the first "."
        QVERIFY(s.writeFile("notes.txt", "x"));
        // Neither file is listed: notes.txt has another extension, and shout.EDB differs only in
        // case.
        QVERIFY(s.writeFile("shout.EDB", "x"));
        // A cached entry that must survive, showing that reload does not rebuild the entry list.
        shared().entryCache = {EntryRecord{"a", "b", "c", "1"}};
        QSignalSpy listSpy(mainControls().categoryList, &QListWidget::currentRowChanged);
        QSignalSpy boxSpy(mainControls().categoryBox, &QComboBox::currentIndexChanged);

        reloadCategories(shared().currentUser);

        QCOMPARE(listItems(), (QList<Text>{"bank", "mail"}));
        QCOMPARE(boxItems(), listItems());
        QCOMPARE(mainControls().categoryList->currentRow(), 0);
        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(mainControls().categoryBox->currentIndex(), 0);
        // The selectors move to row 0 without emitting currentRowChanged or currentIndexChanged.
        QVERIFY(listSpy.isEmpty());
        QVERIFY(boxSpy.isEmpty());
        QCOMPARE(shared().entryCache.size(), size_t(1));  // the entry list is not rebuilt
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(recordStore().isTableOpen(s.tablePath("bank.edb")));
        QVERIFY(recordStore().selectTable("mail"));
        QCOMPARE(recordStore().currentTable(), s.tablePath("mail.old.edb"));
    }

    void reloadTwiceKeepsOneItemEachAndReopensNothing() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("bank.edb"));
        QVERIFY(s.makeTable("mail.edb"));
        reloadCategories(shared().currentUser);
        // A second reload must not duplicate items or reopen tables; either would leave a log
        // line.
        reloadCategories(shared().currentUser);
        QCOMPARE(listItems(), (QList<Text>{"bank", "mail"}));
        QCOMPARE(boxItems(), listItems());
        // Opening an open table again would fail and leave a line here.
        QVERIFY(test::logMessages().isEmpty());
    }

    void userWithoutTablesGetsEmptySelectors() {
        Session s;
        QVERIFY(s.ready());
        // A leftover item proves reload clears the list before filling it.
        mainControls().categoryList->addItem(QStringLiteral("stale"));
        reloadCategories(shared().currentUser);
        QVERIFY(listItems().isEmpty());
        QVERIFY(boxItems().isEmpty());
        // -1 on both selectors means nothing is selected when the folder holds no tables.
        QCOMPARE(mainControls().categoryList->currentRow(), -1);
        QCOMPARE(mainControls().categoryBox->currentIndex(), -1);
        QCOMPARE(selectedCategoryText(), Text());
    }

    void aTableThatCannotOpenStaysListedAndIsLoggedAtEveryReload() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("bank.edb"));
        // Listed from its file name even though it cannot be opened as a table.
        QVERIFY(s.writeFile("broken.edb", "not a table at all"));
        reloadCategories(shared().currentUser);
        QCOMPARE(listItems(), (QList<Text>{"bank", "broken"}));
        QCOMPARE(test::logMessages().size(), 1);
        QVERIFY(!test::logMessages().first().isEmpty());
        reloadCategories(shared().currentUser);
        // The failure is logged again on every reload, not just once.
        QCOMPARE(test::logMessages().size(), 2);
        QVERIFY(!recordStore().isTableOpen(s.tablePath("broken.edb")));
    }

    void addCategoryChecksTheNameBeforeMakingFiles_data() {
        // Each answer fills one prompt; when the answers run out, the next prompt is cancelled.
        // For example, "same name" gets the message, is asked again and cancels, making 2 prompts.
        QTest::addColumn<QList<Text>>("answers");  // then the next prompt is cancelled
        QTest::addColumn<QList<Text>>("expectedMessages");
        QTest::addColumn<int>("expectedPrompts");
        QTest::addColumn<QList<Text>>("expectedList");

        const QList<Text> existing{"Bank"};
        QTest::newRow("new name") << QList<Text>{"mail"} << QList<Text>{} << 1 << QList<Text>{"Bank", "mail"};
        QTest::newRow("chinese name") << QList<Text>{"网银"_t} << QList<Text>{} << 1 << QList<Text>{"Bank", "网银"_t};
        QTest::newRow("cancelled") << QList<Text>{} << QList<Text>{} << 1 << existing;
        QTest::newRow("same name") << QList<Text>{"Bank"} << QList<Text>{"分类名已存在！"_t} << 2 << existing;
        // Duplicate checks ignore case, so "bANK" collides with "Bank".
        QTest::newRow("same but for case") << QList<Text>{"bANK"} << QList<Text>{"分类名已存在！"_t} << 2 << existing;
        QTest::newRow("existing, then a new one")
            << QList<Text>{"Bank", "cards"} << QList<Text>{"分类名已存在！"_t} << 2 << QList<Text>{"Bank", "cards"};
        for (const char* bad :
             {"", "a.b", "a/b", "..", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb", "9lives"})
            QTest::addRow("invalid \"%s\"", bad)
                << QList<Text>{Text(bad)} << QList<Text>{kInvalidName} << 2 << existing;
        QTest::newRow("invalid, then valid") << QList<Text>{"a.b", "ab"} << QList<Text>{kInvalidName} << 2
                                             << QList<Text>{"ab", "Bank"};  // listed as the folder sorts them
    }
    void addCategoryChecksTheNameBeforeMakingFiles() {
        QFETCH(QList<Text>, answers);
        QFETCH(QList<Text>, expectedMessages);
        QFETCH(int, expectedPrompts);
        QFETCH(QList<Text>, expectedList);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("Bank.edb"));
        reloadCategories(shared().currentUser);
        // Recorded so the test can show that no outcome rewrites the existing table.
        const Text bankBefore = s.bytesOf("Bank.edb");
        QList<std::optional<Text>> script;
        for (const Text& answer : answers)
            script.append(answer);
        s.messages.scriptInputs(script);

        addCategory();

        QCOMPARE(s.messages.messages, expectedMessages);
        QCOMPARE(s.messages.prompts, QList<Text>(expectedPrompts, "请输入分类名称"_t));
        QCOMPARE(listItems(), expectedList);
        QCOMPARE(boxItems(), expectedList);
        QVERIFY(test::logMessages().isEmpty());
        QCOMPARE(s.bytesOf("Bank.edb"), bankBefore);
        // Exactly the listed categories have files: a refused name leaves none behind.
        QList<Text> files;
        listFiles(s.dir.file(kUser), "*", files, false);
        // Two files per listed category, .edb and .edt. Any extra file would mean a refused name
        // left something behind.
        QCOMPARE(files.size(), expectedList.size() * 2);
        for (const Text& name : expectedList) {
            QVERIFY(s.exists(name + ".edb"));
            QVERIFY(s.exists(name + ".edt"));
        }
    }

    void anAddedCategoryIsOpenKeyedAndSelectable() {
        Session s;
        QVERIFY(s.ready());
        s.messages.scriptInputs({Text("mail")});
        addCategory();
        QCOMPARE(listItems(), (QList<Text>{"mail"}));
        QVERIFY(recordStore().isTableOpen(s.tablePath("mail.edb")));
        // Keyed with the user's name: another session's reload opens it without a complaint.
        recordStore().closeTable(s.tablePath("mail.edb"));
        reloadCategories(shared().currentUser);
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(recordStore().selectTable("mail"));
        // Selecting the category loads its schema, checked here by three of its fields.
        QCOMPARE(shared().categorySchema[0].name, "账号"_t);
        QCOMPARE(shared().categorySchema[2].type, 12);
        QCOMPARE(shared().categorySchema[3].maxTextLength, 30);
    }

    void addCategoryNeedsASignedInUser() {
        Session s;
        QVERIFY(s.ready());
        // A cleared name counts as nobody signed in. addCategory refuses before prompting, so the
        // scripted answer stays unused.
        shared().currentUser.userName.clear();
        s.messages.scriptInputs({Text("mail")});
        addCategory();
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QVERIFY(s.messages.prompts.isEmpty());
        QVERIFY(!s.exists("mail.edb"));
    }

    void addCategoryLogsAStoreFailureAndChangesNothing() {
        Session s;
        QVERIFY(s.ready());
        // With the user folder gone, creating the table fails. The failure goes to the log as one
        // line, not to a message box, and nothing is listed.
        QVERIFY(QDir(s.dir.nativeFile(kUser)).removeRecursively());  // the folder is gone
        s.messages.scriptInputs({Text("mail")});
        addCategory();
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(test::logMessages().size(), 1);
        QVERIFY(!test::logMessages().first().isEmpty());
        QVERIFY(listItems().isEmpty());
    }

    void deleteCategoryRemovesBothFilesOfTheSelectedItem_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<Text>>("remaining");
        // Row 0 is an open table, row 1 a file that never opened, and row 2 the last item. Each
        // must lose both files.
        QTest::newRow("an open table") << 0 << QList<Text>{"broken", "mail"};
        QTest::newRow("a table that never opened") << 1 << QList<Text>{"bank", "mail"};
        QTest::newRow("the last item") << 2 << QList<Text>{"bank", "broken"};
    }
    void deleteCategoryRemovesBothFilesOfTheSelectedItem() {
        QFETCH(int, row);
        QFETCH(QList<Text>, remaining);
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("bank.edb"));
        QVERIFY(s.writeFile("broken.edb", "garbage"));
        QVERIFY(s.writeFile("broken.edt", "garbage"));
        QVERIFY(s.makeTable("mail.edb"));
        reloadCategories(shared().currentUser);
        shared().entryCache = {EntryRecord{"a", "b", "c", "1"}};
        selectSilently(mainControls().categoryList, row);
        const Text name = selectedCategoryText();

        deleteCategory();

        QVERIFY(!s.exists(name + ".edb"));
        QVERIFY(!s.exists(name + ".edt"));
        QVERIFY(!recordStore().isTableOpen(s.tablePath(name + ".edb")));
        QCOMPARE(listItems(), remaining);
        QCOMPARE(boxItems(), remaining);
        // After a delete the selectors go back to the first remaining item.
        QCOMPARE(mainControls().categoryList->currentRow(), 0);
        // The deleted category's rows are gone with it: the list is the selected category's.
        QVERIFY(shared().entryCache.empty());
        for (const Text& other : remaining)
            QVERIFY(s.exists(other + ".edb"));
        QVERIFY(s.messages.messages.isEmpty());
    }

    void deleteWithoutASelectedItemRemovesNothing() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("bank.edb"));
        reloadCategories(shared().currentUser);
        QVERIFY(recordStore().selectTable("bank"));
        // With no selected item, deleteCategory deletes nothing and leaves the current table open.
        mainControls().categoryList->clearSelection();
        deleteCategory();
        QVERIFY(s.exists("bank.edb"));
        // The current table is not closed in passing.
        QCOMPARE(recordStore().currentTable(), s.tablePath("bank.edb"));
        QCOMPARE(listItems(), QList<Text>{"bank"});
    }

    void deleteWithAnEmptyListRebuildsEmptySelectors() {
        Session s;
        QVERIFY(s.ready());
        shared().entryCache = {EntryRecord{"a", "b", "c", "1"}};
        // An empty list still rebuilds the selectors and clears the cached entries, with no
        // message and no log line.
        deleteCategory();
        QVERIFY(listItems().isEmpty());
        QVERIFY(boxItems().isEmpty());
        QVERIFY(shared().entryCache.empty());  // no category is selected: an empty list
        QVERIFY(s.messages.messages.isEmpty());
        QVERIFY(test::logMessages().isEmpty());
    }

    // The selectors move to their first item when a category is added or deleted: the list then
    // shows that category's rows, so modify and delete never look a row up in another table.
    void theRowsFollowTheSelectionAfterAnAddOrDelete_data() {
        QTest::addColumn<QList<Text>>("categories");  // each holds one entry, "<name>-entry"
        QTest::addColumn<Text>("shown");
        QTest::addColumn<Text>("added");  // "": the shown category is deleted
        QTest::addColumn<Text>("selected");
        // Adding "Zoo" while "Bank" is shown moves the selection to the first item, "Apple", and
        // shows Apple's rows.
        QTest::newRow("added") << QList<Text>{"Apple", "Bank"} << Text("Bank") << Text("Zoo") << Text("Apple");
        QTest::newRow("deleted") << QList<Text>{"Apple", "Bank"} << Text("Bank") << Text() << Text("Apple");
        QTest::newRow("the last one deleted") << QList<Text>{"Bank"} << Text("Bank") << Text() << Text();
    }
    void theRowsFollowTheSelectionAfterAnAddOrDelete() {
        QFETCH(QList<Text>, categories);
        QFETCH(Text, shown);
        QFETCH(Text, added);
        QFETCH(Text, selected);
        Session s;
        QVERIFY(s.ready());
        for (const Text& name : categories)
            QVERIFY(s.makeTable(name + ".edb"));
        reloadCategories(shared().currentUser);
        for (const Text& name : categories)
            QVERIFY(Session::store(name, {name + "-entry", "pw", "note", "1"}));
        const int shownRow = static_cast<int>(categories.indexOf(shown));
        selectSilently(mainControls().categoryList, shownRow);
        selectSilently(mainControls().categoryBox, shownRow);
        // Shows Bank's rows and picks the first one, so the entry boxes hold data that the add or
        // delete must clear.
        reloadEntries(shown, false);
        test::pickRow(0);
        QCOMPARE(textOf(mainControls().entryAccountBox), shown + "-entry");

        if (added.isEmpty()) {
            deleteCategory();
        } else {
            s.messages.scriptInputs({added});
            addCategory();
        }

        QCOMPARE(selectedCategoryText(), selected);
        QList<Text> accounts;
        for (const EntryRecord& e : shared().entryCache)
            accounts.append(e.account);
        QCOMPARE(accounts, selected.isEmpty() ? QList<Text>() : QList<Text>{selected + "-entry"});
        QCOMPARE(qsizetype(mainControls().entryModel->rowCount()), accounts.size());
        // No row is selected afterwards, and all three entry boxes are empty.
        QCOMPARE(selectedEntryRow(), -1);
        const MainControls& c = mainControls();
        for (const Text& box : {textOf(c.entryAccountBox), textOf(c.entryPasswordBox), textOf(c.entryNoteBox)})
            QCOMPARE(box, Text());
        QVERIFY(s.messages.messages.isEmpty());
        QVERIFY(test::logMessages().isEmpty());
    }

    // Nobody signed in: "删除分类" says so and does nothing else; the program directory, which
    // the empty name once stood for, keeps its table files.
    void deleteCategoryNeedsASignedInUser() {
        Session s;
        QVERIFY(s.ready());
        QVERIFY(s.makeTable("bank.edb"));
        reloadCategories(shared().currentUser);
        // Table files placed directly in the program directory must survive a delete with nobody
        // signed in.
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("x.edb"), "stray"));
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("x.edt"), "stray"));
        shared().entryCache = {EntryRecord{"a", "b", "c", "1"}};
        shared().currentUser.userName.clear();

        deleteCategory();
        // A second call shows that the refusal repeats unchanged and that the first call altered
        // nothing.
        deleteCategory();

        QCOMPARE(s.messages.messages, (QList<Text>{"请先登录账号！"_t, "请先登录账号！"_t}));
        QCOMPARE(listItems(), QList<Text>{"bank"});
        QCOMPARE(boxItems(), QList<Text>{"bank"});
        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(shared().entryCache.size(), size_t(1));
        QVERIFY(s.exists("bank.edb"));
        QVERIFY(fileExists(s.dir.file("x.edb")));
        QVERIFY(fileExists(s.dir.file("x.edt")));
        QVERIFY(test::logMessages().isEmpty());
    }

    // A name that names no folder of its own (nobody, or one an older registry may hold) lists
    // nothing and makes no table: its path would be the program directory or lie outside it.
    void aNameWithoutAFolderOfItsOwnReachesNoFiles_data() {
        QTest::addColumn<Text>("userName");
        QTest::newRow("nobody") << Text();
        // ".", ".." and "alice/.." each resolve to the program directory or above it, not to a
        // folder of the user's own.
        QTest::newRow("dot") << Text(".");
        QTest::newRow("dot dot") << Text("..");
        QTest::newRow("a path") << Text("alice/..");
    }
    void aNameWithoutAFolderOfItsOwnReachesNoFiles() {
        QFETCH(Text, userName);
        Session s;
        QVERIFY(s.ready());
        // A table in the program directory that no such name may list or open.
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("x.edb"), "stray"));
        shared().currentUser.userName = userName;
        mainControls().categoryList->addItem(QStringLiteral("stale"));

        reloadCategories(shared().currentUser);

        QVERIFY(listItems().isEmpty());
        QVERIFY(boxItems().isEmpty());
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(!recordStore().isTableOpen(s.dir.file("x.edb")));
        if (userName.isEmpty())
            return;  // addCategory asks nobody for a name
        s.messages.scriptInputs({Text("mail")});
        addCategory();
        // These names do get past the sign-in check but are refused as a path. That produces one
        // log line and no prompt, and no file is made in the program directory or under alice.
        QCOMPARE(test::logMessages(), QList<Text>{"无效的路径"_t});
        QVERIFY(s.messages.prompts.isEmpty());
        QVERIFY(!fileExists(s.dir.file("mail.edb")));
        QVERIFY(!fileExists(s.dir.file("alice/mail.edb")));
        QVERIFY(fileExists(s.dir.file("x.edb")));
    }
};

// The widget-based selectors need a full QApplication, which this macro builds when widgets are
// linked.
QTEST_MAIN(CategoriesTest)
#include "test_categories.moc"
