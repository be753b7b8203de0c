#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <QFile>

namespace norvik {

namespace {

// Blanks and tabs around names and values are not part of them, as in private-profile files.
Text trimmed(const Text& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

QList<Text> readLines(const Text& path, bool* readable = nullptr) {
    QFile file(nativePath(path));
    QList<Text> lines;
    if (!file.open(QIODevice::ReadOnly)) {
        if (readable)
            *readable = !file.exists();
        return lines;
    }
    const Text content = file.readAll();
    if (readable)
        *readable = file.error() == QFileDevice::NoError;
    if (content.isEmpty())
        return lines;
    lines = content.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();  // the line end of the last line
    for (Text& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// The section name of a line "[name]", or nothing when the line is not a section header.
std::optional<Text> sectionOf(const Text& line) {
    const Text t = trimmed(line);
    if (!t.startsWith('['))
        return std::nullopt;
    // The first ']' that is a character of its own: the second byte of a two-byte character
    // may be 0x5D too (綸 is BE 5D), and must not end the name.
    qsizetype close = -1;
    for (qsizetype i = 1; i < t.size(); ++i) {
        const auto byte = static_cast<unsigned char>(t[i]);
        if (byte == ']') {
            close = i;
            break;
        }
        if (byte >= 0x81)
            ++i;  // a lead byte: the next byte belongs to its character
    }
    if (close < 0)
        return std::nullopt;
    // The name between the brackets is kept whole: " a" and "a" are different users.
    return t.mid(1, close - 1);
}

// The key of a line "key=value" and its value, or nothing.
std::optional<std::pair<Text, Text>> entryOf(const Text& line) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0 || sectionOf(line))
        return std::nullopt;
    return std::make_pair(trimmed(line.left(eq)), trimmed(line.mid(eq + 1)));
}

// Sets key in the first section named section: replaced in place, or added after the section's
// last non-blank line, or, without such a section, appended at the end in a new section.
void setLine(QList<Text>& lines, const Text& section, const Text& key, const Text& value) {
    const Text entryLine = key + '=' + value;
    qsizetype sectionLine = -1;
    qsizetype lastContentLine = -1;  // last non-blank line of the section
    qsizetype keyLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            if (sectionLine >= 0)
                break;
            if (*name == section) {
                sectionLine = i;
                lastContentLine = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (!trimmed(lines[i]).isEmpty())
            lastContentLine = i;
        if (const auto entry = entryOf(lines[i]); entry && entry->first == key) {
            keyLine = i;
            break;
        }
    }
    if (keyLine >= 0)
        lines[keyLine] = entryLine;
    else if (sectionLine >= 0)
        lines.insert(lastContentLine + 1, entryLine);
    else {
        lines.append('[' + section + ']');
        lines.append(entryLine);
    }
}

// Removes key from the first section named section, if it is there.
void removeLine(QList<Text>& lines, const Text& section, const Text& key) {
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            if (inSection)
                return;
            inSection = *name == section;
            continue;
        }
        if (inSection) {
            if (const auto entry = entryOf(lines[i]); entry && entry->first == key) {
                lines.removeAt(i);
                return;
            }
        }
    }
}

}  // namespace

IniFile::IniFile(Text path) : path_(std::move(path)) {}

QList<Text> IniFile::sectionNames() const {
    QList<Text> names;
    for (const Text& line : readLines(path_))
        if (const auto name = sectionOf(line); name && !names.contains(*name))
            names.append(*name);
    return names;
}

std::optional<Text> IniFile::readValue(const Text& section, const Text& key) const {
    bool inSection = false;
    bool seenSection = false;
    for (const Text& line : readLines(path_)) {
        if (const auto name = sectionOf(line)) {
            if (seenSection && inSection)
                return std::nullopt;  // only the first section of that name counts
            inSection = *name == section;
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto entry = entryOf(line); entry && entry->first == key)
            return entry->second;
    }
    return std::nullopt;
}

bool IniFile::writeValue(const Text& section, const Text& key, const Text& value) {
    return writeValues(section, {{key, value}});
}

bool IniFile::writeValues(const Text& section, const QList<std::pair<Text, Text>>& entries) {
    QList<IniEdit> edits;
    for (const auto& [key, value] : entries)
        edits.append(IniEdit{section, key, value});
    return apply(edits);
}

bool IniFile::apply(const QList<IniEdit>& edits) {
    bool readable = true;
    QList<Text> lines = readLines(path_, &readable);
    if (!readable)
        return false;  // never replace a file we could not read whole
    for (const IniEdit& edit : edits) {
        if (edit.value)
            setLine(lines, edit.section, edit.key, *edit.value);
        else
            removeLine(lines, edit.section, edit.key);
    }

    Text content;
    for (const Text& line : lines)
        content += line + "\r\n";
    // Owner-only from the first byte, whatever mode the replaced file had; a write that fails
    // part-way (disk full, size limit) leaves the old file.
    AtomicFile file(nativePath(path_));
    if (!file.open())
        return false;
    if (file.device()->write(content) != content.size()) {
        file.cancel();
        return false;
    }
    return file.commit();
}

}  // namespace norvik
