#pragma once
// Characters of the double-byte code page, as the entry list counts them for masking.
#include "platform/CodePage.h"

#include <QList>

namespace norvik {

// Splits text into characters: a byte of 0x81 or above and the byte after it are one piece,
// a CR LF pair is one piece, every other byte (and a lone last byte) is a piece of its own.
// Returns the number of pieces.
int splitCharacters(const Text& text, QList<Text>& pieces);
// One "*" per piece of text.
Text maskText(const Text& text);

}  // namespace norvik
