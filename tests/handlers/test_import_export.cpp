#include "SignedInSession.h"
#include "StoreRecords.h"
// CSV import and export: reading each format and encoding, the refusals, the mapping of groups
// to category names, the writer's bytes, and the two menu handlers on the real MainWindow with
// scripted dialogs: per-category transactions, duplicates, the password asked again, the
// owner-only file and the round trip into another user.
#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "transfer/CsvFile.h"
#include "vault/EntryIds.h"
#include "handlers/ImportExport.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QTest>
#include <sodium.h>
#include <sqlite3.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace norvik;

Q_DECLARE_METATYPE(std::optional<norvik::Text>)

namespace {

using Rows = QList<QList<Text>>;

const Text kPassword = "alice-Pw-1";

QString fixture(const char* name) {
    return QFINDTESTDATA(QStringLiteral("../transfer/fixtures/") + QLatin1String(name));
}

Rows rowsOf(const CsvEntries& entries) {
    Rows rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CsvEntry e = entries.at(i);
        rows.append({e.category, e.account, e.password, e.note});
    }
    return rows;
}

// Account, password and note of every record of a category's table (IDs left out).
Rows entriesOf(const Text& category) {
    if (!recordStore().selectTable(category))
        return {{"no table"}};
    Rows rows = test::currentRecords(recordStore());
    for (QList<Text>& row : rows)
        row.removeLast();
    return rows;
}

QList<Text> idsOf(const Text& category) {
    QList<Text> ids;
    if (recordStore().selectTable(category))
        for (const QList<Text>& row : test::currentRecords(recordStore()))
            ids.append(row.last());
    return ids;
}

QStringList listed() {
    QStringList names;
    const QListWidget* list = mainControls().categoryList;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// The user's password sealed as sign-in keeps it (cheap parameters: the check, not its cost,
// is under test).
void sealPassword(const Text& userName, const Text& password) {
    const VaultKey key = VaultKey::generate();
    shared().currentUser.storedCredential = sealVaultKey(password, userName, key);
    QVERIFY(!shared().currentUser.storedCredential.isEmpty());
}

// Another program holding a table: an exclusive SQLite lock on its record file.
class TableLock {
public:
    explicit TableLock(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &db_) == SQLITE_OK)
            ok_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                               nullptr) == SQLITE_OK;
    }
    ~TableLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool ok() const { return ok_; }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// Chooses an item of the category list's popup menu "yj", as the user does.
void choose(const char* item) {
    const auto* menu = mainControls().window->findChild<QMenu*>(QStringLiteral("yj"));
    QVERIFY(menu);
    for (QAction* action : menu->actions()) {
        if (action->text() == QString::fromUtf8(item)) {
            action->trigger();
            return;
        }
    }
    QFAIL(item);
}

Text readAll(const QString& path) {
    return test::readFileBytes(path);
}

}  // namespace

class ImportExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        // Cheap sealing: the check, not its cost, is under test.
        setPwhashParamsForTest(PwhashParams{1, 8192});
    }

    void signedOutAnswersOnlyThePrompt_data() {
        QTest::addColumn<bool>("exporting");
        QTest::newRow("导入…") << false;
        QTest::newRow("导出…") << true;
    }
    void signedOutAnswersOnlyThePrompt() {
        QFETCH(bool, exporting);
        test::SignedInSession s;
        shared().currentUser.userName.clear();
        s.messages.passwordAnswers = {kPassword};
        s.messages.yesNoAnswers = {true};
        s.messages.openFileAnswers = {fixture("chrome.csv")};
        s.messages.saveFileAnswers = {s.dir.nativeFile("out.csv")};
        exporting ? exportEntries() : importEntries();
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QVERIFY(s.messages.passwordPrompts.isEmpty());
        QVERIFY(s.messages.questions.isEmpty());
        QVERIFY(s.messages.fileDialogs.isEmpty());
        QVERIFY(test::logMessages().isEmpty());
        QVERIFY(!QFile::exists(s.dir.nativeFile("out.csv")));
    }

    // Each format through the menu handler: categories made or reused, one log line each and a
    // total, and the list shows the category that was selected before.
    void importsEachFormatFromTheWindow_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QList<Text>>("log");
        const auto u = [](const char* s) { return QString::fromUtf8(s); };
        QTest::newRow("KeePassXC") << fixture("keepassxc.csv") << QStringList{u("Bank"), u("Root"), u("mail")}
                                   << QList<Text>{"导入 Root：1条"_t, "导入 Bank：1条"_t,
                                                  "导入完成：新增2条，跳过1条（没有账号和密码的1条）"_t};
        QTest::newRow("Bitwarden") << fixture("bitwarden.csv") << QStringList{u("Dev"), u("Social"), u("mail")}
                                   << QList<Text>{"导入 Social：1条"_t, "导入 Dev：1条"_t,
                                                  "导入完成：新增2条，跳过2条（不是登录项的2条）"_t};
        QTest::newRow("Chrome") << fixture("chrome.csv") << QStringList{u("mail"), u("导入")}
                                << QList<Text>{"导入 导入：2条"_t, "导入完成：新增2条，跳过0条"_t};
        QTest::newRow("Firefox") << fixture("firefox.csv") << QStringList{u("mail"), u("导入")}
                                 << QList<Text>{"导入 导入：1条"_t,
                                                "导入完成：新增1条，跳过1条（没有账号和密码的1条）"_t};
        QTest::newRow("GB18030") << fixture("keepassxc-gb18030.csv") << QStringList{u("mail"), u("银行")}
                                 << QList<Text>{"导入 银行：1条"_t, "导入完成：新增1条，跳过0条"_t};
        QTest::newRow("Norvik") << fixture("norvik-utf8-bom.csv") << QStringList{u("Bank"), u("mail"), u("工作")}
                                << QList<Text>{"导入 工作：1条"_t, "导入 Bank：1条"_t, "导入完成：新增2条，跳过0条"_t};
    }
    void importsEachFormatFromTheWindow() {
        QFETCH(QString, file);
        QFETCH(QStringList, categories);
        QFETCH(QList<Text>, log);
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail"}));
        QVERIFY(test::SignedInSession::store("mail", {"m", "p", "n", "1700000000000"}));
        s.messages.openFileAnswers = {file};
        choose("导入…");
        QCOMPARE(s.messages.fileDialogs, QList<Text>{"导入"_t});
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(test::logMessages(), log);
        QStringList names = listed();
        names.sort();
        QCOMPARE(names, categories);
        // The selection stays on mail, and the list shows mail's rows.
        QCOMPARE(selectedCategoryText(), Text("mail"));
        QCOMPARE(mainControls().categoryBox->currentText(), QStringLiteral("mail"));
        QCOMPARE(shared().entryCache.size(), size_t{1});
        // The entries went in as read.
        const CsvReadResult read = readPasswordCsv(readAll(file));
        Rows stored;
        for (const QString& name : categories)
            if (name != QStringLiteral("mail"))
                stored += entriesOf(fromQString(name));
        Rows expected;
        for (const QList<Text>& row : rowsOf(read.entries))
            expected.append(row.mid(1));
        std::sort(stored.begin(), stored.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(stored, expected);
    }

    // Rows equal to an entry of their category, or to an earlier row of the file, are skipped,
    // so a second import adds nothing; a group that differs only in letter case from an existing
    // category goes into it.
    void importingTwiceAddsNothing() {
        test::SignedInSession s;
        QVERIFY(s.addCategories({"bank"}));
        const Text existingId = "1700000000000";
        QVERIFY(test::SignedInSession::store(
            "bank", {"张三"_t, "密,码\"引号\""_t, "标题：网银\r\n网址：https://bank.example.cn"_t, existingId}));
        const QByteArray file = readAll(fixture("keepassxc.csv")) +
                                "\"Root\",\"Mail\",\"alice@example.org\",\"pw-1\",\"https://mail.example.org\","
                                "\"first line\nsecond line\",\"\",\"0\",\"\",\"\"\n";
        QVERIFY(importCsv(file));
        QCOMPARE(test::logMessages(), (QList<Text>{"导入 Root：1条"_t, "导入 bank：0条"_t,
                                                   "导入完成：新增1条，跳过3条（没有账号和密码的1条，重复的2条）"_t}));
        QVERIFY(importCsv(file));
        QCOMPARE(test::logMessages().mid(3),
                 (QList<Text>{"导入 Root：0条"_t, "导入 bank：0条"_t,
                              "导入完成：新增0条，跳过4条（没有账号和密码的1条，重复的3条）"_t}));
        QCOMPARE(entriesOf("Root").size(), 1);
        QCOMPARE(idsOf("bank"), QList<Text>{existingId});
        QVERIFY(!fileExists(s.tablePath("Bank.edb")));
    }

    // Many rows in one category get IDs of the usual 13-digit form, all different and different
    // from those the table holds.
    void importedEntriesGetDistinctIds() {
        test::SignedInSession s;
        QVERIFY(s.addCategories({"导入"_t}));
        QByteArray file = "url,username,password\n";
        for (int i = 0; i < 50; ++i)
            file += ",user" + QByteArray::number(i) + ",pw\n";
        const Text now = makeEntryId(0);
        QVERIFY(test::SignedInSession::store("导入"_t, {"x", "y", "", now}));
        QVERIFY(importCsv(file));
        const QList<Text> ids = idsOf("导入"_t);
        QCOMPARE(ids.size(), 51);
        QCOMPARE(QSet<Text>(ids.begin(), ids.end()).size(), 51);
        for (const Text& id : ids)
            QCOMPARE(id.size(), 13);
    }

    // The refusals through the window: a message, and nothing changes.
    void refusedFilesChangeNothing_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Text>("message");
        QTest::newRow("empty") << QByteArray("\xEF\xBB\xBF") << "文件是空的，没有导入任何数据。"_t;
        QTest::newRow("bad quoting") << QByteArray("url,username,password\n,a,p\n,\"b\"x,q\n")
                                     << "文件第3行的引号不成对或位置不对，没有导入任何数据。"_t;
        QTest::newRow("unknown header")
            << QByteArray("site,login,secret\n")
            << "无法识别文件的表头（第一行），没有导入任何数据。能导入的格式和它们的列：\n"_t + understoodColumns();
        QTest::newRow("encoding")
            << QByteArray("url,username,password\n,\x80,p\n")
            << "无法识别文件的编码，没有导入任何数据。请把文件存为 UTF-8 或 GB18030 编码后再导入。"_t;
        QTest::newRow("field over the limit")
            << QByteArray("url,username,password\n,a,p\n,b,") + QByteArray(kMaxCsvFieldBytes + 1, 'p') + "\n"
            << "文件第3行有一个字段超过 1 MB（一个字段的上限），没有导入任何数据。"_t;
        QByteArray rows = "url,username,password\n";
        for (qsizetype i = 0; i <= kMaxCsvRows; ++i)
            rows += ",a,\n";
        QTest::newRow("rows over the limit")
            << rows
            << "文件的记录超过 1000000 条（一次导入的上限），没有导入任何数据。请把它分成几个文件，分别导入。"_t;
    }
    void refusedFilesChangeNothing() {
        QFETCH(QByteArray, file);
        QFETCH(Text, message);
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail"}));
        const QString path = s.dir.nativeFile("in.csv");
        QVERIFY(test::writeFileBytes(path, file));
        s.messages.openFileAnswers = {path};
        importEntries();
        QCOMPARE(s.messages.messages, QList<Text>{message});
        QVERIFY(test::logMessages().isEmpty());
        QCOMPARE(QDir(s.dir.nativeFile("alice")).entryList(QDir::Files),
                 (QStringList{QStringLiteral("mail.edb"), QStringLiteral("mail.edt")}));
        QCOMPARE(entriesOf("mail"), Rows{});
    }

    // What is not a regular file is refused unread (a pipe with no writer would keep the window
    // waiting for ever, a device need never end), and so is a file over the size limit, by the
    // size it states (a sparse file: nothing of it is read).
    void importReadsOnlyRegularFilesWithinTheLimit_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Text>("message");
        const Text notAFile = "不是普通文件，没有导入任何数据："_t;
        QTest::newRow("pipe") << QStringLiteral("pipe") << notAFile;
        QTest::newRow("folder") << QStringLiteral("folder") << notAFile;
        QTest::newRow("device") << QStringLiteral("/dev/zero") << notAFile;
        QTest::newRow("over the size limit")
            << QStringLiteral("sparse") << "文件太大（超过 256 MB），不是密码导出文件，没有导入任何数据。"_t;
    }
    void importReadsOnlyRegularFilesWithinTheLimit() {
        QFETCH(QString, kind);
        QFETCH(Text, message);
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail"}));
        QString path = kind;
        if (kind == QStringLiteral("pipe")) {
            path = s.dir.nativeFile("in.csv");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QStringLiteral("folder")) {
            path = s.dir.nativeFile("in.csv");
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QStringLiteral("sparse")) {
            path = s.dir.nativeFile("in.csv");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kMaxCsvFileBytes + 1));
        }
        if (message.endsWith("："_t))
            message += fromQString(QDir::toNativeSeparators(path));
        s.messages.openFileAnswers = {path};
        importEntries();
        QCOMPARE(s.messages.messages, QList<Text>{message});
        QVERIFY(test::logMessages().isEmpty());
        QCOMPARE(listed(), QStringList{QStringLiteral("mail")});
    }

    void importOfAMissingFileIsRefused() {
        test::SignedInSession s;
        s.messages.openFileAnswers = {s.dir.nativeFile("missing.csv")};
        importEntries();
        QCOMPARE(
            s.messages.messages,
            QList<Text>{"无法读取文件："_t + fromQString(QDir::toNativeSeparators(s.dir.nativeFile("missing.csv")))});
        QVERIFY(listed().isEmpty());
    }

    // One category's transaction fails (another program holds its table): that category stays
    // exactly as it was, its failure is logged with the store's text, the others go in.
    void oneFailingCategoryLeavesOnlyItselfUnchanged() {
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail", "bank"}));
        QVERIFY(test::SignedInSession::store("bank", {"b1", "p1", "n1", "1700000000000"}));
        const Rows bankBefore = entriesOf("bank");
        const QByteArray file = "分类,账号,密码,备注\nmail,m1,p,\nbank,b2,p,\n新分类,n1,p,\nmail,m2,p,\n";
        const Text edb = readAll(s.dir.nativeFile("alice/bank.edb"));
        const Text edt = readAll(s.dir.nativeFile("alice/bank.edt"));
        {
            TableLock lock(s.dir.nativeFile("alice/bank.edb"));
            QVERIFY(lock.ok());
            QVERIFY(importCsv(file));
        }
        const QList<Text> log = test::logMessages();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], "导入 mail：2条"_t);
        QVERIFY2(log[1].startsWith("导入 bank：失败，"_t) && log[1].size() > "导入 bank：失败，"_t.size(),
                 log[1].constData());
        QCOMPARE(log[2], "导入 新分类：1条"_t);
        QCOMPARE(log[3], "导入完成：新增3条，跳过0条，未能写入1条"_t);
        QCOMPARE(readAll(s.dir.nativeFile("alice/bank.edb")), edb);
        QCOMPARE(readAll(s.dir.nativeFile("alice/bank.edt")), edt);
        QCOMPARE(entriesOf("bank"), bankBefore);
        QCOMPARE(entriesOf("mail"), (Rows{{"m1", "p", ""}, {"m2", "p", ""}}));
        // Once the table is free again, the same file brings in only what is missing.
        QVERIFY(importCsv(file));
        QCOMPARE(test::logMessages().mid(4), (QList<Text>{"导入 mail：0条"_t, "导入 bank：1条"_t, "导入 新分类：0条"_t,
                                                          "导入完成：新增1条，跳过3条（重复的3条）"_t}));
        QCOMPARE(entriesOf("bank"), (bankBefore + Rows{{"b2", "p", ""}}));
    }

    // A new category whose rows cannot be written is taken back: no files stay behind.
    void aNewCategoryThatFailsLeavesNoFiles() {
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail"}));
        // A folder where the new table's record file would go: the table cannot be made.
        QVERIFY(QDir().mkpath(s.dir.nativeFile("alice/新分类.edb"_t)));
        QVERIFY(importCsv("分类,账号,密码,备注\n新分类,n1,p,\nmail,m1,p,\n"));
        const QList<Text> log = test::logMessages();
        QVERIFY2(log.contains("导入 新分类：失败，无法建立分类"_t), log.join(" / ").constData());
        QCOMPARE(log.last(), "导入完成：新增1条，跳过0条，未能写入1条"_t);
        QVERIFY(!QFile::exists(s.dir.nativeFile("alice/新分类.edt"_t)));
        QCOMPARE(entriesOf("mail"), (Rows{{"m1", "p", ""}}));
    }

    // The password is asked again, masked; a wrong one, a cancelled box or a "否" writes nothing.
    void exportStopsWithoutTheRightPassword_data() {
        QTest::addColumn<QList<std::optional<Text>>>("passwords");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QList<Text>>("shown");
        QTest::addColumn<int>("questions");
        QTest::newRow("wrong password") << QList<std::optional<Text>>{Text("alice-pw-1")} << QList<bool>{true}
                                        << QList<Text>{"密码错误！"_t} << 0;
        QTest::newRow("empty password") << QList<std::optional<Text>>{Text()} << QList<bool>{true}
                                        << QList<Text>{"密码错误！"_t} << 0;
        QTest::newRow("cancelled") << QList<std::optional<Text>>{std::nullopt} << QList<bool>{true} << QList<Text>{}
                                   << 0;
        QTest::newRow("warning answered no")
            << QList<std::optional<Text>>{kPassword} << QList<bool>{false} << QList<Text>{} << 1;
    }
    void exportStopsWithoutTheRightPassword() {
        QFETCH(QList<std::optional<Text>>, passwords);
        QFETCH(QList<bool>, answers);
        QFETCH(QList<Text>, shown);
        QFETCH(int, questions);
        test::SignedInSession s;
        sealPassword(s.userName, kPassword);
        QVERIFY(s.addCategories({"mail"}));
        s.messages.passwordAnswers = passwords;
        s.messages.yesNoAnswers = answers;
        s.messages.saveFileAnswers = {s.dir.nativeFile("out.csv")};
        exportEntries();
        QCOMPARE(s.messages.passwordPrompts, QList<Text>{"请输入当前账号的登录密码"_t});
        QCOMPARE(s.messages.messages, shown);
        QCOMPARE(s.messages.questions.size(), questions);
        // The file's name decides whether the plain-text warning comes, so the dialog comes first.
        QCOMPARE(s.messages.fileDialogs.size(), questions);
        QVERIFY(!QFile::exists(s.dir.nativeFile("out.csv")));
        QVERIFY(test::logMessages().isEmpty());
    }

    // After a password change in the account window the new password is the one asked for.
    void exportAsksForThePasswordOfNow() {
        test::SignedInSession s;
        sealPassword(s.userName, kPassword);
        QVERIFY(writeUserCredential(s.userName, "changed-Pw-2", VaultKey::generate()));
        s.messages.passwordAnswers = {Text("changed-Pw-2")};
        s.messages.yesNoAnswers = {true};
        s.messages.saveFileAnswers = {s.dir.nativeFile("out.csv")};
        exportEntries();
        QVERIFY(s.messages.messages.isEmpty());
        QVERIFY(QFile::exists(s.dir.nativeFile("out.csv")));
    }

    // A file that cannot be written is reported; an existing file there stays as it was.
    void exportThatCannotWriteKeepsTheOldFile() {
        test::SignedInSession s;
        sealPassword(s.userName, kPassword);
        QVERIFY(s.addCategories({"mail"}));
        const QString intoMissingFolder = s.dir.nativeFile("missing/out.csv");
        s.messages.passwordAnswers = {kPassword};
        s.messages.yesNoAnswers = {true};
        s.messages.saveFileAnswers = {intoMissingFolder};
        exportEntries();
        QCOMPARE(s.messages.messages,
                 QList<Text>{"无法写入文件："_t + fromQString(QDir::toNativeSeparators(intoMissingFolder)) +
                             "，没有导出任何数据。"_t});
        QVERIFY(test::logMessages().isEmpty());
    }

    // Export, then import into another user: the same entries in the same categories, commas,
    // quotes, CR LF, Chinese text and a 100,000-character password included. The file is
    // UTF-8 with a byte-order mark, readable by its owner only; a table that cannot be read is
    // logged and left out.
    void exportThenImportGivesBackTheSameEntries() {
        test::SignedInSession s;
        sealPassword(s.userName, kPassword);
        QVERIFY(s.addCategories({"工作"_t, "Bank", "empty"}));
        QString longPassword;
        for (int i = 0; i < 100000; ++i)
            longPassword += QChar(i % 3 == 0 ? u'密' : i % 3 == 1 ? u',' : u'"');
        QCOMPARE(longPassword.size(), 100000);
        const Text longText = fromQString(longPassword);
        QVERIFY(test::SignedInSession::store("工作"_t, {"王,五"_t, "a\"b", "第一行\r\n第二行"_t, "1700000000001"}));
        QVERIFY(test::SignedInSession::store("工作"_t, {"张三"_t, longText, "", "1700000000002"}));
        // A twin: rows equal to an earlier row are skipped, so it comes back once.
        QVERIFY(test::SignedInSession::store("工作"_t, {"张三"_t, longText, "", "1700000000003"}));
        QVERIFY(test::SignedInSession::store("Bank", {" spaced ", "pw", "note, \"quoted\"\r\n\r\n", "1700000000004"}));
        QVERIFY(test::SignedInSession::store("Bank", {"", "only a password", "\n", "1700000000005"}));
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("alice/broken.edb"), "not a table"));
        QMap<Text, Rows> before;
        for (const Text& name : {"工作"_t, Text("Bank"), Text("empty")})
            before.insert(name, entriesOf(name));

        const QString path = s.dir.nativeFile("export.csv");
        s.messages.passwordAnswers = {kPassword};
        s.messages.yesNoAnswers = {true};
        s.messages.saveFileAnswers = {path};
        choose("导出…");
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(s.messages.questions,
                 QList<Text>{"导出的文件将以明文保存您所有的账号、密码和备注，任何能打开这个文件的人都能看到它们。"
                             "请妥善保管，用完后及时删除。"
                             "电子表格程序（如 Excel）可能把以 =、+、- 或 @ 开头的单元格当作公式运行，"
                             "这个文件只用于导入另一个密码管理器。\n确定要导出吗？"_t});
        QCOMPARE(s.messages.fileDialogs, QList<Text>{"导出"_t});
        const QList<Text> log = test::logMessages();
        QCOMPARE(log.size(), 2);
        QVERIFY2(log[0].startsWith("导出 broken：无法读取，未导出。"_t), log[0].constData());
        QCOMPARE(log[1], "导出完成：共5条，文件 "_t + fromQString(QDir::toNativeSeparators(path)));
        const Text bytes = readAll(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"分类\",\"账号\",\"密码\",\"备注\"\r\n"));
        QVERIFY(!bytes.contains(fromQString(longPassword.left(10))));  // UTF-8, not the code page
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t{0600});

        // Another user imports the file.
        recordStore().closeAllTables();
        shared().currentUser.userName = "bob";
        recordStore().setVaultKey(VaultKey::generate());
        QVERIFY(makeDirectory(s.dir.file("bob")));
        reloadCategories(shared().currentUser);
        s.messages.openFileAnswers = {path};
        importEntries();
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(test::logMessages().last(), "导入完成：新增4条，跳过1条（重复的1条）"_t);
        QStringList names = listed();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Bank"), QString::fromUtf8("工作")}));
        QCOMPARE(entriesOf("工作"_t), before.value("工作"_t).mid(0, 2));
        QCOMPARE(entriesOf("Bank"), before.value("Bank"));
        QCOMPARE(before.value("empty"), Rows{});  // an empty category has no row to carry it
    }

    // The disk fills up in the middle of an export: the existing file stays as it was.
    void exportOntoAFullDiskKeepsTheOldFile() {
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail"}));
        Rows rows;
        for (int i = 0; i < 200; ++i)
            rows.append({"account" + Text::number(i), Text(100, 'p'), "", Text::number(1700000000000LL + i)});
        QVERIFY(recordStore().selectTable("mail") && recordStore().addRecords(rows));
        const QString path = s.dir.nativeFile("out.csv");
        const Text old = "the export of last week";
        QVERIFY(test::writeFileBytes(path, old));
        int entries = -1;
        bool written = true;
        {
            // Writes past 8 KiB of any file fail with EFBIG, as on a full disk.
            struct rlimit saved {};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            small.rlim_cur = 8 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            written = writeExportFile(path, entries);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        QVERIFY(!written);
        QCOMPARE(entries, 0);
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(s.dir.nativeFile("")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("out.csv")}));  // no temporary file left behind
    }

    // Under a umask that lets everyone read, the export is readable by its owner only from its
    // first byte: the temporary file that becomes it is 0600 while the entries go in.
    void exportIsOwnerOnlyWhileWritten() {
        test::SignedInSession s;
        QVERIFY(s.addCategories({"mail"}));
        QVERIFY(test::SignedInSession::store("mail", {"a", "p", "n", "1700000000000"}));
        const QString folder = s.dir.nativeFile("exports");
        QVERIFY(QDir().mkdir(folder));
        const test::UmaskScope umask(0);
        QMap<QString, int> modes;  // every file in the folder as the bytes go out
        setFileFaultsForTest([&](FileStep step, const QString&) {
            if (step == FileStep::WriteFile)
                for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                    modes.insert(name, test::permissionsOf(QDir(folder).filePath(name)));
            return 0;
        });
        int entries = 0;
        const bool written = writeExportFile(QDir(folder).filePath(QStringLiteral("out.csv")), entries);
        setFileFaultsForTest({});
        QVERIFY(written);
        QCOMPARE(entries, 1);
        QCOMPARE(modes.size(), 1);
        QVERIFY(modes.cbegin().key() != QStringLiteral("out.csv"));  // still the temporary file
        QCOMPARE(modes.cbegin().value(), 0600);
        QCOMPARE(test::permissionsOf(QDir(folder).filePath(QStringLiteral("out.csv"))), 0600);
    }

    // An export replaces an existing file whole and makes it owner-only.
    void exportReplacesAnExistingFile() {
        test::SignedInSession s;
        sealPassword(s.userName, kPassword);
        QVERIFY(s.addCategories({"mail"}));
        QVERIFY(test::SignedInSession::store("mail", {"a", "p", "n", "1700000000000"}));
        const QString path = s.dir.nativeFile("out.csv");
        QVERIFY(test::writeFileBytes(path, Text(10000, 'x')));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        int entries = 0;
        QVERIFY(writeExportFile(path, entries));
        QCOMPARE(entries, 1);
        QCOMPARE(readAll(path),
                 QByteArray("\xEF\xBB\xBF\"分类\",\"账号\",\"密码\",\"备注\"\r\n\"mail\",\"a\",\"p\",\"n\"\r\n"));
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions{});
    }
};

QTEST_MAIN(ImportExportTest)
#include "test_import_export.moc"
