/*
 * Walks double-byte code page text in character steps chosen by pieceWidth. splitCharacters and
 * maskText take the same steps, so a masked text has exactly one star per split piece.
 */
#include "platform/TextPieces.h"

namespace norvik {

namespace {
// Width of the piece that starts at byte i.
qsizetype pieceWidth(const Text& text, qsizetype i) {
    // A byte at the very end has no partner, so it is a piece of its own even when it is a lead
    // byte.
    if (i + 1 >= text.size())
        return 1;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x81)
        return 2;
    if (b == 0x0D && text[i + 1] == 0x0A)
        return 2;
    return 1;
}
}  // namespace

int splitCharacters(const Text& text, QList<Text>& pieces) {
    pieces.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype w = pieceWidth(text, i);
        pieces.append(text.mid(i, w));
        i += w;
    }
    return static_cast<int>(pieces.size());
}

Text maskText(const Text& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += pieceWidth(text, i))
        ++count;
    return Text(count, '*');
}

}  // namespace norvik
