// The data directory, on its own so that the build-time choice (NORVIK_DATA_HOME_USER) reaches
// this file only; a test compiles it again with the packaged choice.
#include "platform/FileSystem.h"

#include <QDir>
#include <QStandardPaths>

#ifndef NORVIK_DATA_HOME_USER
#define NORVIK_DATA_HOME_USER 0
#endif

namespace norvik {

namespace {
Text& dataDirectoryOverride() {
    static Text directory;
    return directory;
}

Text withoutTrailingSeparator(Text directory) {
    while (directory.size() > 1 && directory.endsWith(pathSeparator()))
        directory.chop(1);
    return directory;
}
}  // namespace

bool dataInUserFolder() {
    return NORVIK_DATA_HOME_USER != 0;
}

Text dataDirectory() {
    if (!dataDirectoryOverride().isEmpty())
        return dataDirectoryOverride();
    if (!dataInUserFolder())
        return programDirectory();
    // The application name (set before the application object) names the last folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return withoutTrailingSeparator(fromQString(QDir::toNativeSeparators(folder)));
}

void setDataDirectory(const Text& directory) {
    dataDirectoryOverride() = withoutTrailingSeparator(directory);
}

}  // namespace norvik
