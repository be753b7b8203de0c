#pragma once
// A temporary program directory for one test: the program's files go there, and the
// shared records, the clock and the clock setting start fresh.
#include "platform/CodePage.h"

#include <QTemporaryDir>

namespace norvik::test {

// The whole content of a file, "" when it cannot be read.
Text readFileBytes(const QString& path);
// Replaces a file's content; false when it cannot be written.
bool writeFileBytes(const QString& path, const Text& content);

// The permission bits of a file or folder (st_mode & 07777); -1 when it does not exist.
int permissionsOf(const QString& path);

// The process's umask for one scope (the usual 022 unless given), restored at its end, so a
// test sees the modes a user with common settings would get.
class UmaskScope {
public:
    explicit UmaskScope(unsigned mask = 022);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    unsigned saved_;
};

class TempProgramDir {
public:
    // Points the program directory and the data directory here and resets shared state; ends the test program when
    // no temporary folder can be made.
    TempProgramDir();
    ~TempProgramDir();  // restores the executable's folder, the build's data folder, the clock and the setting

    // The program directory as a text, without a trailing separator.
    Text path() const;
    // path + separator + relative ("/" in relative is the platform separator).
    Text file(const Text& relative) const;
    QString nativeFile(const Text& relative) const;

private:
    QTemporaryDir dir_;
};

}  // namespace norvik::test
