// A password change moves every table to a new vault key: afterwards the old password, and any
// copy of the registry sealed under it, opens nothing. An interrupted change is finished by a
// sign-in with the new password; the old password reads what is still under the old key and is
// told the change is pending, but never reaches the new key. A table that cannot be written leaves
// the change unfinished; one that opens under neither key is reported and does not hold it back.
#include "ScriptedMessageService.h"
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "crypto/CredentialSeal.h"
#include "crypto/KeyBridge.h"
#include "handlers/Controls.h"
#include "handlers/EntryEditing.h"
#include "handlers/Registration.h"
#include "handlers/SignIn.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/PasswordChange.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <sqlite3.h>

using namespace norvik;

namespace {

const Text kOld = "Old-Pw-5521";
const Text kNew = "新的密码-7730"_t;
const Text kChanged = "修改成功！"_t;
const Text kChangeFailure = "修改失败，请重试或联系作者 QQ：800800！"_t;
using Rows = QList<QList<Text>>;
const Rows kBank{{"bank-acct"_t, "bank-pw"_t, "银行备注"_t, "1700000000001"_t}};
const Rows kMail{{"mail-acct"_t, "mail-pw"_t, "mail note"_t, "1700000000002"_t},
                 {"mail-2"_t, "pw-2"_t, "第二条"_t, "1700000000003"_t}};

// The change page's three boxes, as changePassword reads them.
struct ChangeForm {
    QDialog dialog;
    QLineEdit account{&dialog}, oldPassword{&dialog}, newPassword{&dialog}, unused{&dialog};
    AccountControls controls{&dialog, &unused, &unused, &unused, &account, &oldPassword, &newPassword};
    ChangeForm(const Text& user, const Text& from, const Text& to) {
        setTextOf(&account, user);
        setTextOf(&oldPassword, from);
        setTextOf(&newPassword, to);
    }
};

// The records of a table opened under key, or nothing with the outcome text when it does not open.
std::optional<Rows> recordsUnder(const Text& path, const VaultKey& key, Text* outcome = nullptr) {
    RecordStore store;
    store.setVaultKey(key.clone());
    if (const Outcome opened = store.openTable(path, Text(), "alice"_t); !opened) {
        if (outcome)
            *outcome = opened.text;
        return std::nullopt;
    }
    return test::currentRecords(store);
}

// alice, registered with kOld, owning the categories bank and mail.
struct Alice {
    test::TempProgramDir dir;
    test::ScriptedMessageService service;
    VaultKey key = newVaultKey();
    Text credential;

    Alice() {
        credential = sealVaultKey(kOld, "alice", key);
        ready = writeStoredCredential("alice", credential) && makeDirectory(dir.file("alice")) && fill("bank", kBank) &&
                fill("mail", kMail);
    }
    bool fill(const Text& name, const Rows& rows) {
        RecordStore store;
        store.setVaultKey(key.clone());
        const Text path = table(name);
        if (!store.createTable(path, categoryFields(), "alice") || !store.openTable(path, name, "alice"))
            return false;
        for (const auto& row : rows)
            if (!store.addRecord(row))
                return false;
        return true;
    }
    Text table(const Text& name) const { return dir.file("alice/" + name + ".edb"); }
    bool ready = false;
};

VaultKey keyOpenedBy(const Text& password) {
    return openVaultKey(readStoredCredential("alice"), password, "alice");
}

void signInAs(const Text& password) {
    MainControls& c = mainControls();
    selectSilently(c.userBox, 0);
    setTextOf(c.signInPasswordBox, password);
    signIn();
}

// Everything alice's tables hold, in their order, under the key the password now opens.
Rows everything(const Alice& a, const Text& password) {
    const VaultKey key = keyOpenedBy(password);
    Rows all;
    for (const Text& name : {"bank"_t, "mail"_t})
        all += recordsUnder(a.table(name), key).value_or(Rows{{"unreadable " + name}});
    return all;
}

}  // namespace

class PasswordChangeTest : public QObject {
    Q_OBJECT
private slots:
    void everyTableMovesToANewKey() {
        Alice a;
        QVERIFY(a.ready);
        ChangeForm form("alice", kOld, kNew);

        changePassword(form.controls);

        QCOMPARE(a.service.messages, QList<Text>{kChanged});
        QCOMPARE(readPendingChange("alice"), Text());
        const VaultKey fresh = keyOpenedBy(kNew);
        QVERIFY(fresh.isValid());
        QVERIFY(!std::equal(fresh.data(), fresh.data() + VaultKey::kSize, a.key.data()));
        QCOMPARE(everything(a, kNew), kBank + kMail);
        // The old credential and the old password: a key that opens no table any more.
        QVERIFY(!keyOpenedBy(kOld).isValid());
        for (const Text& name : {"bank"_t, "mail"_t}) {
            Text outcome;
            QVERIFY(!recordsUnder(a.table(name), a.key, &outcome));
            QCOMPARE(toQString(outcome), toQString("未提供数据库访问密码或提供了错误的密码"_t));
        }
    }

