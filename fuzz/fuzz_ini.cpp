// Any bytes as UserConfig.ini, then everything the program does with the registry: list the
// users, read every credential, write one in place and one for a new user. Beyond "no crash",
// the registry's promises are checked: a written value reads back, a new user comes last, and
// no other user's value changes.
#include "FuzzSupport.h"

#include "store/UserRegistry.h"
#include "store/UserRegistry.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QHash>

using namespace norvik;

namespace {

// Values the program writes are printable ASCII without blanks at either end.
const Text kValueA = "NV2$1$8192$00$11$22";
const Text kValueB = "0123456789ABCDEF";

QHash<Text, Text> valuesOf(const QList<Text>& names) {
    QHash<Text, Text> values;
    for (const Text& name : names)
        values.insert(name, readStoredCredential(name));
    return values;
}

void requireOthersUnchanged(const QHash<Text, Text>& before, const Text& written) {
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() != written)
            fuzz::require(readStoredCredential(it.key()) == it.value(), "a write changed another user's value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        setProgramDirectory(fuzz::scratchDirectory());
        return true;
    }();
    (void)ready;
    const Text path = userRegistryPath();
    fuzz::writeBytes(path, data, size);

    // Names that could not have been registered are still listed and read (the file may come
    // from elsewhere), but only sound names are written under.
    const QList<Text> names = listUserNames();
    if (names.size() > 64)
        return 0;  // the checks below read every name; keep one input cheap
    const QHash<Text, Text> before = valuesOf(names);

    // A value replaced in place.
    for (const Text& name : names) {
        if (!isAcceptableUserName(name))
            continue;
        fuzz::require(writeStoredCredential(name, kValueA).ok(), "writing an existing user failed");
        fuzz::require(readStoredCredential(name) == kValueA, "a value written in place does not read back");
        fuzz::require(listUserNames() == names, "a write in place changed the list of users");
        requireOthersUnchanged(before, name);
        break;
    }

    // A new user, named after the input's last bytes so the name varies too.
    Text fresh = "u" + Text(reinterpret_cast<const char*>(data) + size - qMin<std::size_t>(size, 8),
                            static_cast<qsizetype>(qMin<std::size_t>(size, 8)));
    // Names come from the account box, so they are always whole characters of the code page.
    const bool typeable = fromQString(toQString(fresh)) == fresh;
    if (typeable && isAcceptableUserName(fresh) && !names.contains(fresh)) {
        const QHash<Text, Text> current = valuesOf(names);
        fuzz::require(writeStoredCredential(fresh, kValueB).ok(), "writing a new user failed");
        fuzz::require(readStoredCredential(fresh) == kValueB, "a new user's value does not read back");
        const QList<Text> after = listUserNames();
        fuzz::require(after == names + QList<Text>{fresh}, "a new user is not listed last");
        requireOthersUnchanged(current, fresh);
    }
    return 0;
}
