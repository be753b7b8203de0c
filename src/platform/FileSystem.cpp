#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvik {

namespace {
Text& programDirectoryOverride() {
    static Text directory;
    return directory;
}

FileFaultHook& fileFaultHook() {
    static FileFaultHook hook;
    return hook;
}

// The first buffer of a read when the file claims to be small.
constexpr qint64 kFirstReadBlock = 64 * 1024;

// Reads through readSome (bytes read, 0 at the end, -1 on failure) into a buffer that doubles
// when full, up to maxBytes + 1: sized for the claimed size plus the byte that shows the end, so
// a file that tells the truth is read without a copy. The buffer that is outgrown is wiped.
template <typename ReadSome>
FileRead readBounded(qint64 claimedSize, qint64 maxBytes, QByteArray& bytes, ReadSome readSome) {
    const qint64 limit = maxBytes + 1;
    QByteArray buffer(static_cast<qsizetype>(std::min(limit, std::max(claimedSize + 1, kFirstReadBlock))),
                      Qt::Uninitialized);
    qint64 used = 0;
    for (;;) {
        if (used == buffer.size()) {
            if (used >= limit)
                break;
            QByteArray larger(static_cast<qsizetype>(std::min(limit, 2 * used)), Qt::Uninitialized);
            std::memcpy(larger.data(), buffer.constData(), static_cast<size_t>(used));
            wipeText(buffer);
            buffer = std::move(larger);
        }
        const qint64 got = readSome(buffer.data() + used, buffer.size() - used);
        if (got < 0) {
            buffer.truncate(static_cast<qsizetype>(used));
            wipeText(buffer);
            return FileRead::Failed;
        }
        if (got == 0)
            break;
        used += got;
    }
    buffer.truncate(static_cast<qsizetype>(used));
    if (used > maxBytes) {
        wipeText(buffer);
        return FileRead::TooLarge;
    }
    bytes = std::move(buffer);
    return FileRead::Read;
}
}  // namespace

Text pathSeparator() {
#ifdef _WIN32
    return Text("\\");
#else
    return Text("/");
#endif
}

qsizetype fileNameStart(const Text& path) {
    for (qsizetype i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/' || pathSeparator().contains(c))
            return i;
    }
    return 0;
}

Text programDirectory() {
    if (!programDirectoryOverride().isEmpty())
        return programDirectoryOverride();
    Text directory = fromQString(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    while (directory.size() > 1 && directory.endsWith(pathSeparator()))
        directory.chop(1);
    return directory;
}

void setProgramDirectory(const Text& directory) {
    Text cleaned = directory;
    while (cleaned.size() > 1 && cleaned.endsWith(pathSeparator()))
        cleaned.chop(1);
    programDirectoryOverride() = cleaned;
}

QString nativePath(const Text& path) {
    return toQString(path);
}

bool fileExists(const Text& path) {
    const QFileInfo info(nativePath(path));
    return info.exists() && !info.isDir();
}

bool directoryExists(const Text& path) {
    return QFileInfo(nativePath(path)).isDir();
}

bool makeDirectory(const Text& path) {
#ifdef _WIN32
    if (injectedFileFault(FileStep::MakeFolder, nativePath(path)) != 0)
        return directoryExists(path);
    return QDir().mkpath(nativePath(path)) && directoryExists(path);
#else
    // Owner-only from the start (0700), missing parents too: every folder the program makes
    // holds credentials or entries. An existing folder is left as it is.
    QStringList missing;
    QFileInfo info(nativePath(path));
    while (!info.exists()) {
        missing.prepend(info.absoluteFilePath());
        const QFileInfo parent(info.absolutePath());
        if (parent.absoluteFilePath() == info.absoluteFilePath())
            break;
        info = parent;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& folder : missing)
        if (injectedFileFault(FileStep::MakeFolder, folder) != 0 ||
            (!QDir().mkdir(folder, ownerOnly) && !QFileInfo(folder).isDir()))
            return false;
    return directoryExists(path);
#endif
}

bool restrictToOwner(const Text& path) {
#ifdef _WIN32
    return fileExists(path) || directoryExists(path);
#else
    const QByteArray native = QFile::encodeName(nativePath(path));
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    const mode_t wanted = S_ISDIR(st.st_mode) ? kOwnerOnlyFolderMode : kOwnerOnlyFileMode;
    if ((st.st_mode & kPermissionBits) == wanted)
        return true;
    return ::chmod(native.constData(), wanted) == 0;
#endif
}

bool createOwnerOnlyFile(const Text& path) {
    // An existing file is kept whatever the folder allows, as the system itself does.
    if (!fileExists(path) && injectedFileFault(FileStep::CreateFile, nativePath(path)) != 0)
        return false;
#ifdef _WIN32
    QFile file(nativePath(path));
    if (file.exists())
        return true;
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
    const QByteArray native = QFile::encodeName(nativePath(path));
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnlyFileMode);
    if (fd < 0)
        return errno == EEXIST && fileExists(path);
    ::close(fd);
    return true;
#endif
}

