#include "handlers/SignIn.h"

#include "crypto/CredentialSeal.h"
#include "store/UserRegistry.h"
#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/MessageService.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "handlers/FindEntries.h"
#include "store/PasswordChange.h"
#include "handlers/SessionGuard.h"
#include "store/RecordStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace norvik {

namespace {

// setText, not clear(): clear() is an edit that Ctrl+Z undoes, which would bring a signed-out
// user's text back; setText also drops the undo history.
void clearBox(QLineEdit* box) {
    if (box)
        box->setText(QString());
}

Text registryErrorMessage() {
    return "数据库："_t + userRegistryPath() + "   出现错误！"_t;
}

// The vault key that password opens for userName, or an invalid key. A value sealed at another
// cost than today's is sealed again at today's (if that cannot be written, *resealFailed is set:
// the old value still opens the same key). A legacy value that the password unseals is accepted
// only while the user's folder holds none of Norvik's own tables, since anyone who can write the
// registry can plant one; it is then replaced by the current form with a fresh key. When that
// replacement cannot be written, *upgradeFailed is set and no key is returned, so nothing is
// ever stored under a key that the registry does not hold. A replaced value is kept as
// pwd.previous.
VaultKey openCredential(const Text& stored, const Text& password, const Text& userName,
                        Text& credentialNow, bool& upgradeFailed, bool& resealFailed) {
    upgradeFailed = false;
    resealFailed = false;
    credentialNow = stored;
    if (!isLegacyCredential(stored)) {
        VaultKey key = openVaultKey(stored, password, userName);
        if (key.isValid() && pwhashParamsOf(stored) != programPwhashParams()) {
            if (replaceUserCredential(userName, password, key, stored))
                credentialNow = readStoredCredential(userName);
            else
                resealFailed = true;
        }
        return key;
    }
    if (!legacyCredentialOpens(stored, password, userName))
        return VaultKey();
    VaultKey key = newVaultKey();
    if (!replaceUserCredential(userName, password, key, stored)) {
        upgradeFailed = true;
        return VaultKey();
    }
    credentialNow = readStoredCredential(userName);
    return key;
}

}  // namespace

bool requireSignedIn() {
    if (!shared().currentUser.userName.isEmpty())
        return true;
    messages().showMessage("请先登录账号！"_t);
    return false;
}

void loadUserList() {
    QComboBox* box = mainControls().userBox;
    if (!box)
        return;
    const QSignalBlocker block(box);
    box->clear();
    for (const Text& name : listUserNames())
        box->addItem(toQString(name));
    selectSilently(box, box->count() > 0 ? 0 : -1);
}

void chooseUser() {
    clearBox(mainControls().signInPasswordBox);
}

void signIn() {
    const MainControls& c = mainControls();
    Text password = c.signInPasswordBox ? textOf(c.signInPasswordBox) : Text();
    if (password.isEmpty()) {
        messages().showMessage("请填写密码！"_t);
        return;
    }
    const Text userName = c.userBox ? textOf(c.userBox) : Text();
    if (userName.isEmpty()) {
        wipeText(password);
        messages().showMessage("请选择账号！"_t);
        return;
    }
    const Text stored = readStoredCredential(userName);
    if (stored.isEmpty()) {
        wipeText(password);
        messages().showMessage(registryErrorMessage());
        return;
    }

    Text credentialNow;
    bool upgradeFailed = false;
    // A password change that did not finish is finished with whichever of the two passwords.
    VaultKey key;
    ChangeReport unfinished;
    bool resealFailed = false;
    const ResumeOutcome resumed = resumePasswordChange(recordStore(), userName, password, key, unfinished);
    if (resumed == ResumeOutcome::NoPendingChange)
        key = openCredential(stored, password, userName, credentialNow, upgradeFailed, resealFailed);
    else
        credentialNow = readStoredCredential(userName);
    wipeText(password);
    if (upgradeFailed) {
        messages().showMessage(registryErrorMessage());
        return;
    }
    if (!key.isValid()) {
        messages().showMessage("密码错误！"_t);
        return;
    }

    shared().currentUser.userName = userName;
    shared().currentUser.storedCredential = credentialNow;
    recordStore().setVaultKey(std::move(key));
    appendLog("登录成功 - "_t + userName);
    if (resumed == ResumeOutcome::Unfinished)
        appendLog("密码修改未完成："_t + unfinished.category + ' ' + unfinished.error);
    if (resealFailed)
        appendLog("登录凭据未能按当前参数重新加密，将在下次登录时重试"_t);
    // Folders and registries made before the program made them owner-only are closed now.
    restrictUserFilesToOwner(userName);
    reloadCategories(shared().currentUser);
    reloadEntries(selectedCategoryText(), false);
    rebuildSearchIndex();
    if (c.signInButton)
        c.signInButton->setText(toQString("注 销 登 录"_t));
    startSessionGuard(userName);
}

void signOut() {
    const MainControls& c = mainControls();
    wipeSearchIndex();
    wipeText(shared().currentUser.userName);
    wipeText(shared().currentUser.storedCredential);
    recordStore().closeAllTables();
    if (c.signInButton)
        c.signInButton->setText(toQString("登 录 账 户"_t));
    if (c.categoryList) {
        const QSignalBlocker block(c.categoryList);
        c.categoryList->clear();
    }
    if (c.categoryBox) {
        const QSignalBlocker block(c.categoryBox);
        c.categoryBox->clear();
    }
    // The rows, the entries they show (wiped) and the entry boxes.
    clearEntries();
    clearBox(c.signInPasswordBox);
    stopSessionGuard();  // also takes Norvik's secret off the clipboard
    appendLog("账号注销成功"_t);
}

}  // namespace norvik
