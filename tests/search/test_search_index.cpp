// The find index without a window: pinyin readings from ICU, queries by characters, pinyin and
// initials, the user's categories read from their folder, and the index following what it is
// told (built for a user, entries or categories changed, wiped).
#include "StoreRecords.h"
#include "TempProgramDir.h"

#include "platform/FileSystem.h"
#include "search/PinyinReadings.h"
#include "search/SearchIndex.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"

#include <QTest>
#include <sodium.h>

#include <string>

using namespace norvik;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A user's folder with category tables open in a store of its own, and an index over that store.
struct Vault {
    test::TempProgramDir dir;
    RecordStore store;
    SearchIndex index{store};

    Vault() { store.setVaultKey(test::keyFilledWith(7)); }

    // Makes and opens a category table in the user's folder.
    static bool addCategory(RecordStore& store, const Text& user, const Text& name) {
        const Text path = userDirectoryOf(user) + name;
        return makeDirectory(userFolderPath(user)) && store.createTable(path, categoryFields(), user) &&
               store.openTable(path, name, user);
    }
    bool addCategory(const Text& name, const Text& user = "alice") { return addCategory(store, user, name); }
    bool add(const Text& category, const QList<Text>& values) {
        return store.selectTable(category) && store.addRecord(values);
    }
    // The (category, account) of everything a query finds, in the order found.
    QList<QList<Text>> found(const QString& query) {
        QList<QList<Text>> rows;
        for (const SearchIndex::Hit& hit : index.find(query))
            rows.append({index.categoryName(hit), index.account(hit)});
        return rows;
    }
};

}  // namespace

