#include "store/UserRegistry.h"

#include "crypto/CredentialSeal.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace norvik {

namespace {
const Text kCredentialKey = "pwd";
}  // namespace

const char* const kPreviousCredentialKey = "pwd.previous";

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

bool replaceUserCredential(const Text& userName, const Text& password, const VaultKey& key,
                           const Text& replaced) {
    if (userName.isEmpty() || !key.isValid())
        return false;
    const Text sealed = sealVaultKey(password, userName, key);
    if (sealed.isEmpty())
        return false;
    // One replacement of the file for both keys: there is no moment where the new value stands
    // and the old one is gone, nor one where the old value is kept twice.
    IniFile registry(userRegistryPath());
    return registry.writeValues(userName, {{Text(kPreviousCredentialKey), replaced}, {kCredentialKey, sealed}});
}

bool restrictUserFilesToOwner(const Text& userName) {
    // A section name from an older registry may be ".." or hold a separator; its "folder" is
    // then some other folder, which is not ours to change.
    const Text folder = userFolderPath(userName);
    const bool folderDone =
        !isAcceptableUserName(userName) || !directoryExists(folder) || restrictToOwner(folder);
    return restrictToOwner(userRegistryPath()) && folderDone;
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
