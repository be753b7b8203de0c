#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace norvik {

namespace {
// Zeroing that the compiler may not drop as a dead store (the cryptographic library lives a
// layer up; the system's own call serves here).
void zeroBytes(char* bytes, std::size_t size) {
#if defined(_WIN32)
    SecureZeroMemory(bytes, size);
#elif defined(__GLIBC__)
    explicit_bzero(bytes, size);
#else
    volatile char* p = bytes;
    while (size--)
        *p++ = 0;
#endif
}
}  // namespace

// Opening a named converter is the expensive part of a conversion: one per thread serves every
// call, reset first so that each text is converted as by a fresh one.
QString toQString(const Text& text) {
    thread_local QStringDecoder decoder("GB18030");
    decoder.resetState();
    QString string = decoder.decode(text);
    // The decoder keeps the bytes of a character cut short at the end for the next call, which
    // never comes: "a\xD2" would read as "a", and a name made only of such bytes as nothing at
    // all. A line end after the text flushes them as replacement characters.
    const QString tail = decoder.decode(QByteArrayView("\n", 1));
    string.append(QStringView(tail).chopped(1));
    return string;
}

Text fromQString(const QString& string) {
    thread_local QStringEncoder encoder("GB18030");
    encoder.resetState();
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
    zeroBytes(text.data(), static_cast<std::size_t>(text.size()));
    // Emptied in place: the zeroed buffer stays with the text until it is reassigned or
    // destroyed, so what was wiped can be checked without touching released memory.
    text.truncate(0);
}

}  // namespace norvik
