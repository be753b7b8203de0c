#include "transfer/CsvText.h"

#include "crypto/Secrets.h"

#include <algorithm>

namespace norvik::csv {

void wipeString(QString& string) {
    if (!string.isEmpty() && string.isDetached())
        wipeBytes(string.data(), static_cast<size_t>(string.size()) * sizeof(QChar));
    string.clear();
}

void appendWiping(Text& buffer, QByteArrayView bytes) {
    const qsizetype needed = buffer.size() + bytes.size();
    if (needed > buffer.capacity()) {
        Text larger;
        larger.reserve(std::max(needed, 2 * buffer.capacity()));
        larger.append(QByteArrayView(buffer));
        wipeText(buffer);
        buffer = std::move(larger);
    }
    buffer.append(bytes);
}

}  // namespace norvik::csv