bool deleteFile(const Text& path) {
    if (!fileExists(path))
        return false;
    return QFile::remove(nativePath(path));
}

FileRead readRegularFile(const Text& path, qint64 maxBytes, QByteArray& bytes) {
    wipeText(bytes);
#ifdef _WIN32
    // Pipes and devices have their own namespace here; a folder or a missing file is no file.
    const QFileInfo info(nativePath(path));
    if (info.exists() && !info.isFile())
        return FileRead::NotRegularFile;
    QFile file(nativePath(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return FileRead::CannotOpen;
    if (file.size() > maxBytes)
        return FileRead::TooLarge;
    return readBounded(file.size(), maxBytes, bytes,
                       [&file](char* into, qint64 room) { return file.read(into, room); });
#else
    const QByteArray native = QFile::encodeName(nativePath(path));
    // Non-blocking: opening a FIFO that no one writes to would otherwise wait for a writer.
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return FileRead::CannotOpen;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return FileRead::Failed;
    // What the descriptor is, not what the name was when someone looked: no swap in between.
    if (!S_ISREG(st.st_mode))
        return FileRead::NotRegularFile;
    if (st.st_size > maxBytes)
        return FileRead::TooLarge;
    return readBounded(st.st_size, maxBytes, bytes, [fd](char* into, qint64 room) -> qint64 {
        for (;;) {
            const ssize_t got = ::read(fd, into, static_cast<size_t>(room));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    });
#endif
}

int listFiles(const Text& directory, const Text& pattern, QList<Text>& names, bool withDirectory) {
    names.clear();
    Text prefix = directory;
    if (!prefix.endsWith(pathSeparator()))
        prefix += pathSeparator();
    QDir dir(nativePath(prefix));
    dir.setNameFilters({toQString(pattern)});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    // Sorted by name, as an NTFS directory lists them, so the order is the same everywhere.
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    const QStringList entries = dir.entryList();
    for (const QString& entry : entries) {
        const Text name = fromQString(entry);
        names.append(withDirectory ? prefix + name : name);
    }
    return static_cast<int>(names.size());
}

StartRead readFileStart(const Text& path, qint64 size, QByteArray& bytes) {
    bytes.clear();
    QFile file(nativePath(path));
    if (injectedFileFault(FileStep::ReadFile, file.fileName()) != 0)
        return StartRead::Failed;
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? StartRead::Failed : StartRead::Missing;
    bytes = file.read(size);
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return StartRead::Failed;
    }
    return StartRead::Done;
}

bool canListFolder(const Text& path) {
    const QFileInfo info(nativePath(path));
    if (injectedFileFault(FileStep::ListFolder, info.filePath()) != 0)
        return false;
    return info.isDir() && info.isReadable() && info.isExecutable();
}

void setFileFaultsForTest(FileFaultHook hook) {
    fileFaultHook() = std::move(hook);
}

int injectedFileFault(FileStep step, const QString& path) {
    const FileFaultHook& hook = fileFaultHook();
    if (!hook)
        return 0;
    const int error = hook(step, path);
    if (error != 0)
        errno = error;
    return error;
}

}  // namespace norvik
