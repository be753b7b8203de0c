// Any bytes as a KDBX file (first byte even) or as the inner XML of one (first byte odd), read
// under low ceilings so no input runs a costly key derivation. Beyond "no crash": a refusal
// says why and keeps nothing, and whatever reads writes out and reads back the same.
#include "FuzzSupport.h"

#include "transfer/Kdbx.h"

using namespace norvik;

namespace {

// The inner stream key and the password the seeds are made with (see make_seeds).
const QByteArray kInnerKey(64, '\x5a');

kdbx::Credentials seedCredentials() {
    kdbx::Credentials credentials;
    credentials.password = Text("fuzz");
    return credentials;
}

kdbx::Limits lowLimits() {
    kdbx::Limits limits;
    limits.argon2MemoryBytes = 1024 * 1024;
    limits.argon2Passes = 2;
    limits.argon2Parallelism = 2;
    limits.aesKdfRounds = 1000;
    limits.contentBytes = 4 * 1024 * 1024;
    return limits;
}

bool sameEntry(const kdbx::Entry& a, const kdbx::Entry& b) {
    if (a.title != b.title || a.userName != b.userName || a.password != b.password || a.notes != b.notes ||
        a.url != b.url || a.fields != b.fields || a.history.size() != b.history.size())
        return false;
    for (qsizetype i = 0; i < a.history.size(); ++i) {
        if (!sameEntry(a.history[i], b.history[i]))
            return false;
    }
    return true;
}

bool sameGroup(const kdbx::Group& a, const kdbx::Group& b) {
    if (a.name != b.name || a.entries.size() != b.entries.size() || a.groups.size() != b.groups.size())
        return false;
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        if (!sameEntry(a.entries[i], b.entries[i]))
            return false;
    }
    for (qsizetype i = 0; i < a.groups.size(); ++i) {
        if (!sameGroup(a.groups[i], b.groups[i]))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const kdbx::Limits limits = lowLimits();
    kdbx::Database database;
    const kdbx::Outcome outcome = (data[0] & 1) ? kdbx::readXml(input, 3, kInnerKey, database, limits)
                                                : kdbx::read(input, seedCredentials(), database, limits);
    if (!outcome) {
        fuzz::require(!outcome.text.isEmpty(), "a refusal without a reason");
        fuzz::require(database.root.groups.isEmpty() && database.root.entries.isEmpty(),
                      "a refused file left content behind");
        return 0;
    }
    kdbx::WriteOptions cheap;
    cheap.argon2Passes = 1;
    cheap.argon2MemoryBytes = 64 * 1024;
    cheap.argon2Parallelism = 1;
    QByteArray file;
    if (!kdbx::write(database, seedCredentials(), cheap, file))
        return 0;  // texts XML cannot carry are refused by the writer, with a reason
    kdbx::Database again;
    fuzz::require(kdbx::read(file, seedCredentials(), again, limits).ok(), "a written file does not read");
    fuzz::require(sameGroup(database.root, again.root), "a written file reads back different");
    return 0;
}
