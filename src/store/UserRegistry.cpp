#include "store/UserRegistry.h"

#include "crypto/CredentialSeal.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace norvik {

namespace {
const Text kCredentialKey = "pwd";
}  // namespace

Text userRegistryPath() {
    return programDirectory() + pathSeparator() + "UserConfig.ini";
}

Text userFolderPath(const Text& userName) {
    return programDirectory() + pathSeparator() + userName;
}

Text userDirectoryOf(const Text& userName) {
    return userFolderPath(userName) + pathSeparator();
}

QList<Text> listUserNames() {
    return IniFile(userRegistryPath()).sectionNames();
}

Text readStoredCredential(const Text& userName) {
    if (userName.isEmpty())
        return Text();
    return IniFile(userRegistryPath()).readValue(userName, kCredentialKey).value_or(Text());
}

bool writeStoredCredential(const Text& userName, const Text& credential) {
    // An empty section name would be written as "[]" and could never be read back by name.
    if (userName.isEmpty())
        return false;
    IniFile registry(userRegistryPath());
    return registry.writeValue(userName, kCredentialKey, credential);
}

bool writeUserCredential(const Text& userName, const Text& password, const VaultKey& key) {
    if (!key.isValid())
        return false;
    const Text sealed = sealVaultKey(password, userName, key);
    if (sealed.isEmpty())
        return false;
    return writeStoredCredential(userName, sealed);
}

bool isAcceptableUserName(const Text& userName) {
    if (userName.isEmpty() || userName == "." || userName == "..")
        return false;
    // Characters, not bytes: a trail byte of a two-byte character may equal '\' or '|'.
    static const QString forbidden = QStringLiteral("/\\[]<>:\"|?*");
    const QString name = toQString(userName);
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control || forbidden.contains(ch))
            return false;
    return true;
}

}  // namespace norvik

namespace norvik {

namespace {

const Text kClipboardClearSecondsKey = "clipboardClearSeconds";
const Text kIdleSignOutMinutesKey = "idleSignOutMinutes";
const Text kSignOutOnScreenLockKey = "signOutOnScreenLock";

// A decimal value from 0 to max, nothing else.
std::optional<int> boundedNumber(const std::optional<Text>& value, int max) {
    if (!value || value->isEmpty() || value->size() > 9)
        return std::nullopt;
    for (const char ch : *value)
        if (ch < '0' || ch > '9')
            return std::nullopt;
    const int number = value->toInt();
    return number <= max ? std::optional<int>(number) : std::nullopt;
}

}  // namespace

UserOptions readUserOptions(const Text& userName) {
    UserOptions options;
    if (userName.isEmpty())
        return options;
    const IniFile registry(userRegistryPath());
    options.clipboardClearSeconds =
        boundedNumber(registry.readValue(userName, kClipboardClearSecondsKey), UserOptions::kMaxClipboardClearSeconds)
            .value_or(options.clipboardClearSeconds);
    options.idleSignOutMinutes =
        boundedNumber(registry.readValue(userName, kIdleSignOutMinutesKey), UserOptions::kMaxIdleSignOutMinutes)
            .value_or(options.idleSignOutMinutes);
    const std::optional<Text> onLock = registry.readValue(userName, kSignOutOnScreenLockKey);
    if (onLock == Text("0") || onLock == Text("1"))
        options.signOutOnScreenLock = *onLock == "1";
    return options;
}

bool writeUserOptions(const Text& userName, const UserOptions& options) {
    // Options never make a section: a section by itself would count as a registered user.
    if (userName.isEmpty() || !listUserNames().contains(userName))
        return false;
    IniFile registry(userRegistryPath());
    return registry.writeValue(userName, kClipboardClearSecondsKey, Text::number(options.clipboardClearSeconds)) &&
           registry.writeValue(userName, kIdleSignOutMinutesKey, Text::number(options.idleSignOutMinutes)) &&
           registry.writeValue(userName, kSignOutOnScreenLockKey, Text(options.signOutOnScreenLock ? "1" : "0"));
}

}  // namespace norvik