    // The signed-in user changes their own password: the open tables move in place and the session
    // goes on writing under the new key.
    void signedInUserKeepsWorking() {
        Alice a;
        QVERIFY(a.ready);
        MainWindow window;
        loadUserList();
        signInAs(kOld);
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        ChangeForm form("alice", kOld, kNew);

        changePassword(form.controls);

        QCOMPARE(a.service.messages, QList<Text>{kChanged});
        QCOMPARE(shared().currentUser.storedCredential, readStoredCredential("alice"));
        const MainControls& c = mainControls();
        selectSilently(c.categoryBox, 0);  // bank
        setTextOf(c.entryAccountBox, "after-change"_t);
        setTextOf(c.entryPasswordBox, "pw-after"_t);
        setTextOf(c.entryNoteBox, Text());
        addEntry();
        QVERIFY(textOf(c.activityLog).contains("数据写入成功！"_t));
        signOut();
        signInAs(kOld);
        QCOMPARE(a.service.messages.last(), "密码错误！"_t);
        signInAs(kNew);
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        const Rows bank = recordsUnder(a.table("bank"), keyOpenedBy(kNew)).value_or(Rows{});
        QCOMPARE(bank.size(), 2);
        QCOMPARE(bank[1][0], "after-change"_t);
    }

    // A table that opens under neither key (here its MAC and password hash are damaged) is
    // reported by name and left as it is; it does not hold the change back.
    void tableUnderNeitherKeyDoesNotBlockTheChange() {
        Alice a;
        QVERIFY(a.ready);
        const Text broken = a.table("mail");
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(nativePath(broken).toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(db, "UPDATE meta SET mac = zeroblob(32), password = zeroblob(32)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        const Text damaged = test::readFileBytes(nativePath(broken));
        ChangeForm form("alice", kOld, kNew);

        changePassword(form.controls);

        QCOMPARE(a.service.messages, (QList<Text>{kChanged, "以下分类用新旧密码都打不开，已原样保留：mail"_t}));
        QCOMPARE(form.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(readPendingChange("alice"), Text());
        QVERIFY(!keyOpenedBy(kOld).isValid());
        QCOMPARE(recordsUnder(a.table("bank"), keyOpenedBy(kNew)), std::optional<Rows>(kBank));
        QCOMPARE(test::readFileBytes(nativePath(broken)), damaged);
    }

    // A table that reads under the old key but cannot be written (another program holds its write
    // lock) leaves the change pending. The old password then signs in to what is still under the
    // old key and is told, in a box, to use the new one; it is refused as the old password of
    // another change. The new password finishes the change, also as the old password of the next.
    void unwritableTableLeavesTheChangePending() {
        Alice a;
        QVERIFY(a.ready);
        sqlite3* lock = nullptr;
        QCOMPARE(sqlite3_open(nativePath(a.table("mail")).toUtf8().constData(), &lock), SQLITE_OK);
        QCOMPARE(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            ChangeForm form("alice", kOld, kNew);
            changePassword(form.controls);
            QCOMPARE(a.service.messages, QList<Text>{kChangeFailure});
            QVERIFY(form.dialog.result() != QDialog::Accepted);
        }
        QVERIFY(!readPendingChange("alice").isEmpty());
        QCOMPARE(readStoredCredential("alice"), a.credential);
        // A copy of the registry taken now, with the old password, still yields only the old key.
        const Text copy = test::readFileBytes(a.dir.nativeFile("UserConfig.ini"));
        sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(lock);

        MainWindow window;
        loadUserList();
        a.service.messages.clear();
        signInAs(kOld);
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(a.service.messages.size(), 1);
        QVERIFY(a.service.messages[0].startsWith("密码修改尚未完成：请用新密码登录"_t));
        QVERIFY(textOf(mainControls().activityLog).contains("密码修改尚未完成"_t));
        QCOMPARE(recordsUnder(a.table("mail"), a.key), std::optional<Rows>(kMail));  // untouched, old key
        QVERIFY(!readPendingChange("alice").isEmpty());
        signOut();
        {
            ChangeForm form("alice", kOld, "第三个密码"_t);
            changePassword(form.controls);
            QCOMPARE(a.service.messages.last(), "上次的密码修改尚未完成，请在“旧的密码”中填写上次设置的新密码！"_t);
            QCOMPARE(readStoredCredential("alice"), a.credential);
        }
        {
            ChangeForm form("alice", kNew, "第三个密码"_t);
            changePassword(form.controls);
            QCOMPARE(a.service.messages.last(), kChanged);
        }
        QCOMPARE(readPendingChange("alice"), Text());
        QCOMPARE(everything(a, "第三个密码"_t), kBank + kMail);
        QVERIFY(!keyOpenedBy(kOld).isValid() && !keyOpenedBy(kNew).isValid());

        // The copy taken while the change was pending: the old password yields the old key and no other.
        QVERIFY(test::writeFileBytes(a.dir.nativeFile("UserConfig.ini"), copy));
        RecordStore store;
        const SignInOpening opened = openForSignIn(store, "alice", kOld);
        const VaultKey newest = openVaultKey(readStoredCredential("alice"), "第三个密码"_t, "alice");
        QVERIFY(!opened.key.isValid() ||
                std::equal(opened.key.data(), opened.key.data() + VaultKey::kSize, a.key.data()));
        QVERIFY(!newest.isValid());  // the copy knows nothing of the third password either
    }

    // A change cut short at each of its steps: the new password finishes it; the old password
    // signs in to what is still under the old key, is told the change is pending and finishes nothing.
    void interruptedChangeFinishesWithTheNewPassword_data() {
        QTest::addColumn<int>("stoppedAfter");  // 1 pending written, 2 one table moved, 3 every table moved
        QTest::addColumn<bool>("earlierForm");  // the record as changes before this form left it
        for (int step = 1; step <= 3; ++step) {
            QTest::addRow("step %d", step) << step << false;
            QTest::addRow("step %d, earlier record", step) << step << true;
        }
    }
    void interruptedChangeFinishesWithTheNewPassword() {
        QFETCH(int, stoppedAfter);
        QFETCH(bool, earlierForm);
        Alice a;
        QVERIFY(a.ready);
        const VaultKey fresh = newVaultKey();
        const Text freshCredential = sealVaultKey(kNew, "alice", fresh);
        const Text record =
            earlierForm ? makeEarlierFormPendingChangeForTest(freshCredential, a.credential, a.key, fresh, "alice")
                        : makePendingChange(freshCredential, a.key, fresh, "alice");
        QVERIFY(writeUserValue("alice", "pwd.next", record));
        for (const Text& name : {"bank"_t, "mail"_t}) {
            if (stoppedAfter < (name == "bank" ? 2 : 3))
                break;
            RecordStore store;
            store.setVaultKey(a.key.clone());
            QVERIFY(store.openTable(a.table(name), Text(), "alice"));
            QVERIFY(store.resealTable(a.table(name), fresh, "alice"));
        }
        MainWindow window;
        loadUserList();

        signInAs(kOld);
        if (stoppedAfter == 3) {
            // Nothing is left under the old key: the old password opens no table of the user's.
            QCOMPARE(a.service.messages, QList<Text>{"登录凭据与数据不符，未登录"_t});
            QVERIFY(shared().currentUser.userName.isEmpty());
        } else {
            QCOMPARE(shared().currentUser.userName, Text("alice"));
            QCOMPARE(a.service.messages.size(), 1);
            QVERIFY(a.service.messages[0].startsWith("密码修改尚未完成"_t));
            signOut();
        }
        QCOMPARE(readStoredCredential("alice"), a.credential);
        PendingChange change;
        QVERIFY(parsePendingChange(readPendingChange("alice"), change));
        // An authentic earlier record is written again without the new key under the old one.
        QCOMPARE(change.earlierForm, earlierForm && stoppedAfter == 3);
        a.service.messages.clear();

        signInAs(kNew);

        QVERIFY(a.service.messages.isEmpty());
        QCOMPARE(shared().currentUser.userName, Text("alice"));
        QCOMPARE(mainControls().categoryList->count(), 2);
        const Text log = textOf(mainControls().activityLog);
        QVERIFY(!log.mid(log.lastIndexOf("登录成功"_t)).contains("未提供数据库访问密码"_t));
        QCOMPARE(readPendingChange("alice"), Text());
        QCOMPARE(readStoredCredential("alice"), freshCredential);
        QCOMPARE(everything(a, kNew), kBank + kMail);
        signOut();
        signInAs(kOld);
        QCOMPARE(a.service.messages, QList<Text>{"密码错误！"_t});
    }
};

QTEST_MAIN(PasswordChangeTest)
#include "test_password_change.moc"
