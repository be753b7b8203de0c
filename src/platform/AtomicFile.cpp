#include "platform/AtomicFile.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#ifdef _WIN32
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvik {

#ifdef _WIN32

// Windows: the file inherits the folder's access rights, so QSaveFile's temporary file and
// replace are what is needed.
struct AtomicFile::Impl {
    explicit Impl(QString path) : target(std::move(path)), file(target) {}
    QString target;
    QSaveFile file;
    bool opened = false;
};

AtomicFile::AtomicFile(QString path) : d_(std::make_unique<Impl>(std::move(path))) {}

AtomicFile::~AtomicFile() {
    cancel();
}

bool AtomicFile::open() {
    if (injectedFileFault(FileStep::CreateFile, d_->target) != 0)
        return false;
    d_->opened = d_->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return d_->opened;
}

QIODevice* AtomicFile::device() {
    return d_->opened ? &d_->file : nullptr;
}

bool AtomicFile::commit() {
    if (!d_->opened)
        return false;
    d_->opened = false;
    // QSaveFile commits even when writing its bytes out failed: check first.
    if (!d_->file.flush() || d_->file.error() != QFileDevice::NoError ||
        injectedFileFault(FileStep::WriteFile, d_->target) != 0) {
        d_->file.cancelWriting();
        d_->file.commit();  // discards the temporary file
        return false;
    }
    return d_->file.commit();
}

void AtomicFile::cancel() {
    if (!d_->opened)
        return;
    d_->opened = false;
    d_->file.cancelWriting();
    d_->file.commit();
}

#else

struct AtomicFile::Impl {
    explicit Impl(QString path) : target(std::move(path)) {}
    QString target;
    QString temporary;  // set while the temporary file exists
    QFile file;         // over fd, which it does not close
    int fd = -1;
};

namespace {

// A name beside the target that nobody else is expected to use; a clash only means another try.
QString temporaryNameFor(const QString& target) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix += QLatin1Char(digits[QRandomGenerator::system()->bounded(36)]);
    return target + QLatin1Char('.') + suffix + QStringLiteral(".tmp");
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing about the
// file already in place.
void syncFolderOf(const QString& path) {
    const int dir =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

AtomicFile::AtomicFile(QString path) : d_(std::make_unique<Impl>(std::move(path))) {}

AtomicFile::~AtomicFile() {
    cancel();
}

bool AtomicFile::open() {
    if (d_->fd >= 0)
        return true;
    if (injectedFileFault(FileStep::CreateFile, d_->target) != 0)
        return false;
    // O_EXCL and O_NOFOLLOW: a file or link someone placed under the name is never written
    // through. The mode is given here, so the file is never readable by others, not even
    // for the moment between its creation and a later change of mode.
    for (int attempt = 0; attempt < 16 && d_->fd < 0; ++attempt) {
        const QString name = temporaryNameFor(d_->target);
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              kOwnerOnlyFileMode);
        if (fd >= 0) {
            d_->fd = fd;
            d_->temporary = name;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (d_->fd < 0)
        return false;
    // The umask may have taken bits away (never added any); a file system that keeps a mode
    // of its own (a FAT stick mounted with a wide mask) gets no file of ours at all.
    struct stat st {};
    if (::fstat(d_->fd, &st) != 0 ||
        ((st.st_mode & kPermissionBits) != kOwnerOnlyFileMode && ::fchmod(d_->fd, kOwnerOnlyFileMode) != 0) ||
        ::fstat(d_->fd, &st) != 0 || (st.st_mode & kPermissionBits) != kOwnerOnlyFileMode ||
        !d_->file.open(d_->fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        cancel();
        return false;
    }
    return true;
}

QIODevice* AtomicFile::device() {
    return d_->fd >= 0 ? &d_->file : nullptr;
}

bool AtomicFile::commit() {
    if (d_->fd < 0)
        return false;
    // Every write error counts, also one the disk reports only at sync or close (full disks
    // on network file systems do).
    const bool written = d_->file.error() == QFileDevice::NoError && d_->file.flush() &&
                         injectedFileFault(FileStep::WriteFile, d_->target) == 0 && ::fsync(d_->fd) == 0;
    d_->file.close();
    const int closed = ::close(d_->fd);
    d_->fd = -1;
    if (!written || closed != 0 ||
        ::rename(QFile::encodeName(d_->temporary).constData(), QFile::encodeName(d_->target).constData()) != 0) {
        ::unlink(QFile::encodeName(d_->temporary).constData());
        d_->temporary.clear();
        return false;
    }
    d_->temporary.clear();
    syncFolderOf(d_->target);
    return true;
}

void AtomicFile::cancel() {
    if (d_->fd >= 0) {
        d_->file.close();
        ::close(d_->fd);
        d_->fd = -1;
    }
    if (!d_->temporary.isEmpty()) {
        ::unlink(QFile::encodeName(d_->temporary).constData());
        d_->temporary.clear();
    }
}

#endif

}  // namespace norvik
