#include "TempProgramDir.h"

#include "store/SharedState.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/RecordStore.h"

#include <QFile>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace norvik::test {

Text readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Text();
}

bool writeFileBytes(const QString& path, const Text& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

int permissionsOf(const QString& path) {
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
#else
    return QFile::exists(path) ? 0 : -1;
#endif
}

#ifndef _WIN32
UmaskScope::UmaskScope(unsigned mask) : saved_(::umask(static_cast<mode_t>(mask))) {}

UmaskScope::~UmaskScope() {
    ::umask(static_cast<mode_t>(saved_));
}
#else
// Windows has no umask: the files take the folder's access rights.
UmaskScope::UmaskScope(unsigned mask) : saved_(mask) {}

UmaskScope::~UmaskScope() = default;
#endif

TempProgramDir::TempProgramDir() {
    // Without the folder the program would work on its own directory, beside the test's binary:
    // no test may go on from there.
    if (!dir_.isValid())
        qFatal("cannot make a temporary program directory: %s", qPrintable(dir_.errorString()));
    setProgramDirectory(fromQString(dir_.path()));
    // The data too, in a portable build and a packaged one alike.
    setDataDirectory(fromQString(dir_.path()));
    recordStore().closeAllTables();
    initSharedState();
}

TempProgramDir::~TempProgramDir() {
    recordStore().closeAllTables();
    initSharedState();
    setProgramDirectory(Text());
    setDataDirectory(Text());
    setClockForTest({});
    setClockSettingForTest(std::nullopt);
}

Text TempProgramDir::path() const {
    return fromQString(dir_.path());
}

Text TempProgramDir::file(const Text& relative) const {
    Text r = relative;
    r.replace('/', pathSeparator());
    return path() + pathSeparator() + r;
}

QString TempProgramDir::nativeFile(const Text& relative) const {
    return nativePath(file(relative));
}

}  // namespace norvik::test
