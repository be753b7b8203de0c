/*
 * Asks the system for a file's identity, size and change time, renames one file over another, and
 * removes the side files a database leaves. Windows goes through a file handle and MoveFileExW,
 * other systems through stat and rename. removeDatabaseFiles and removeStaleSuperJournals share
 * one helper that deletes the "-mj" super-journals beside a path.
 */
#include "platform/FileIdentity.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <sys/stat.h>
#endif

namespace norvik {

namespace {

// Removes every file of path's folder whose name begins with path's file name + "-mj".
void removeSuperJournalsOf(const Text& path) {
    // For "data/a.db" the name starts at 5, so the folder is "data/" and the prefix is "a.db-mj";
    // a path without a separator lists ".".
    const qsizetype start = fileNameStart(path);
    const QString folder = start > 0 ? nativePath(path.left(start)) : QStringLiteral(".");
    const QString prefix = toQString(path.mid(start)) + QStringLiteral("-mj");
    QDir dir(folder);
    const QStringList found = dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        // The name filter has no CaseSensitive flag, so the prefix is checked again exactly before
        // anything is removed.
        if (name.startsWith(prefix))
            QFile::remove(dir.filePath(name));
    }
}

}  // namespace

FileStamp fileStamp(const Text& path) {
    FileStamp stamp;
#ifdef _WIN32
    const std::wstring name = nativePath(path).toStdWString();
    // Backup semantics lets a folder be opened as well, and the sharing flags keep this look from
    // blocking other users of the file.
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // On failure every field stays -1, the stamp of a missing file.
    if (h == INVALID_HANDLE_VALUE)
        return stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        stamp.device = info.dwVolumeSerialNumber;
        stamp.file = (static_cast<std::int64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        stamp.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // The whole FILETIME count goes into changeSeconds and changeNanoseconds stays 0.
        stamp.changeSeconds =
            (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
        stamp.changeNanoseconds = 0;
    }
    CloseHandle(h);
#else
    struct stat st {};
    if (::stat(QFile::encodeName(nativePath(path)).constData(), &st) != 0)
        return stamp;
    stamp.device = static_cast<std::int64_t>(st.st_dev);
    stamp.file = static_cast<std::int64_t>(st.st_ino);
    stamp.size = static_cast<std::int64_t>(st.st_size);
    // The status-change time moves on a rename or a mode change too, not only on new bytes.
    stamp.changeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    stamp.changeNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
#endif
    return stamp;
}

bool renameFile(const Text& from, const Text& to) {
#ifdef _WIN32
    return MoveFileExW(nativePath(from).toStdWString().c_str(), nativePath(to).toStdWString().c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return ::rename(QFile::encodeName(nativePath(from)).constData(), QFile::encodeName(nativePath(to)).constData()) ==
           0;
#endif
}

void removeDatabaseFiles(const Text& path) {
    QFile::remove(nativePath(path));
    QFile::remove(nativePath(path + "-journal"));
    removeSuperJournalsOf(path);
}

void removeStaleSuperJournals(const Text& recordPath, const Text& memoPath) {
    if (recordPath.isEmpty())
        return;
    // Either child journal still on disk may need the super-journal for recovery, so it is kept.
    if (QFileInfo::exists(nativePath(recordPath + "-journal")) ||
        (!memoPath.isEmpty() && QFileInfo::exists(nativePath(memoPath + "-journal"))))
        return;
    removeSuperJournalsOf(recordPath);
}

}  // namespace norvik
