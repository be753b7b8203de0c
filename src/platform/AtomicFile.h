#pragma once
// A file replaced whole. The bytes go to a new temporary file in the same folder, which is
// readable by its owner only from the moment it exists (on POSIX made 0600 by the call that
// creates it, never a file or link that is already there), then reach the disk (flush, fsync)
// and only then take the file's place in one rename. A crash leaves the old file or the new
// one; a failed write leaves the old one and no temporary file.
#include <QIODevice>
#include <QString>
#include <memory>

namespace norvik {

class AtomicFile {
public:
    // path: the native path of the file to write (it need not exist yet).
    explicit AtomicFile(QString path);
    ~AtomicFile();  // discards what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file. False when it cannot be made owner-only (the folder cannot be
    // written, or its file system refuses the mode); nothing is then left behind.
    [[nodiscard]] bool open();
    // The temporary file, unbuffered: each write goes straight to the file, in no buffer of the
    // device. Null unless open() succeeded.
    QIODevice* device();
    // Puts the written file in place. False when any write failed or the bytes could not be
    // made durable (a full disk, a size limit, an error reported at sync or close): the old
    // file then stays as it was and the temporary file is gone.
    [[nodiscard]] bool commit();
    // Drops the temporary file; the old file stays as it was.
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace norvik
