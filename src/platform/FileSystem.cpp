#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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
}  // namespace

Text pathSeparator() {
#ifdef _WIN32
    return Text("\\");
#else
    return Text("/");
#endif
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
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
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
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) == wanted)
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
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

FileRead readFileStart(const Text& path, qint64 size, QByteArray& bytes) {
    bytes.clear();
    QFile file(nativePath(path));
    if (injectedFileFault(FileStep::ReadFile, file.fileName()) != 0)
        return FileRead::Failed;
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? FileRead::Failed : FileRead::Missing;
    bytes = file.read(size);
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return FileRead::Failed;
    }
    return FileRead::Done;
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
