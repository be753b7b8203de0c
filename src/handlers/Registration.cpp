#include "handlers/Registration.h"

#include "crypto/CredentialSeal.h"
#include "store/UserRegistry.h"
#include "handlers/MessageService.h"
#include "platform/FileSystem.h"
#include "store/TableProbe.h"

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

// The vault key that oldPassword opens for userName, or an invalid key. A legacy credential
// that the password unseals yields a fresh key (nothing was ever sealed under the old form),
// but only while the user's folder holds none of Norvik's own tables: a planted legacy value
// must not replace the credential that opens them.
VaultKey openForChange(const Text& stored, const Text& oldPassword, const Text& userName) {
    if (stored.isEmpty())
        return VaultKey();
    if (isLegacyCredential(stored))
        return verifyLegacyCredential(stored, oldPassword, userName) && !holdsOwnTable(userFolderPath(userName))
                   ? newVaultKey()
                   : VaultKey();
    return openVaultKey(stored, oldPassword, userName);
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
    if (names.contains(account)) {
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
    const bool registered = makeDirectory(folder) && restrictToOwner(folder) &&
                            writeUserCredential(account, password, newVaultKey());
    done();
    if (!registered) {
        messages().showMessage("注册失败，请重试或联系作者 QQ："_t + kContactNumber + "！"_t);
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

    // The same vault key sealed again under the new password, so every table stays readable.
    const VaultKey key = openForChange(readStoredCredential(account), oldPassword, account);
    if (!key.isValid()) {
        done();
        return refuse("原密码错误！"_t, window.oldPasswordBox);
    }
    const bool changed = writeUserCredential(account, newPassword, key);
    done();
    if (!changed) {
        messages().showMessage("修改失败，请重试或联系作者 QQ："_t + kContactNumber + "！"_t);
        return;
    }
    messages().showMessage("修改成功！"_t);
    if (window.window)
        window.window->accept();
}

}  // namespace norvik
