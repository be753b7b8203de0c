#pragma once
// The program's code page. A "text" is a byte string in GB18030 (a superset of GBK);
// lengths and positions count bytes. Conversion to QString happens only at the widget and
// file-system borders.
#include <QByteArray>
#include <QString>
#include <cstddef>

namespace norvik {

using Text = QByteArray;

// GB18030 bytes -> Unicode, for widgets and native paths. Bytes that form no character (a
// character cut short at the end too) become U+FFFD each, so nothing is dropped unseen.
QString toQString(const Text& text);
// Unicode -> GB18030 bytes; every Unicode character has a GB18030 form, so nothing is lost.
Text fromQString(const QString& string);
// A UTF-8 source literal as a text in the code page.
Text textFromUtf8(const char* utf8, std::ptrdiff_t size = -1);

// Zeroes a text's bytes and empties it; its own buffer stays with it (zeroed) until it is
// reassigned or destroyed. Best effort: a shared copy elsewhere keeps its bytes, so secrets are
// held in one copy where it matters; a shared text only drops its reference.
void wipeText(Text& text);

inline namespace literals {
// "信息："_t is the text of that literal in the code page.
inline Text operator""_t(const char* utf8, std::size_t size) {
    return textFromUtf8(utf8, static_cast<std::ptrdiff_t>(size));
}
}  // namespace literals

}  // namespace norvik
