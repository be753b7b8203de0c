// Finding entries across categories by characters, pinyin and initials; the index following
// every change and wiped at sign-out; going to a found entry.
#include "SignedInSession.h"

#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "handlers/FindEntries.h"
#include "handlers/PinyinReadings.h"
#include "handlers/SignIn.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"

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

struct Session : test::SignedInSession {
    ~Session() { wipeSearchIndex(); }
};

}  // namespace

class FindEntriesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        QVERIFY(PinyinReadings::available());
    }

    void readingsComeWithoutTones_data() {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QStringList>("forms");
        QTest::newRow("tone mark") << u("zhòng") << QStringList{u("zhong")};
        QTest::newRow("no tone") << u("de") << QStringList{u("de")};
        QTest::newRow("ü as u and v") << u("lǜ") << QStringList{u("lu"), u("lv")};
        QTest::newRow("ü after n") << u("nǚ") << QStringList{u("nu"), u("nv")};
        QTest::newRow("no letters") << u("·") << QStringList{};
    }
    void readingsComeWithoutTones() {
        QFETCH(QString, reading);
        QFETCH(QStringList, forms);
        QStringList got;
        for (const std::string& form : PinyinReadings::tonelessForms(reading))
            got << QString::fromStdString(form);
        QCOMPARE(got, forms);
    }

    // The readings ICU gives, the everyday one first; a heteronym has every reading ICU's rule
    // sources hold for it.
    void readingsOfCharactersComeFromIcu_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QStringList>("readings");
        QTest::newRow("one reading") << u("支") << QStringList{u("zhi")};
        QTest::newRow("重: everyday and in context") << u("重") << QStringList{u("zhong"), u("chong")};
        QTest::newRow("单: everyday and as a surname") << u("单") << QStringList{u("dan"), u("shan")};
        QTest::newRow("绿: ü") << u("绿") << QStringList{u("lu"), u("lv")};
        QTest::newRow("Latin letter") << u("a") << QStringList{};
        QTest::newRow("full-width punctuation") << u("，") << QStringList{};
    }
    void readingsOfCharactersComeFromIcu() {
        QFETCH(QString, character);
        QFETCH(QStringList, readings);
        PinyinReadings cache;
        const int slot = cache.slotOf(character.toUcs4().first());
        QStringList got;
        if (slot >= 0) {
            QCOMPARE(static_cast<uint>(cache.characterOf(slot)), character.toUcs4().first());
            for (const std::uint16_t s : cache.syllablesOf(slot))
                got << QString::fromStdString(cache.syllable(s));
        }
        QCOMPARE(got, readings);
        // Asked again, the same slot from the cache.
        QCOMPARE(cache.slotOf(character.toUcs4().first()), slot);
    }

    void queriesMatchByCharactersPinyinAndInitials_data() {
        QTest::addColumn<Text>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        const Text zfb = "支付宝"_t;
        QTest::newRow("characters") << zfb << u("支付宝") << true;
        QTest::newRow("part of the characters") << zfb << u("付宝") << true;
        QTest::newRow("full pinyin") << zfb << u("zhifubao") << true;
        QTest::newRow("pinyin with blanks") << zfb << u("zhi fu bao") << true;
        QTest::newRow("pinyin in capitals") << zfb << u("ZhiFuBao") << true;
        QTest::newRow("initials") << zfb << u("zfb") << true;
        QTest::newRow("initials in capitals") << zfb << u("ZFB") << true;
        QTest::newRow("pinyin and initials mixed") << zfb << u("zhifb") << true;
        QTest::newRow("typing: ends inside a reading") << zfb << u("zhifuba") << true;
        QTest::newRow("typing: first letters") << zfb << u("zhif") << true;
        QTest::newRow("characters then pinyin") << zfb << u("支付bao") << true;
        QTest::newRow("pinyin then characters") << zfb << u("zhi付宝") << true;
        QTest::newRow("middle of the text") << zfb << u("fubao") << true;
        QTest::newRow("two-letter initial is no initial") << zfb << u("zhfb") << false;
        QTest::newRow("more than the text") << zfb << u("zhifubaox") << false;
        QTest::newRow("another word") << zfb << u("weixin") << false;
        QTest::newRow("a letter inside a reading") << zfb << u("hifubao") << false;
        QTest::newRow("heteronym, everyday reading") << "重要"_t << u("zhongyao") << true;
        QTest::newRow("heteronym, other reading") << "重要"_t << u("chongyao") << true;
        QTest::newRow("heteronym, other initial") << "重庆银行"_t << u("cqyx") << true;
        QTest::newRow("heteronym, surname reading") << "单位邮箱"_t << u("shanwei") << true;
        QTest::newRow("ü typed as v") << "绿色"_t << u("lvse") << true;
        QTest::newRow("ü typed as u") << "绿色"_t << u("luse") << true;
        QTest::newRow("mixed text, initials") << "QQ邮箱"_t << u("qqyx") << true;
        QTest::newRow("mixed text, pinyin") << "QQ邮箱"_t << u("qqyouxiang") << true;
        QTest::newRow("mixed text, Latin and characters") << "QQ邮箱"_t << u("qq邮箱") << true;
        QTest::newRow("mixed text, across the border") << "我的GitHub账号"_t << u("degithubzh") << true;
        QTest::newRow("Latin, any case") << Text("GitHub") << u("gitHUB") << true;
        QTest::newRow("Latin letters are not initials") << Text("GitHub") << u("gh") << false;
        QTest::newRow("blanks count nowhere") << Text("Bank of China") << u("bankof") << true;
        QTest::newRow("a character is not its reading") << Text("zhi") << u("支") << false;
        QTest::newRow("digits and signs") << Text("me@163.com") << u("@163.") << true;
        QTest::newRow("only blanks find nothing") << Text("a b") << u("  ") << false;
        QTest::newRow("a query longer than a machine word")
            << Text(80, 'a') + "支付宝"_t << QString(70, QLatin1Char('a')) + u("zfb") << true;
        QTest::newRow("a long query that misses") << Text(80, 'a') << QString(70, QLatin1Char('a')) + u("zfb")
                                                  << false;
    }
    void queriesMatchByCharactersPinyinAndInitials() {
        QFETCH(Text, text);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        Session s;
        QVERIFY(s.addCategories({"web"}));
        // Once as the account, once as the note of another entry.
        QVERIFY(Session::store("web", {text, "pw", "", "1"}));
        QVERIFY(Session::store("web", {"other", "pw", text, "2"}));
        searchIndexChanged("web");
        const QList<QList<Text>> expected =
            matches ? QList<QList<Text>>{{"web", text}, {"web", "other"}} : QList<QList<Text>>{};
        QCOMPARE(found(query), expected);
    }

    void passwordsAndIdsAreNeverSearched() {
        Session s;
        QVERIFY(s.addCategories({"web"}));
        QVERIFY(Session::store("web", {"account", "zhifubao", "note", "1700000000007"}));
        searchIndexChanged("web");
        QCOMPARE(found(u("zhifubao")), QList<QList<Text>>{});
        QCOMPARE(found(u("1700000000007")), QList<QList<Text>>{});
        QCOMPARE(found(u("account")), (QList<QList<Text>>{{"web", "account"}}));
    }

    void resultsFollowTheCategoryListAndStorageOrder() {
        Session s;
        QVERIFY(s.addCategories({"bank", "mail", "shop"}));
        QVERIFY(Session::store("shop", {"淘宝"_t, "p", "", "1"}));
        QVERIFY(Session::store("bank", {"招商银行"_t, "p", "", "2"}));
        QVERIFY(Session::store("bank", {"工商银行"_t, "p", "", "3"}));
        QVERIFY(Session::store("mail", {"me", "p", "银行通知"_t, "4"}));
        searchIndexChanged("");
        QCOMPARE(found(u("银行")),
                 (QList<QList<Text>>{{"bank", "招商银行"_t}, {"bank", "工商银行"_t}, {"mail", "me"}}));
        QCOMPARE(found(u("tb")), (QList<QList<Text>>{{"shop", "淘宝"_t}}));
    }

    // Every change reaches the next search: add, modify, delete, a new and a deleted category.
    void theIndexFollowsEveryChange() {
        Session s;
        QVERIFY(s.addCategories({"bank", "mail"}));
        reloadCategories(shared().currentUser);
        rebuildSearchIndex();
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
        QVERIFY(Session::store("shop", {"淘宝"_t, "p", "", "1"}));
        searchIndexChanged("shop");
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
        Session s;
        QVERIFY(s.addCategories({"web"}));
        QVERIFY(Session::store("web", {"支付宝"_t, "p", "", "1"}));
        reloadCategories(shared().currentUser);
        rebuildSearchIndex();
        QCOMPARE(searchIndex().entryCount(), 1);
        const std::vector<FoundEntry> before = findEntries(u("zfb"));
        QCOMPARE(before.size(), size_t(1));
        int wiped = 0;
        const QMetaObject::Connection watch =
            QObject::connect(&searchIndexEvents(), &SearchIndexEvents::wiped, [&] { ++wiped; });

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
        Session s;
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(Session::store("bank", {"招商银行"_t, "p1", "", "1"}));
        QVERIFY(Session::store("mail", {"163邮箱"_t, "p2", "first", "2"}));
        QVERIFY(Session::store("mail", {"QQ邮箱"_t, "p3", "second", "3"}));
        QVERIFY(Session::store("mail", {"Gmail", "p4", "third", "4"}));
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
        Session s;
        QVERIFY(s.addCategories({"mail"}));
        QVERIFY(Session::store("mail", {"a", "p", "", "1"}));
        QVERIFY(Session::store("mail", {"b", "p", "", "2"}));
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
        Session s;
        QVERIFY(s.addCategories({"bank", "mail"}));
        QVERIFY(Session::store("bank", {"a", "p", "n", "1"}));
        QVERIFY(Session::store("bank", {"b", "p", "n", "2"}));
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