class SearchIndexTest : public QObject {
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
        QTest::newRow("a long query that misses") << Text(80, 'a') << QString(70, QLatin1Char('a')) + u("zfb") << false;
    }
    void queriesMatchByCharactersPinyinAndInitials() {
        QFETCH(Text, text);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        Vault v;
        QVERIFY(v.addCategory("web"));
        // Once as the account, once as the note of another entry.
        QVERIFY(v.add("web", {text, "pw", "", "1"}));
        QVERIFY(v.add("web", {"other", "pw", text, "2"}));
        v.index.buildFor("alice");
        const QList<QList<Text>> expected =
            matches ? QList<QList<Text>>{{"web", text}, {"web", "other"}} : QList<QList<Text>>{};
        QCOMPARE(v.found(query), expected);
    }

    void passwordsAndIdsAreNeverSearched() {
        Vault v;
        QVERIFY(v.addCategory("web"));
        QVERIFY(v.add("web", {"account", "zhifubao", "note", "1700000000007"}));
        v.index.buildFor("alice");
        QCOMPARE(v.found(u("zhifubao")), QList<QList<Text>>{});
        QCOMPARE(v.found(u("1700000000007")), QList<QList<Text>>{});
        QCOMPARE(v.found(u("account")), (QList<QList<Text>>{{"web", "account"}}));
    }

    // The categories are the user's table files, in the category list's order (by name, letter
    // case aside), whatever order they were made in; another user's tables stay out, and a
    // table that is not open is read once it is.
    void categoriesComeFromTheUsersFolder() {
        Vault v;
        QVERIFY(v.addCategory("shop"));
        QVERIFY(v.addCategory("Mail"));
        QVERIFY(v.addCategory("bank"));
        QVERIFY(v.addCategory("bobs", "bob"));
        for (const Text& category : QList<Text>{"shop", "Mail", "bank", "bobs"})
            QVERIFY(v.add(category, {category + " 银行"_t, "p", "", category}));
        v.store.closeTable(userDirectoryOf("alice") + "shop.edb");
        v.index.buildFor("alice");
        QCOMPARE(v.found(u("银行")), (QList<QList<Text>>{{"bank", "bank 银行"_t}, {"Mail", "Mail 银行"_t}}));

        QVERIFY(v.store.openTable(userDirectoryOf("alice") + "shop", "shop", "alice"));
        QCOMPARE(v.found(u("银行")),
                 (QList<QList<Text>>{{"bank", "bank 银行"_t}, {"Mail", "Mail 银行"_t}, {"shop", "shop 银行"_t}}));
    }

    // Entries are read anew when the index is told their category changed (by any letter case),
    // at the next search; categories made or removed are read at once.
    void theIndexReadsWhatItIsTold() {
        Vault v;
        QVERIFY(v.addCategory("web"));
        QVERIFY(v.add("web", {"支付宝"_t, "p", "", "1"}));
        v.index.buildFor("alice");
        QCOMPARE(v.index.entryCount(), 1);
        const std::vector<SearchIndex::Hit> before = v.index.find(u("zfb"));
        QCOMPARE(before.size(), size_t(1));

        QVERIFY(v.add("web", {"微信"_t, "p", "", "2"}));
        QCOMPARE(v.found(u("wx")), QList<QList<Text>>{});  // not told yet
        v.index.markStale("WEB");
        QCOMPARE(v.index.entryCount(), 1);  // read at the search, not before
        QCOMPARE(v.found(u("wx")), (QList<QList<Text>>{{"web", "微信"_t}}));
        QVERIFY(!v.index.isValid(before.front()));

        QVERIFY(v.addCategory("mail"));
        QVERIFY(v.add("mail", {"QQ邮箱"_t, "p", "", "3"}));
        v.index.syncCategories("mail");
        QCOMPARE(v.index.entryCount(), 3);
        QCOMPARE(v.found(u("qqyx")), (QList<QList<Text>>{{"mail", "QQ邮箱"_t}}));

        const std::vector<SearchIndex::Hit> mail = v.index.find(u("qqyx"));
        const Text stem = userDirectoryOf("alice") + "mail";
        v.store.closeTable(stem + ".edb");
        QVERIFY(deleteFile(stem + ".edb"));
        QVERIFY(deleteFile(stem + ".edt"));
        v.index.syncCategories("mail");
        QCOMPARE(v.index.entryCount(), 2);
        QVERIFY(!v.index.isValid(mail.front()));
        QCOMPARE(v.found(u("qqyx")), QList<QList<Text>>{});
    }

    // Built for another user, the index holds nothing of the first; wiped, it holds nothing at
    // all and reads nothing until it is built again.
    void anotherUserOrAWipeLeavesNothingBehind() {
        Vault v;
        QVERIFY(v.addCategory("web"));
        QVERIFY(v.add("web", {"支付宝"_t, "p", "", "1"}));
        QVERIFY(v.addCategory("bobs", "bob"));
        QVERIFY(v.add("bobs", {"微信"_t, "p", "", "2"}));
        v.index.buildFor("alice");
        const std::vector<SearchIndex::Hit> alices = v.index.find(u("zfb"));
        QCOMPARE(alices.size(), size_t(1));

        v.index.buildFor("bob");
        QCOMPARE(v.index.userName(), Text("bob"));
        QVERIFY(!v.index.isValid(alices.front()));
        QCOMPARE(v.index.account(alices.front()), Text());
        QCOMPARE(v.found(u("zfb")), QList<QList<Text>>{});
        QCOMPARE(v.found(u("wx")), (QList<QList<Text>>{{"bobs", "微信"_t}}));

        v.index.wipe();
        QCOMPARE(v.index.userName(), Text());
        QVERIFY(!v.index.isBuilt());
        QCOMPARE(v.index.entryCount(), 0);
        QVERIFY(v.index.find(u("wx")).empty());
        v.index.markStale(Text());
        v.index.syncCategories(Text());
        QVERIFY(!v.index.isBuilt());  // nobody's index: nothing is read
    }
};

QTEST_GUILESS_MAIN(SearchIndexTest)
#include "test_search_index.moc"
