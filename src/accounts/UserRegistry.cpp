#include "accounts/UserRegistry.h"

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

}  // namespace norvik
