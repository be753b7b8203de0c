#include "RefusedFolder.h"
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"
#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"
#include "crypto/KeyBridge.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "handlers/Registration.h"
#include "handlers/SignIn.h"
#include "store/UserRegistry.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "ui/MainWindow.h"
#include "handlers/Categories.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryListModel.h"
#include "store/RecordStore.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace norvik;

namespace {

// The program's cost in these tests, and a cost below it (a planted value's).
const PwhashParams kTestCost{1, std::size_t{8} * 1024 * 1024};
const PwhashParams kBelowTestCost{1, 8192};

const Text kAlicePassword = "Hunter-Pw-7781";
const Text kElderPassword = "Elder-Pw-4410";
const Text kSignInCaption = "登 录 账 户"_t;
const Text kSignOutCaption = "注 销 登 录"_t;

struct Entry {
    Text account, password, note;
};
const Entry kEntries[] = {{"acct-zq93", "pw-entry-8821", "note-k3l1 机密备注"_t},
                          {"acct-second-55", "pw-second-1207", "note-second-77"}};

const MainControls& c() {
    return mainControls();
}
Text caption() {
    return fromQString(c().signInButton->text());
}
Text logText() {
    return textOf(c().activityLog);
}
QList<Text> itemsOf(const QComboBox* box) {
    QList<Text> items;
    for (int i = 0; i < box->count(); ++i)
        items.append(fromQString(box->itemText(i)));
    return items;
}
QList<Text> itemsOf(const QListWidget* list) {
    QList<Text> items;
    for (int i = 0; i < list->count(); ++i)
        items.append(fromQString(list->item(i)->text()));
    return items;
}
void typeSignInPassword(const Text& password) {
    setTextOf(c().signInPasswordBox, password);
}
void addEntryThroughBoxes(const Entry& e) {
    setTextOf(c().entryAccountBox, e.account);
    setTextOf(c().entryPasswordBox, e.password);
    setTextOf(c().entryNoteBox, e.note);
    addEntry();
}
Text legacyValue(const Text& password, const Text& user) {
    return sealText(sealText(password, MasterKey), user);
}
std::optional<Text> registryValue(const Text& section, const Text& key) {
    return IniFile(userRegistryPath()).readValue(section, key);
}
bool sameKey(const VaultKey& a, const VaultKey& b) {
    return a.isValid() && b.isValid() && std::equal(a.data(), a.data() + VaultKey::kSize, b.data());
}
// Norvik's own table "name" in the user's folder, under key.
void makeOwnTable(const Text& user, const Text& name, const VaultKey& key) {
    QVERIFY(makeDirectory(userFolderPath(user)));
    RecordStore store;
    store.setVaultKey(key.clone());
    QVERIFY(store.createTable(userDirectoryOf(user) + name + ".edb", categoryFields()));
}
bool isSignedOut() {
    return shared().currentUser.userName.isEmpty() && shared().currentUser.storedCredential.isEmpty() &&
           caption() == kSignInCaption && !recordStore().hasVaultKey();
}

// Every file under the program directory, and which of the secrets any of them holds.
QList<Text> secretsFoundInFiles(const Text& directory, const QList<Text>& secrets) {
    QList<Text> found;
    QDirIterator it(nativePath(directory), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const Text bytes = test::readFileBytes(it.next());
        for (const Text& secret : secrets)
            if (bytes.contains(secret) || bytes.contains(toQString(secret).toUtf8()))
                found.append(secret);
    }
    return found;
}

}  // namespace

class SignInTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setPwhashParamsForTest(kBelowTestCost);
        aliceKey_ = newVaultKey();
        weakValue_ = sealVaultKey(kAlicePassword, "alice", aliceKey_);
        QVERIFY(weakValue_.startsWith("NV2$1$8192$"));
        setPwhashParamsForTest(kTestCost);
        aliceValue_ = sealVaultKey(kAlicePassword, "alice", aliceKey_);
        QVERIFY(aliceValue_.startsWith("NV2$1$8388608$"));
    }
    void cleanupTestCase() { resetPwhashParamsForTest(); }

    void userListFollowsRegistry() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        MainWindow window;
        loadUserList();
        QCOMPARE(c().userBox->count(), 0);
        QCOMPARE(c().userBox->currentIndex(), -1);

        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[zoe]\r\npwd=1\r\n[张三]\r\npwd=2\r\n[adam]\r\n"_t));
        typeSignInPassword("typed");
        loadUserList();
        c().userBox->setCurrentIndex(2);
        loadUserList();
        QCOMPARE(itemsOf(c().userBox), (QList<Text>{"zoe", "张三"_t, "adam"}));
        QCOMPARE(c().userBox->currentIndex(), 0);
        // Filling the box is no choice of the user's: the typed password stays.
        QCOMPARE(textOf(c().signInPasswordBox), Text("typed"));
        QVERIFY(service.messages.isEmpty());
    }

    // Every refusal of signIn: the first failing check speaks and nothing changes.
    void signInRefusals_data() {
        // "A" stands for alice's value, "W" for it sealed below the program's cost, "L" for
        // elder's legacy value.
        QTest::addColumn<Text>("registry");
        QTest::addColumn<int>("user");  // index in the user box
        QTest::addColumn<Text>("password");
        QTest::addColumn<Text>("message");
        const Text alice = "[alice]\r\npwd=A\r\n";
        const Text wrong = "密码错误！"_t;
        QTest::newRow("no registry, no password") << Text() << -1 << Text() << "请填写密码！"_t;
        QTest::newRow("no registry") << Text() << -1 << Text("x") << "请选择账号！"_t;
        QTest::newRow("password checked before user") << alice << 0 << Text() << "请填写密码！"_t;
        QTest::newRow("section without pwd") << Text("[lonely]\r\nother=1\r\n") << 0 << Text("x") << Text("DB");
        QTest::newRow("empty pwd") << Text("[blank]\r\npwd=\r\n") << 0 << Text("x") << Text("DB");
        QTest::newRow("wrong password") << alice << 0 << Text("Hunter-Pw-7782") << wrong;
        QTest::newRow("other letter case") << alice << 0 << Text("hunter-pw-7781") << wrong;
        QTest::newRow("trailing blank") << alice << 0 << kAlicePassword + ' ' << wrong;
        QTest::newRow("copied from another user") << alice + "[bob]\r\npwd=A\r\n" << 1 << kAlicePassword << wrong;
        QTest::newRow("garbled value") << Text("[alice]\r\npwd=NV2$3$1$zz\r\n") << 0 << kAlicePassword << wrong;
        QTest::newRow("legacy, wrong password") << Text("[elder]\r\npwd=L\r\n") << 0 << Text("elder-pw-4410") << wrong;
        QTest::newRow("cost below the program's") << Text("[alice]\r\npwd=W\r\n") << 0 << kAlicePassword << wrong;
    }
    void signInRefusals() {
        QFETCH(Text, registry);
        QFETCH(int, user);
        QFETCH(Text, password);
        QFETCH(Text, message);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        if (message == "DB")
            message = "数据库："_t + dir.path() + pathSeparator() + "UserConfig.ini   出现错误！"_t;
        registry.replace("pwd=A", "pwd=" + aliceValue_);
        registry.replace("pwd=W", "pwd=" + weakValue_);
        registry.replace("pwd=L", "pwd=" + sealText(sealText(kElderPassword, MasterKey), "elder"));
        if (!registry.isEmpty())
            QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        MainWindow window;
        loadUserList();
        selectSilently(c().userBox, user);
        typeSignInPassword(password);

        signIn();

        QCOMPARE(service.messages, QList<Text>{message});
        QVERIFY(isSignedOut());
        QCOMPARE(textOf(c().signInPasswordBox), password);
        QCOMPARE(c().userBox->currentIndex(), user);
        QVERIFY(!logText().contains("登录成功"_t));
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
    }

    // A user with categories and entries signs in, works, signs out and in again through the
    // button; nothing of the entries or the password is left on screen, in memory or in a file.
    void signInAndOutEndToEnd() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text user = "张三"_t;
        QVERIFY(writeUserCredential("zoe", "Zoe-Pw-1", newVaultKey()));
        QVERIFY(makeDirectory(dir.file(user)));
        QVERIFY(writeUserCredential(user, kAlicePassword, newVaultKey()));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        loadUserList();
        selectSilently(c().userBox, 1);
        typeSignInPassword(kAlicePassword);

        QTest::mouseClick(c().signInButton, Qt::LeftButton);

        QVERIFY(service.messages.isEmpty());
        QCOMPARE(shared().currentUser.userName, user);
        QCOMPARE(shared().currentUser.storedCredential, readStoredCredential(user));
        QVERIFY(recordStore().hasVaultKey());
        QCOMPARE(caption(), kSignOutCaption);
        QVERIFY(logText().contains("]登录成功 - "_t + user + "\r\n"));
        QCOMPARE(textOf(c().signInPasswordBox), kAlicePassword);
        QCOMPARE(c().categoryList->count(), 0);

        service.scriptInputs({Text("mail"), Text("bank")});
        addCategory();
        addCategory();
        for (const Entry& e : kEntries)
            addEntryThroughBoxes(e);
        QCOMPARE(c().entryModel->rowCount(), 2);

        QTest::mouseClick(c().signInButton, Qt::LeftButton);  // signs out

        QVERIFY(isSignedOut());
        QCOMPARE(c().categoryList->count(), 0);
        QCOMPARE(c().categoryBox->count(), 0);
        QCOMPARE(c().entryModel->rowCount(), 0);
        QVERIFY(shared().entryCache.empty());
        for (const Text& box : {textOf(c().entryAccountBox), textOf(c().entryPasswordBox), textOf(c().entryNoteBox),
                                textOf(c().signInPasswordBox)})
            QCOMPARE(box, Text());
        QVERIFY(logText().endsWith("]账号注销成功\r\n"_t));
        QCOMPARE(itemsOf(c().userBox), (QList<Text>{"zoe", user}));
        QCOMPARE(c().userBox->currentIndex(), 1);

        typeSignInPassword(kAlicePassword);
        QTest::mouseClick(c().signInButton, Qt::LeftButton);

        QCOMPARE(caption(), kSignOutCaption);
        QCOMPARE(itemsOf(c().categoryList), (QList<Text>{"bank", "mail"}));
        QCOMPARE(itemsOf(c().categoryBox), (QList<Text>{"bank", "mail"}));
        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(c().entryModel->rowCount(), 2);
        QCOMPARE(shared().entryCache.size(), std::size(kEntries));
        for (std::size_t i = 0; i < std::size(kEntries); ++i) {
            QCOMPARE(shared().entryCache[i].account, kEntries[i].account);
            QCOMPARE(shared().entryCache[i].password, kEntries[i].password);
            QCOMPARE(shared().entryCache[i].note, kEntries[i].note);
        }

        QList<Text> secrets{kAlicePassword, "Zoe-Pw-1"};
        for (const Entry& e : kEntries)
            secrets << e.account << e.password << e.note << "机密备注"_t;
        QCOMPARE(secretsFoundInFiles(dir.path(), secrets), QList<Text>());
        QVERIFY(service.messages.isEmpty());
    }

    // Registration now refuses a name that differs from another only in letter case; registries
    // that already hold such a pair keep signing in, each name matched exactly.
    void namesThatDifferOnlyInCaseStillSignInExactly() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const PwhashParams cheap{1, 8 * 1024 * 1024};
        const struct {
            Text name, password, otherPassword;
        } users[] = {{"Alice", "upper-Pw-1", "lower-Pw-2"}, {"alice", "lower-Pw-2", "upper-Pw-1"}};
        for (const auto& user : users)
            QVERIFY(writeStoredCredential(user.name, sealVaultKey(user.password, user.name, newVaultKey(), cheap)));
        MainWindow window;
        loadUserList();
        QCOMPARE(itemsOf(c().userBox), (QList<Text>{"Alice", "alice"}));

        for (int i = 0; i < 2; ++i) {
            selectSilently(c().userBox, i);
            typeSignInPassword(users[i].otherPassword);
            signIn();
            QVERIFY(isSignedOut());
            typeSignInPassword(users[i].password);
            signIn();
            QCOMPARE(shared().currentUser.userName, users[i].name);
            signOut();
        }
        QCOMPARE(service.messages, (QList<Text>{"密码错误！"_t, "密码错误！"_t}));
    }

    void choosingAnotherUserOnlyEmptiesPasswordBox() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[alice]\r\npwd=" + aliceValue_ + "\r\n[bob]\r\npwd=x\r\n"));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        loadUserList();
        typeSignInPassword(kAlicePassword);
        signIn();
        QCOMPARE(caption(), kSignOutCaption);

        c().userBox->setFocus();
        QTest::keyClick(c().userBox, Qt::Key_Down);  // the user picks bob

        QCOMPARE(c().userBox->currentIndex(), 1);
        QCOMPARE(textOf(c().signInPasswordBox), Text());
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(caption(), kSignOutCaption);
        QVERIFY(recordStore().hasVaultKey());
        QVERIFY(service.messages.isEmpty());
    }

    void passwordsAreNotCutShort() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text password = "长"_t + Text(12000, 'p');
        QVERIFY(writeUserCredential("long", password, newVaultKey()));
        MainWindow window;
        loadUserList();
        typeSignInPassword(password.left(password.size() - 1));
        signIn();
        QCOMPARE(service.messages, QList<Text>{"密码错误！"_t});
        typeSignInPassword(password);
        signIn();
        QCOMPARE(service.messages.size(), 1);
        QCOMPARE(shared().currentUser.userName, Text("long"));
    }

    // A registry of the older reversible form still signs in, and the signed-in user's value is
    // replaced by the current form on the spot, the replaced one kept beside it; the other
    // users' values stay as they were.
    void legacyRegistrySignsInAndIsUpgraded() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text zoeValue = sealText(sealText("Zoe-1", MasterKey), "zoe");
        const Text elderValue = sealText(sealText(kElderPassword, MasterKey), "elder");
        QVERIFY(test::writeFileBytes(
            dir.nativeFile("UserConfig.ini"),
            "[zoe]\r\npwd=" + zoeValue + "\r\n[elder]\r\npwd=" + elderValue + "\r\n[x]\r\npwd=1\r\n"));
        QVERIFY(makeDirectory(dir.file("elder")));
        MainWindow window;
        loadUserList();
        selectSilently(c().userBox, 1);
        typeSignInPassword(kElderPassword);

        signIn();

        QVERIFY(service.messages.isEmpty());
        QCOMPARE(shared().currentUser.userName, Text("elder"));
        QVERIFY(recordStore().hasVaultKey());
        const Text upgraded = readStoredCredential("elder");
        QVERIFY(upgraded.startsWith("NV2$"));
        QCOMPARE(shared().currentUser.storedCredential, upgraded);
        const Text file = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        // The reversible value gives the password away: it is kept nowhere, and the user is told
        // that older copies of the registry may still hold it.
        QCOMPARE(file, "[zoe]\r\npwd=" + zoeValue + "\r\n[elder]\r\npwd=" + upgraded + "\r\n[x]\r\npwd=1\r\n");
        QVERIFY(!file.contains(kElderPassword));
        QVERIFY(!file.contains(elderValue));
        QVERIFY(logText().contains("建议修改密码：旧格式的登录凭据可能仍留在备份中"_t));
        QCOMPARE(listUserNames(), (QList<Text>{"zoe", "elder", "x"}));

        // A table made now is sealed under the key the upgraded value holds.
        service.scriptInputs({Text("bank")});
        addCategory();
        addEntryThroughBoxes(kEntries[0]);
        signOut();
        typeSignInPassword(kElderPassword);
        signIn();
        QVERIFY(service.messages.isEmpty());
        QCOMPARE(shared().entryCache.size(), std::size_t{1});
        QCOMPARE(shared().entryCache[0].password, kEntries[0].password);
    }

    // The legacy form proves nothing (anyone who can write the registry can make one), so it is
    // taken only from a user who has none of Norvik's own tables yet, as a user of the older
    // program has; beside such a table it is answered as a wrong password and nothing changes.
    void legacyValueOnlyWithoutOwnTables_data() {
        QTest::addColumn<QList<QByteArray>>("folder");  // "own:name", "older:name.ext"; empty: no folder
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no folder") << QList<QByteArray>{} << true;
        QTest::newRow("empty folder") << QList<QByteArray>{"older:"} << true;
        QTest::newRow("older program's tables") << QList<QByteArray>{"older:bank.edb", "older:bank.edt"} << true;
        QTest::newRow("a table of Norvik's") << QList<QByteArray>{"own:bank"} << false;
        QTest::newRow("one of Norvik's among older ones")
            << QList<QByteArray>{"older:a.edb", "own:mail", "older:z.edb"} << false;
    }
    void legacyValueOnlyWithoutOwnTables() {
        QFETCH(QList<QByteArray>, folder);
        QFETCH(bool, accepted);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text planted = legacyValue("Planted-1", "alice");
        const Text registry = "[zoe]\r\npwd=1\r\n[alice]\r\npwd=" + planted + "\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        if (!folder.isEmpty())
            QVERIFY(makeDirectory(dir.file("alice")));
        for (const QByteArray& entry : folder) {
            const QByteArray name = entry.mid(entry.indexOf(':') + 1);
            if (entry.startsWith("own:"))
                makeOwnTable("alice", name, aliceKey_);
            else if (!name.isEmpty())
                QVERIFY(test::writeFileBytes(dir.nativeFile("alice/" + name), QByteArray(300, 'o')));
        }
        const QStringList files = QDir(dir.nativeFile("alice")).entryList(QDir::Files);
        QList<Text> contents;
        for (const QString& f : files)
            contents.append(test::readFileBytes(dir.nativeFile("alice/" + fromQString(f))));
        MainWindow window;
        loadUserList();
        selectSilently(c().userBox, 1);
        typeSignInPassword("Planted-1");

        signIn();

        for (qsizetype i = 0; i < files.size(); ++i)
            QCOMPARE(test::readFileBytes(dir.nativeFile("alice/" + fromQString(files[i]))), contents[i]);
        if (!accepted) {
            QCOMPARE(service.messages, QList<Text>{"密码错误！"_t});
            QVERIFY(isSignedOut());
            QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
            return;
        }
        QVERIFY(service.messages.isEmpty());
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        const Text upgraded = readStoredCredential("alice");
        QVERIFY(upgraded.startsWith("NV2$1$8388608$"));
        QCOMPARE(registryValue("alice", kPreviousCredentialKey), std::nullopt);
        QCOMPARE(readStoredCredential("zoe"), Text("1"));
    }

    // A value sealed at another cost than the program's is sealed again at the program's cost
    // at the next sign-in: the same vault key, the replaced value kept beside it. A value at the
    // program's cost is left alone.
    void otherCostSealedAgainAtSignIn_data() {
        QTest::addColumn<qulonglong>("opslimit");
        QTest::addColumn<qulonglong>("memlimit");
        QTest::addColumn<bool>("resealed");
        QTest::newRow("the program's cost") << 1ULL << 8388608ULL << false;
        QTest::newRow("more passes") << 2ULL << 8388608ULL << true;
        QTest::newRow("more memory") << 1ULL << 16777216ULL << true;
    }
    void otherCostSealedAgainAtSignIn() {
        QFETCH(qulonglong, opslimit);
        QFETCH(qulonglong, memlimit);
        QFETCH(bool, resealed);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text stored = sealVaultKey(kAlicePassword, "alice", aliceKey_,
                                         PwhashParams{opslimit, static_cast<std::size_t>(memlimit)});
        const Text registry = "[alice]\r\npwd=" + stored + "\r\n[bob]\r\npwd=2\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        makeOwnTable("alice", "bank", aliceKey_);
        MainWindow window;
        loadUserList();
        typeSignInPassword(kAlicePassword);

        signIn();

        QVERIFY(service.messages.isEmpty());
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(itemsOf(c().categoryList), QList<Text>{"bank"});  // the table opens under the key
        const Text now = readStoredCredential("alice");
        QCOMPARE(shared().currentUser.storedCredential, now);
        QVERIFY(!logText().contains("重新加密"_t));
        if (!resealed) {
            QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
            return;
        }
        QVERIFY(now.startsWith("NV2$1$8388608$"));
        QVERIFY(sameKey(openVaultKey(now, kAlicePassword, "alice"), aliceKey_));
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")),
                 "[alice]\r\npwd=" + now + "\r\npwd.previous=" + stored + "\r\n[bob]\r\npwd=2\r\n");

        // Once at the program's cost, the next sign-in writes nothing.
        signOut();
        const Text after = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        typeSignInPassword(kAlicePassword);
        signIn();
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), after);
    }

    // The old value still opens the same key, so a registry that cannot take the new one does
    // not keep the user out: the sign-in goes on, the log says so and the next one tries again.
    void resealThatCannotBeWrittenStillSignsIn() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text stored = sealVaultKey(kAlicePassword, "alice", aliceKey_, PwhashParams{2, 8388608});
        const Text registry = "[alice]\r\npwd=" + stored + "\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        MainWindow window;
        loadUserList();
        typeSignInPassword(kAlicePassword);
        // A file-size limit makes the registry write fail part-way (also for root).
        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        signIn();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, previousHandler);

        QVERIFY(service.messages.isEmpty());
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(shared().currentUser.storedCredential, stored);
        QVERIFY(recordStore().hasVaultKey());
        QVERIFY(logText().contains("]登录凭据未能按当前参数重新加密，将在下次登录时重试\r\n"_t));
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
    }

    // A registry and a folder written before the program made them owner-only are closed at the
    // user's next sign-in; a failed sign-in changes nothing.
    void signInClosesOlderFilesToOthers() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const test::UmaskScope umask(022);
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=" + aliceValue_ + "\r\n"));
        QVERIFY(QDir().mkdir(dir.nativeFile("alice")));
        MainWindow window;
        loadUserList();
        typeSignInPassword("wrong");
        signIn();
        QCOMPARE(test::permissionsOf(dir.nativeFile("UserConfig.ini")), 0644);
        QCOMPARE(test::permissionsOf(dir.nativeFile("alice")), 0755);

        typeSignInPassword(kAlicePassword);
        signIn();

        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(test::permissionsOf(dir.nativeFile("UserConfig.ini")), 0600);
        QCOMPARE(test::permissionsOf(dir.nativeFile("alice")), 0700);
    }

    // The upgrade of a legacy value cannot be written, as the program folder refuses new files
    // by its permissions (which root ignores) or by the file layer's fault hook (binding root
    // too): nobody is signed in and the registry keeps its bytes.
    void legacyUpgradeThatCannotBeWrittenSignsNobodyIn_data() {
        QTest::addColumn<bool>("byPermissions");
        QTest::newRow("folder without write permission") << true;
        QTest::newRow("folder refusing new files") << false;
    }
    void legacyUpgradeThatCannotBeWrittenSignsNobodyIn() {
        QFETCH(bool, byPermissions);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text registry = "[elder]\r\npwd="_t + sealText(sealText(kElderPassword, MasterKey), "elder") + "\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        MainWindow window;
        loadUserList();
        typeSignInPassword(kElderPassword);
        {
            std::optional<test::RefusedFolder> refused;
            if (byPermissions)
                QFile::setPermissions(dir.nativeFile(""), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            else
                refused.emplace(dir.nativeFile(""));
            signIn();
        }
        QFile::setPermissions(dir.nativeFile(""),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (byPermissions && service.messages.isEmpty())
            QSKIP("running with rights that ignore folder permissions (root)");
        QCOMPARE(service.messages,
                 QList<Text>{"数据库："_t + dir.path() + pathSeparator() + "UserConfig.ini   出现错误！"_t});
        QVERIFY(isSignedOut());
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
        QCOMPARE(QDir(dir.nativeFile("")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("UserConfig.ini")});
        // Once the folder can be written again, the same sign-in goes through.
        signIn();
        QCOMPARE(shared().currentUser.userName, Text("elder"));
    }

    // The signed-in user changes the password: nobody is signed out, the tables stay readable
    // and the next sign-in needs the new password.
    void signedInUserChangesPassword() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(makeDirectory(dir.file("alice")));
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=" + aliceValue_ + "\r\n"));
        MainWindow window;
        loadUserList();
        typeSignInPassword(kAlicePassword);
        signIn();
        service.scriptInputs({Text("bank")});
        addCategory();
        addEntryThroughBoxes(kEntries[0]);

        QDialog dialog;
        QLineEdit boxes[6];
        const AccountControls controls{&dialog, &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4], &boxes[5]};
        setTextOf(controls.changeAccountBox, "alice");
        setTextOf(controls.oldPasswordBox, kAlicePassword);
        setTextOf(controls.newPasswordBox, "新的-Pw-99"_t);
        changePassword(controls);

        QCOMPARE(service.messages, QList<Text>{"修改成功！"_t});
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(caption(), kSignOutCaption);
        QVERIFY(recordStore().hasVaultKey());
        addEntryThroughBoxes(kEntries[1]);  // still written under the same key
        QCOMPARE(c().entryModel->rowCount(), 2);

        signOut();
        typeSignInPassword(kAlicePassword);
        signIn();
        QCOMPARE(service.messages.last(), "密码错误！"_t);
        QVERIFY(isSignedOut());
        typeSignInPassword("新的-Pw-99"_t);
        signIn();
        QCOMPARE(service.messages.size(), 2);
        QCOMPARE(shared().entryCache.size(), std::size(kEntries));
        for (std::size_t i = 0; i < std::size(kEntries); ++i)
            QCOMPARE(shared().entryCache[i].note, kEntries[i].note);
        QCOMPARE(secretsFoundInFiles(dir.path(), {kAlicePassword, "新的-Pw-99"_t, kEntries[1].password}),
                 QList<Text>());
    }

