/*
 * Helpers for the fuzz targets. The scratch directory is made once, on first use, under /dev/shm
 * when that exists and otherwise under the system temp path; later calls return the same path.
 * writeBytes replaces a file's contents, and clearScratch empties the directory between inputs.
 * Any failure goes through fail, which prints a message and aborts.
 */
#include "FuzzSupport.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sodium.h>

namespace norvik::fuzz {

const QByteArray kMemoSeparator = QByteArrayLiteral("\n@@NORVIK-EDT@@\n");

const Text& scratchDirectory() {
    // The lambda runs only on the first call, so every later call shares one directory.
    static QTemporaryDir* dir = [] {
        // /dev/shm keeps the many small writes (and SQLite's fsyncs) off the disk.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto* d = new QTemporaryDir(base + QStringLiteral("/norvik-fuzz-XXXXXX"));
        if (!d->isValid())
            fail("cannot make the scratch directory");
        return d;
    }();
    static const Text path = fromQString(dir->path());
    return path;
}

void writeBytes(const Text& path, const std::uint8_t* data, std::size_t size) {
    QFile file(nativePath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write a scratch file");
    // Empty input skips the write but still leaves a truncated, empty file. A short write aborts.
    if (size && file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        fail("cannot write a scratch file");
}

void writeBytes(const Text& path, const QByteArray& bytes) {
    writeBytes(path, reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

void clearScratch() {
    QDir dir(toQString(scratchDirectory()));
    // Only files are listed, hidden and system ones included, so subfolders stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

VaultKey fixedVaultKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

Text seedTablePassword() {
    return "fuzz";
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    // Flushing first makes sure the message is out before abort ends the process without normal
    // cleanup.
    std::fflush(stderr);
    std::abort();
}

}  // namespace norvik::fuzz
