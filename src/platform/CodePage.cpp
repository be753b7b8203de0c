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
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), static_cast<size_t>(text.size()));
    text.clear();
}

}  // namespace norvik
