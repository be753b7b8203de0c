/*
 * Helpers shared by the CSV reader and writer for text that may hold secrets. A string is wiped
 * before it is emptied. A buffer grows by copying into a new block and wiping the old one. Each
 * note line is joined with CR LF.
 */
#include "transfer/CsvText.h"

#include "crypto/Secrets.h"

#include <algorithm>

namespace norvik::csv {

void wipeString(QString& string) {
    // The wipe needs the string to be detached: a string still sharing its characters with other
    // copies is only cleared, and those copies keep their characters.
    if (!string.isEmpty() && string.isDetached())
        wipeBytes(string.data(), static_cast<size_t>(string.size()) * sizeof(QChar));
    string.clear();
}

void appendWiping(Text& buffer, QByteArrayView bytes) {
    const qsizetype needed = buffer.size() + bytes.size();
    if (needed > buffer.capacity()) {
        Text larger;
        // Capacity at least doubles. A buffer of capacity 10 holding 8 bytes that receives 5 grows
        // to max(13, 20) = 20.
        larger.reserve(std::max(needed, 2 * buffer.capacity()));
        larger.append(QByteArrayView(buffer));
        wipeText(buffer);
        buffer = std::move(larger);
    }
    buffer.append(bytes);
}

void appendNoteLine(Text& note, QByteArrayView label, QByteArrayView text) {
    if (text.isEmpty())
        return;
    if (!note.isEmpty())
        appendWiping(note, "\r\n");
    appendWiping(note, label);
    // CR and LF are never part of a multi-byte character in the code page: bytes are safe here.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        appendWiping(note, text.sliced(from, i - from));
        appendWiping(note, "\r\n");
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        from = i + 1;
    }
    appendWiping(note, text.sliced(from));
}

Text titleLabel() {
    return "标题："_t;
}

Text addressLabel() {
    return "网址："_t;
}

}  // namespace norvik::csv
