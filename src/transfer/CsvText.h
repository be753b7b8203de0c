#pragma once
// What the CSV reader and writer share: growing and letting go of text without leaving a copy of
// a secret behind in freed memory.
#include "platform/CodePage.h"

#include <QByteArrayView>
#include <QString>

namespace norvik::csv {

// Wipes the string's characters when it owns them alone, and empties it.
void wipeString(QString& string);
// Appends bytes to buffer. Growing, it doubles into a new block and wipes the old one, so no copy
// of a secret is left in freed memory, and n bytes cost O(n) copying however they arrive.
void appendWiping(Text& buffer, QByteArrayView bytes);
// Appends one line of a foreign entry's note: a line break first unless note is empty, then
// label and text (in the code page), each line break of text (CR, LF or CR LF) as the note box
// writes it: CR LF. Nothing for an empty text. The importers of CSV and KDBX build their notes so.
void appendNoteLine(Text& note, QByteArrayView label, QByteArrayView text);
// The labels of those lines.
Text titleLabel();    // "标题："
Text addressLabel();  // "网址："

}  // namespace norvik::csv
