#include "handlers/Registration.h"

#include "crypto/CredentialSeal.h"
#include "store/PasswordChange.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "handlers/MessageService.h"
#include "platform/FileSystem.h"

#include <QDialog>
#include <QLineEdit>

namespace norvik {

namespace {

// The number users are asked to call when the registry cannot be written.
const char* const kContactNumber = "800800";

void refuse(const Text& message, QLineEdit* focus, bool empty = false) {
    messages().showMessage(message);
    if (focus) {
        if (empty)
            focus->clear();
        focus->setFocus();
    }
}

// "注册失败…" or "修改失败…": what failed, and the number users are asked to call.
Text failureMessage(const Text& failed) {
    return failed + "，请重试或联系作者 QQ："_t + kContactNumber + "！"_t;
}

// Tables that open under neither key stay as they are; the user is told which.
void reportUntouched(const ChangeReport& report) {
    if (!report.untouched.isEmpty())
        messages().showMessage(report.untouchedText());
}

}  // namespace

void registerUser(const AccountControls& window) {
    const QList<Text> names = listUserNames();
    const Text account = textOf(window.accountBox);
    Text password = textOf(window.passwordBox);
    Text confirm = textOf(window.confirmBox);
    const auto done = [&] {
        wipeText(password);
        wipeText(confirm);
    };

    if (account.isEmpty()) {
        done();
        return refuse("请填写账号！"_t, window.accountBox);
    }
    if (password.isEmpty()) {
        done();
        return refuse("请填写密码！"_t, window.passwordBox);
    }
    if (confirm.isEmpty()) {
        done();
        return refuse("请填写确认密码！"_t, window.confirmBox);
    }
    if (!isAcceptableUserName(account)) {
        done();
        return refuse("账号含有非法字符！"_t, window.accountBox);
    }
    // A name that differs from a user's only in letter case would share that user's folder.
    if (isTakenUserName(names, account)) {
        done();
        return refuse("用户名重复，请重新填写！"_t, window.accountBox, true);
    }
    if (password != confirm) {
        done();
        return refuse("确认密码与密码不等！"_t, window.confirmBox, true);
    }

    // The folder first: a registered user without a folder could never keep a category. It is
    // owner-only, also when an existing folder is kept; one that cannot be made so is refused.
    const Text folder = userFolderPath(account);
    const bool registered =
        makeDirectory(folder) && restrictToOwner(folder) && writeUserCredential(account, password, newVaultKey());
    done();
    if (!registered) {
        messages().showMessage(failureMessage("注册失败"_t));
        return;
    }
    messages().showMessage("注册成功！"_t);
    if (window.window)
        window.window->accept();
}

void changePassword(const AccountControls& window) {
    const QList<Text> names = listUserNames();
    const Text account = textOf(window.changeAccountBox);
    Text oldPassword = textOf(window.oldPasswordBox);
    Text newPassword = textOf(window.newPasswordBox);
    const auto done = [&] {
        wipeText(oldPassword);
        wipeText(newPassword);
    };

    if (account.isEmpty()) {
        done();
        return refuse("请填写账号！"_t, window.changeAccountBox);
    }
    if (oldPassword.isEmpty()) {
        done();
        return refuse("请填写原密码！"_t, window.oldPasswordBox);
    }
    if (newPassword.isEmpty()) {
        done();
        return refuse("请填写新密码！"_t, window.newPasswordBox);
    }
    if (oldPassword == newPassword) {
        done();
        return refuse("旧密码与新密码相同！"_t, window.newPasswordBox, true);
    }
    if (!names.contains(account)) {
        done();
        return refuse("账号不存在！"_t, nullptr);
    }

    // An earlier change that did not finish is finished first; only its new password opens it.
    ChangeOpening opened = openForChange(recordStore(), account, oldPassword);
    switch (opened.outcome) {
    case ChangeOpening::Outcome::Opened: break;
    case ChangeOpening::Outcome::WrongPassword: done(); return refuse("原密码错误！"_t, window.oldPasswordBox);
    case ChangeOpening::Outcome::PendingChange:
        done();
        return refuse("上次的密码修改尚未完成，请在“旧的密码”中填写上次设置的新密码！"_t, window.oldPasswordBox);
    case ChangeOpening::Outcome::FinishFailed:
        done();
        reportUntouched(opened.report);
        messages().showMessage(failureMessage("修改失败"_t));
        return;
    }
    // A new vault key: the old password, and any copy of the registry sealed under it, opens
    // nothing after the change. Every table moves to the new key.
    const ChangeReport report =
        opened.legacy ? opened.report : changeVaultPassword(recordStore(), account, opened.key, newPassword);
    const bool changed =
        opened.legacy ? writeUserCredential(account, newPassword, opened.key).ok() : report.outcome.ok();
    done();
    // The signed-in user's own record follows, so that what checks the password later checks the new one.
    if (shared().currentUser.userName == account)
        shared().currentUser.storedCredential = readStoredCredential(account);
    if (!changed) {
        reportUntouched(report);
        messages().showMessage(failureMessage("修改失败"_t));
        return;
    }
    messages().showMessage("修改成功！"_t);
    reportUntouched(report);
    if (window.window)
        window.window->accept();
}

}  // namespace norvik
