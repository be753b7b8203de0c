// Finding entries across the signed-in user's categories in the category list's order; the index
// following every change and wiped at sign-out; going to a found entry. How queries match is
// tested with the index itself (tests/search).
#include "SignedInSession.h"

#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "handlers/FindEntries.h"
#include "handlers/SignIn.h"
#include "search/PinyinReadings.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "vault/Session.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <sodium.h>

#include <algorithm>
#include <string>

using namespace norvik;

namespace {

// The (category, account) of everything a query finds, in the order found.
QList<QList<Text>> found(const QString& query) {
    QList<QList<Text>> rows;
    for (const FoundEntry& e : findEntries(query))
        rows.append({searchIndex().categoryName(e), searchIndex().account(e)});
    return rows;
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void fillBoxes(const Text& account, const Text& password, const Text& note) {
    const MainControls& c = mainControls();
    setTextOf(c.entryAccountBox, account);
    setTextOf(c.entryPasswordBox, password);
    setTextOf(c.entryNoteBox, note);
}

// Chooses a category in the category list as the user does.
void chooseCategory(int row) {
    selectSilently(mainControls().categoryList, row);
    chooseCategoryFromList();
}

struct SignedIn : test::SignedInSession {
    ~SignedIn() { searchIndex().wipe(); }
};

Session& session() {
    return Session::instance();
}

}  // namespace

class FindEntriesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        QVERIFY(PinyinReadings::available());
    }

    void resultsFollowTheCategoryListAndStorageOrder() {
        SignedIn s;
        QVERIFY(s.addCategories({"bank", "mail", "shop"}));
        QVERIFY(SignedIn::store("shop", {"淘宝"_t, "p", "", "1"}));
        QVERIFY(SignedIn::store("bank", {"招商银行"_t, "p", "", "2"}));
        QVERIFY(SignedIn::store("bank", {"工商银行"_t, "p", "", "3"}));
        QVERIFY(SignedIn::store("mail", {"me", "p", "银行通知"_t, "4"}));
        session().noteEntriesChanged("");
        QCOMPARE(found(u("银行")),
                 (QList<QList<Text>>{{"bank", "招商银行"_t}, {"bank", "工商银行"_t}, {"mail", "me"}}));
        QCOMPARE(found(u("tb")), (QList<QList<Text>>{{"shop", "淘宝"_t}}));
    }

    // Every change reaches the next search: add, modify, delete, a new and a deleted category.
    void theIndexFollowsEveryChange() {
        SignedIn s;
        QVERIFY(s.addCategories({"bank", "mail"}));
        reloadCategories(shared().currentUser);
        searchIndex().buildFor(s.userName);  // as at sign-in
        QCOMPARE(found(u("zfb")), QList<QList<Text>>{});

        // add, to the category box's table
        selectSilently(mainControls().categoryBox, 1);
        fillBoxes("支付宝"_t, "pw", "");
        addEntry();
        QCOMPARE(found(u("zfb")), (QList<QList<Text>>{{"mail", "支付宝"_t}}));

        // modify
        chooseCategory(1);
        test::pickRow(0);
        fillBoxes("微信"_t, "pw", "旧的支付宝"_t);
        modifyEntry();
        QCOMPARE(found(u("weixin")), (QList<QList<Text>>{{"mail", "微信"_t}}));
        QCOMPARE(found(u("zfb")), (QList<QList<Text>>{{"mail", "微信"_t}}));  // now in the note
        test::pickRow(0);
        fillBoxes("微信"_t, "pw", "");
        modifyEntry();
        QCOMPARE(found(u("zfb")), QList<QList<Text>>{});

        // delete
        test::pickRow(0);
        deleteEntry();
        QCOMPARE(found(u("wx")), QList<QList<Text>>{});

        // a new category with entries, then the category deleted
        QVERIFY(s.addCategories({"shop"}));
        QVERIFY(SignedIn::store("shop", {"淘宝"_t, "p", "", "1"}));
        session().noteEntriesChanged("shop");
        QCOMPARE(found(u("taobao")), (QList<QList<Text>>{{"shop", "淘宝"_t}}));
        chooseCategory(2);
        QCOMPARE(selectedCategoryText(), Text("shop"));
        deleteCategory();
        QCOMPARE(found(u("taobao")), QList<QList<Text>>{});

        // a category deleted and made again under the same name starts empty
        QVERIFY(s.addCategories({"shop"}));
        QCOMPARE(found(u("taobao")), QList<QList<Text>>{});
    }

    void signOutWipesTheIndex() {
        SignedIn s;
        QVERIFY(s.addCategories({"web"}));
        QVERIFY(SignedIn::store("web", {"支付宝"_t, "p", "", "1"}));
        reloadCategories(shared().currentUser);
        searchIndex().buildFor(s.userName);  // as at sign-in
        QCOMPARE(searchIndex().entryCount(), 1);
        const std::vector<FoundEntry> before = findEntries(u("zfb"));
        QCOMPARE(before.size(), size_t(1));
        int wiped = 0;
        const QMetaObject::Connection watch = QObject::connect(&session(), &Session::signingOut, [&] { ++wiped; });

        signOut();

        QCOMPARE(wiped, 1);
        QVERIFY(!searchIndex().isBuilt());
        QCOMPARE(searchIndex().entryCount(), 0);
        QVERIFY(!searchIndex().isValid(before.front()));
        QCOMPARE(searchIndex().account(before.front()), Text());
        QVERIFY(findEntries(u("zfb")).empty());
        QVERIFY(!searchIndex().isBuilt());  // nobody signed in: nothing is read
        QVERIFY(!goToFoundEntry(before.front()));
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QObject::disconnect(watch);
    }

    // Going to an entry in another category, then deleting it, deletes exactly that entry.
    void goingToAnEntryThenDeletingIt() {
        SignedIn s;
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(SignedIn::store("bank", {"招商银行"_t, "p1", "", "1"}));
        QVERIFY(SignedIn::store("mail", {"163邮箱"_t, "p2", "first", "2"}));
        QVERIFY(SignedIn::store("mail", {"QQ邮箱"_t, "p3", "second", "3"}));
        QVERIFY(SignedIn::store("mail", {"Gmail", "p4", "third", "4"}));
        reloadCategories(shared().currentUser);
        reloadEntries(selectedCategoryText(), false);
        QCOMPARE(selectedCategoryText(), Text("bank"));

        const std::vector<FoundEntry> hits = findEntries(u("qqyx"));
        QCOMPARE(hits.size(), size_t(1));
        QVERIFY(goToFoundEntry(hits.front()));

        const MainControls& c = mainControls();
        QCOMPARE(selectedCategoryText(), Text("mail"));
        QCOMPARE(c.categoryBox->currentIndex(), 1);
        QCOMPARE(selectedEntryRow(), 1);
        QCOMPARE(c.entryList->currentIndex().row(), 1);
        QCOMPARE(textOf(c.entryAccountBox), "QQ邮箱"_t);
        QCOMPARE(textOf(c.entryPasswordBox), Text("p3"));
        QCOMPARE(textOf(c.entryNoteBox), Text("second"));

        deleteEntry();

        QVERIFY(recordStore().selectTable("mail"));
        QCOMPARE(recordStore().recordCount(), 2);
        QVERIFY(recordStore().selectTable("bank"));
        QCOMPARE(recordStore().recordCount(), 1);
        QVERIFY(findEntries(u("qqyx")).empty());
        QCOMPARE(found(u("163")), (QList<QList<Text>>{{"mail", "163邮箱"_t}}));
        // The old hit no longer names an entry.
        QVERIFY(!goToFoundEntry(hits.front()));
    }

    // A found entry whose table changed since the search is shown by its ID; one that is gone
    // is not shown at all.
    void goingToAnEntryChecksItsId() {
        SignedIn s;
        QVERIFY(s.addCategories({"mail"}));
        QVERIFY(SignedIn::store("mail", {"a", "p", "", "1"}));
        QVERIFY(SignedIn::store("mail", {"b", "p", "", "2"}));
        const std::vector<FoundEntry> hits = findEntries(u("b"));
        QCOMPARE(hits.size(), size_t(1));
        // Changed behind the index's back: the entry moved up one place.
        QVERIFY(recordStore().selectTable("mail"));
        QVERIFY(recordStore().firstRecord());
        QVERIFY(recordStore().markAndPurge([] { return recordStore().readField("ID") == "1"; }));
        QVERIFY(goToFoundEntry(hits.front()));
        QCOMPARE(selectedEntryRow(), 0);
        QCOMPARE(textOf(mainControls().entryAccountBox), Text("b"));
    }

    void readingAllRecordsLeavesTheStoreAsItWas() {
        SignedIn s;
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(SignedIn::store("bank", {"a", "p", "n", "1"}));
        QVERIFY(SignedIn::store("bank", {"b", "p", "n", "2"}));
        QVERIFY(recordStore().selectTable("bank"));
        QVERIFY(recordStore().firstRecord());
        QVERIFY(recordStore().nextRecord());
        QVERIFY(!recordStore().selectTable("nothing"));
        QList<QList<Text>> read;
        QVERIFY(recordStore().readAllRecords("BANK", {"ID", "账号"_t, "missing"},
                                             [&](int position, const std::vector<Text>& values) {
                                                 read.append({Text::number(position), values[0], values[1], values[2]});
                                             }));
        QCOMPARE(read, (QList<QList<Text>>{{"0", "1", "a", ""}, {"1", "2", "b", ""}}));
        QVERIFY(!recordStore().readAllRecords("nothing", {"ID"}, [](int, const std::vector<Text>&) {}));
        QCOMPARE(recordStore().currentTable(), s.tablePath("bank.edb"));
        QCOMPARE(recordStore().currentPosition(), 1);
    }
};

QTEST_MAIN(FindEntriesTest)
#include "test_find_entries.moc"
