#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <sodium.h>

namespace norvik {

QString toQString(const Text& text) {
    QStringDecoder decoder("GB18030");
    return decoder.decode(text);
}

Text fromQString(const QString& string) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(string);
}

Text textFromUtf8(const char* utf8, std::ptrdiff_t size) {
    return fromQString(QString::fromUtf8(utf8, size));
}

void wipeText(Text& text) {
    if (text.isEmpty() || !text.isDetached()) {
        // Shared (or raw) bytes belong to another holder too: only this reference goes.
        text.clear();
        return;
    }
    sodium_memzero(text.data(), static_cast<size_t>(text.size()));
    // Emptied in place: the zeroed buffer stays with the text until it is reassigned or
    // destroyed, so what was wiped can be checked without touching released memory.
    text.truncate(0);
}

}  // namespace norvik
