#pragma once
// What the file system says of a file beyond its contents, and the quiet clean-up of the side
// files a database leaves. Paths are texts in the code page; every one crosses to the system as
// a native name (UTF-8 on Linux, UTF-16 on Windows), so Chinese paths work everywhere.
#include "platform/CodePage.h"

#include <QList>
#include <cstdint>

namespace norvik {

// The identity (device and file number), size and change time of a file, to the nanosecond
// where the system keeps it. A copy written over a file in place changes it even when the bytes'
// own counters happen to match. Equal stamps mean "not touched since". A missing file has a
// stamp of its own that equals no existing file's.
struct FileStamp {
    std::int64_t device = -1;
    std::int64_t file = -1;
    std::int64_t size = -1;
    std::int64_t changeSeconds = -1;
    std::int64_t changeNanoseconds = -1;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp fileStamp(const Text& path);

// Renames a file over another (replacing it); false when the system refuses.
[[nodiscard]] bool renameFile(const Text& from, const Text& to);

// Removes the file, its rollback journal (path + "-journal") and its super-journals
// (path + "-mj…"), ignoring what is not there.
void removeDatabaseFiles(const Text& path);

// A commit over two database files that fails part-way can leave its super-journal
// (recordPath + "-mj…") behind once the rollback is done. With no child journal left
// (recordPath or memoPath + "-journal") it serves no recovery: remove it.
void removeStaleSuperJournals(const Text& recordPath, const Text& memoPath);

}  // namespace norvik
