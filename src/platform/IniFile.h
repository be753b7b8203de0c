#pragma once
// An INI file with private-profile semantics: sections in file order, a new section appended
// at the end, a value replaced in place, every other line left as it stands. Section and key
// names match exactly, byte for byte. Lines are written with CRLF ends. Every write replaces
// the whole file atomically, so a crash leaves the old or the new file, never a torn one, and
// the file written is readable by its owner only (0600 on POSIX) from its first byte, whatever
// mode it had before; a link at its name is replaced, never written through (see AtomicFile).
#include "platform/CodePage.h"

#include <QList>
#include <optional>
#include <utility>

namespace norvik {

// One change of a write: sets key in section to value, or, without a value, removes the key's line.
struct IniEdit {
    Text section;
    Text key;
    std::optional<Text> value;
};

class IniFile {
public:
    explicit IniFile(Text path);

    const Text& path() const { return path_; }

    // Every section name, in file order (duplicates listed once, at their first place).
    // An empty list when the file is missing or unreadable.
    QList<Text> sectionNames() const;
    // The value of key in the first section named section; nothing when the file, the section
    // or the key is missing.
    std::optional<Text> readValue(const Text& section, const Text& key) const;
    // Sets key in section to value, creating file, section and key as needed. False when the
    // file cannot be written (the file then holds exactly what it held before).
    [[nodiscard]] bool writeValue(const Text& section, const Text& key, const Text& value);
    // Sets several keys of one section in a single replacement of the file, in the given order
    // (a new key goes after the section's last line): a crash leaves all of them or none.
    [[nodiscard]] bool writeValues(const Text& section, const QList<std::pair<Text, Text>>& entries);
    // Applies every edit, in order, in a single replacement of the file: all of them or none. A key
    // to remove that is not there changes nothing; a removal never creates a section.
    [[nodiscard]] bool apply(const QList<IniEdit>& edits);

private:
    Text path_;
};

}  // namespace norvik
