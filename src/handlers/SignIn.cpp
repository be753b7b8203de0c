#include "handlers/SignIn.h"

#include "platform/Clock.h"
#include "store/UserRegistry.h"
#include "crypto/SecretBuffer.h"
#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/MessageService.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "store/PasswordChange.h"
#include "handlers/ResumePlace.h"
#include "store/RecordStore.h"
#include "vault/RecycleBin.h"
#include "vault/Session.h"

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

bool (*memoryLockCheck)() = nullptr;

Text registryErrorMessage() {
    return "数据库："_t + userRegistryPath() + "   出现错误！"_t;
}

// What a pending password change left to say, line by line, for the log and the box at sign-in.
QList<Text> pendingChangeReport(const SignInOpening& opened) {
    QList<Text> lines;
    if (opened.pending == SignInOpening::Pending::AwaitsNewPassword)
        lines.append("密码修改尚未完成：请用新密码登录以完成修改。用旧密码只能打开尚未转到新密码下的分类。"_t);
    if (opened.pending == SignInOpening::Pending::Unfinished) {
        if (!opened.report.category.isEmpty() || !opened.report.outcome.text.isEmpty())
            lines.append("密码修改未完成："_t + opened.report.category + ' ' + opened.report.outcome.text);
        else
            lines.append("密码修改未完成：没有一个分类能用新旧密码打开"_t);
    }
    if (!opened.report.untouched.isEmpty())
        lines.append(opened.report.untouchedText());
    return lines;
}

}  // namespace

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

    SignInOpening opened = openForSignIn(recordStore(), userName, password);
    wipeText(password);
    switch (opened.outcome) {
    case SignInOpening::Outcome::Opened: break;
    case SignInOpening::Outcome::WriteFailed: messages().showMessage(registryErrorMessage()); return;
    case SignInOpening::Outcome::WrongPassword: messages().showMessage("密码错误！"_t); return;
    case SignInOpening::Outcome::KeyMismatch:
        // Someone who can write the registry must not get an empty vault that looks like the user's.
        messages().showMessage("登录凭据与数据不符，未登录"_t);
        return;
    }

    recordStore().setVaultKey(std::move(opened.key));
    appendLog("登录成功 - "_t + userName);
    const QList<Text> pendingReport = pendingChangeReport(opened);
    for (const Text& line : pendingReport)
        appendLog(line);
    if (opened.pendingSetAside)
        appendLog("发现无法验证的密码修改记录，已移到 pwd.next.rejected，未予采用"_t);
    if (opened.upgradedLegacy)
        appendLog("建议修改密码：旧格式的登录凭据可能仍留在备份中"_t);
    if (opened.resealFailed)
        appendLog("登录凭据未能按当前参数重新加密，将在下次登录时重试"_t);
    // Folders and registries made before the program made them owner-only are closed now.
    restrictUserFilesToOwner(userName);
    const UserOptions userOptions = readUserOptions(userName);
    recordStore().setHistoryLimit(userOptions.historyMax);
    // A category move to or from the recycle bin that a crash cut short is finished before the
    // categories are listed, so none shows twice or goes missing.
    if (const Outcome finished = finishBinMoves(recordStore(), userName, userName); !finished)
        appendLog(finished.text);
    CurrentUserRecord signingIn{userName, Text()};
    reloadCategories(signingIn);
    reloadEntries(selectedCategoryText(), false);
    // The categories are listed and their tables open: from here on the user is signed in, and
    // whoever follows the session (the find index, the session guard) reads them now.
    Session::instance().begin(userName, opened.credentialNow);
    if (c.signInButton)
        c.signInButton->setText(toQString("注 销 登 录"_t));
    // Not fatal, but not silent either: once per sign-in, after every key of the session exists.
    if ((memoryLockCheck ? memoryLockCheck : secretMemoryLockFailed)())
        appendLog("无法锁定内存，密钥可能被写入交换区"_t);
    // Back to where a lock left this user; a sign-in as anyone else starts clean.
    resumePlace(userName, userOptions.resumeAfterSignOut);
    // Items kept longer than the user's days go for good; after the list is shown, so it waits
    // for nothing.
    int purged = 0;
    if (const Outcome emptied = purgeBin(recordStore(), userName, userOptions.binDays, currentLocalTime(), purged);
        !emptied)
        appendLog(emptied.text);
    // An unfinished change must not pass unnoticed in the log.
    if (!pendingReport.isEmpty())
        messages().showMessage(pendingReport.join('\n'));
}

void removeUnsafeCredentialCopies() {
    for (const Text& name : removeUnkeepableCredentialCopies())
        appendLog("已删除旧格式的登录凭据备份 - "_t + name);
}

void overrideMemoryLockCheck(bool (*check)()) {
    memoryLockCheck = check;
}

void signOut() {
    const MainControls& c = mainControls();
    Session::instance().end();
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
    forgetPlace();  // the sign-out button starts the next sign-in clean; a lock keeps its place after this
    appendLog("账号注销成功"_t);
}

}  // namespace norvik