private:
    VaultKey aliceKey_;
    Text aliceValue_;  // alice's credential for kAlicePassword, sealed once for every case
    Text weakValue_;   // the same, sealed below the program's cost

    // At start-up every kept copy that gives a password away more cheaply than "pwd" does goes, in
    // one write, and the log names each user touched; a copy at the program's cost stays.
    void startUpRemovesCredentialCopiesThatGiveAPasswordAway() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text legacy = legacyValue("Elder-1", "elder");
        const VaultKey oldKey = newVaultKey(), newKey = newVaultKey();
        const Text earlierPending = makeEarlierFormPendingChangeForTest(aliceValue_, legacy, oldKey, newKey, "dora");
        const Text registry = "[elder]\r\npwd=" + aliceValue_ + "\r\npwd.previous=" + legacy + "\r\n" +
                              "[weak]\r\npwd=" + aliceValue_ + "\r\npwd.previous=" + weakValue_ + "\r\n" +
                              "[kept]\r\npwd=1\r\npwd.previous=" + aliceValue_ + "\r\n" +
                              "[dora]\r\npwd=" + aliceValue_ + "\r\npwd.next=" + earlierPending + "\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));

        MainWindow window;

        const Text file = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        QVERIFY(!file.contains(legacy));
        QVERIFY(!file.contains(weakValue_));
        QCOMPARE(registryValue("elder", kPreviousCredentialKey), std::nullopt);
        QCOMPARE(registryValue("weak", kPreviousCredentialKey), std::nullopt);
        QCOMPARE(registryValue("kept", kPreviousCredentialKey), std::optional<Text>(aliceValue_));
        QCOMPARE(registryValue("dora", "pwd.next"), std::optional<Text>(withoutOldCredential(earlierPending)));
        QCOMPARE(listUserNames(), (QList<Text>{"elder", "weak", "kept", "dora"}));
        const Text log = logText();
        for (const Text& name : {Text("elder"), Text("weak"), Text("dora")})
            QVERIFY2(log.contains("已删除旧格式的登录凭据备份 - "_t + name + "\r\n"), name.constData());
        QVERIFY(!log.contains("备份 - kept"_t));

        // Nothing is left to remove: the next start writes and logs nothing.
        MainWindow again;
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), file);
        QVERIFY(!logText().contains("已删除"_t));
        QVERIFY(service.messages.isEmpty());
    }

    // Someone who can write UserConfig.ini seals a key of their own under a password of their own:
    // while the user has tables of ours, no readable one of which is under that key, the sign-in
    // is refused before anything is written. Tables damaged in another way say nothing about the key.
    void credentialThatOpensNoTableIsRefused_data() {
        QTest::addColumn<QList<QByteArray>>("tables");  // "own:", "other:" (another key), "damaged:"
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("no folder") << QList<QByteArray>{} << true;
        QTest::newRow("only another key's table") << QList<QByteArray>{"other:bank"} << false;
        QTest::newRow("another key's tables") << QList<QByteArray>{"other:bank", "other:mail"} << false;
        QTest::newRow("another key's and a damaged one") << QList<QByteArray>{"other:bank", "damaged:mail"} << false;
        QTest::newRow("only a damaged table") << QList<QByteArray>{"damaged:bank"} << true;
        QTest::newRow("one of the user's among others") << QList<QByteArray>{"other:a", "own:b"} << true;
    }
    void credentialThatOpensNoTableIsRefused() {
        QFETCH(QList<QByteArray>, tables);
        QFETCH(bool, signsIn);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const VaultKey otherKey = newVaultKey();
        QVERIFY(writeStoredCredential("alice", aliceValue_));
        for (const QByteArray& entry : tables) {
            const Text name = entry.mid(entry.indexOf(':') + 1);
            makeOwnTable("alice", name, entry.startsWith("own:") ? aliceKey_ : otherKey);
            if (entry.startsWith("damaged:")) {
                // The keyed values of the meta row no longer read, so the file says nothing about any key.
                sqlite3* db = nullptr;
                QCOMPARE(sqlite3_open(dir.nativeFile("alice/" + name + ".edb").toUtf8().constData(), &db), SQLITE_OK);
                QCOMPARE(sqlite3_exec(db, "UPDATE meta SET salt = x'00'", nullptr, nullptr, nullptr), SQLITE_OK);
                sqlite3_close(db);
            }
        }
        const Text registry = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        MainWindow window;
        loadUserList();
        typeSignInPassword(kAlicePassword);

        signIn();

        if (signsIn) {
            QCOMPARE(shared().currentUser.userName, Text("alice"));
            return;
        }
        QCOMPARE(service.messages, QList<Text>{"登录凭据与数据不符，未登录"_t});
        QVERIFY(isSignedOut());
        QVERIFY(!logText().contains("登录成功"_t));
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
    }

    // A pending password change planted beside the real credential: its own password opens no
    // table, so it signs nobody in; the real password signs in, and the record, whose MAC does not
    // verify under the real key, is set aside and reported, and blocks no password change.
    void plantedPendingChangeIsSetAside() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(writeStoredCredential("alice", aliceValue_));
        makeOwnTable("alice", "bank", aliceKey_);
        const VaultKey planterOld = newVaultKey(), planterNew = newVaultKey();
        const Text planted =
            makePendingChange(sealVaultKey("Planted-9", "alice", planterNew), planterOld, planterNew, "alice");
        QVERIFY(writeUserValue("alice", "pwd.next", planted));
        MainWindow window;
        loadUserList();

        typeSignInPassword("Planted-9");
        signIn();
        QCOMPARE(service.messages, QList<Text>{"登录凭据与数据不符，未登录"_t});
        QVERIFY(isSignedOut());
        QCOMPARE(registryValue("alice", "pwd.next"), std::optional<Text>(planted));

        typeSignInPassword(kAlicePassword);
        signIn();
        QCOMPARE(service.messages.size(), 1);
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QVERIFY(logText().contains("已移到 pwd.next.rejected"_t));
        QCOMPARE(registryValue("alice", "pwd.next.rejected"), std::optional<Text>(planted));
        QCOMPARE(registryValue("alice", "pwd.next").value_or(Text()), Text());
        signOut();

        // A second record planted later does not block a change either.
        QVERIFY(writeUserValue("alice", "pwd.next", planted));
        QDialog dialog;
        QLineEdit account(&dialog), oldPassword(&dialog), newPassword(&dialog), unused(&dialog);
        setTextOf(&account, "alice");
        setTextOf(&oldPassword, kAlicePassword);
        setTextOf(&newPassword, "After-Plant-3");
        changePassword(AccountControls{&dialog, &unused, &unused, &unused, &account, &oldPassword, &newPassword});
        QCOMPARE(service.messages.last(), "修改成功！"_t);
        QVERIFY(openVaultKey(readStoredCredential("alice"), "After-Plant-3", "alice").isValid());
    }
};

QTEST_MAIN(SignInTest)
#include "test_sign_in.moc"
