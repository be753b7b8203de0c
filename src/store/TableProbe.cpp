/*
 * Reads the first 72 bytes of a file and compares the big-endian 32-bit word at offset 68 with the
 * record-file id. holdsOwnTable applies that test to each *.edb file listFiles returns for a
 * folder and stops at the first match.
 */
#include "store/TableProbe.h"

#include "platform/FileSystem.h"

namespace norvik {

namespace {
// Where SQLite keeps the application id.
constexpr quint32 kRecordFileId = kRecordFileApplicationId;
constexpr qint64 kApplicationIdOffset = 68;
}  // namespace

bool isOwnTableFile(const Text& path) {
    QByteArray header;
    switch (readFileStart(path, kApplicationIdOffset + 4, header)) {
    case StartRead::Missing: return false;
    // A file that exists but cannot be read counts as a match, so a caller deciding whether to
    // overwrite is told no.
    case StartRead::Failed: return true;
    case StartRead::Done: break;
    }
    if (header.size() < kApplicationIdOffset + 4)
        return false;  // too short to be any SQLite database with an id
    const auto byte = [&](qsizetype i) {
        return static_cast<quint32>(static_cast<unsigned char>(header[kApplicationIdOffset + i]));
    };
    return ((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)) == kRecordFileId;
}

bool holdsOwnTable(const Text& folder) {
    if (!directoryExists(folder))
        return false;
    if (!canListFolder(folder))
        return true;
    QList<Text> files;
    listFiles(folder, "*.edb", files, true);
    for (const Text& file : files)
        if (isOwnTableFile(file))
            return true;
    return false;
}

}  // namespace norvik
