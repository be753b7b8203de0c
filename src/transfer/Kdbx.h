#pragma once
// KDBX files of the KeePass family: reads versions 3.1 and 4.0/4.1, writes version 4. The engine
// reads a file into the model below and writes the model out; what the model means to a vault is
// decided above this layer. Files are hostile input: every cost and size ceiling is checked
// before the work it bounds, and every hash and MAC before the bytes it covers are used.
#include "platform/CodePage.h"
#include "platform/Outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <cstdint>
#include <optional>

namespace norvik::kdbx {

// Texts are in the program's code page, like every other text of the system.
struct CustomField {
    Text name;
    Text value;
    bool isProtected = false;

    bool operator==(const CustomField&) const = default;
};

struct Entry {
    QByteArray uuid;  // 16 bytes as read; the writer makes one when empty
    Text title;
    Text userName;
    Text password;
    Text notes;
    Text url;
    QList<CustomField> fields;  // in file order
    QDateTime created;          // UTC; invalid when the file gives none
    QDateTime modified;
    QList<Entry> history;  // earlier versions, in file order (oldest first); they share the entry's uuid
    QList<Text> attachmentNames;
};

struct Group {
    QByteArray uuid;  // as for entries
    Text name;
    bool isRecycleBin = false;
    QList<Entry> entries;
    QList<Group> groups;
};

struct Database {
    Group root;
    int majorVersion = 4;  // as read; the writer always writes 4
    int minorVersion = 1;
};

// The file's key. A password given (even an empty one) takes part; absent, it does not.
struct Credentials {
    std::optional<Text> password;       // in the code page; hashed as UTF-8
    std::optional<QByteArray> keyFile;  // the key file's bytes
};

// Ceilings on what a file may ask for. The defaults are the program's; tests and the fuzz
// target lower them.
struct Limits {
    std::uint64_t argon2MemoryBytes = std::uint64_t{1} << 30;
    std::uint64_t argon2Passes = 100;
    std::uint32_t argon2Parallelism = 64;
    std::uint64_t aesKdfRounds = 200'000'000;
    std::uint64_t contentBytes = std::uint64_t{1} << 30;  // decompressed
    int xmlDepth = 64;
};

struct WriteOptions {
    std::uint64_t argon2Passes = 2;
    std::uint64_t argon2MemoryBytes = std::uint64_t{64} * 1024 * 1024;
    std::uint32_t argon2Parallelism = 2;
};

// Success, or the reason in Chinese for the user and its kind: WrongKey for a password or key
// file that does not open the file, Damaged for what does not read as written, Refused for what
// this program does not take (another format, a cipher or a cost over a limit), WriteFailed.
using Outcome = norvik::Outcome;

// True when bytes begin with the signature of a KDBX file (of any version).
bool hasKdbxSignature(const QByteArray& bytes);

// Reads a whole file. On failure the database is left empty.
Outcome read(const QByteArray& file, const Credentials& credentials, Database& database,
             const Limits& limits = Limits());

// Writes the database as KDBX 4 (AES-256, Argon2id, gzip, ChaCha20 inner stream). The root
// group's name is the database's; the group marked isRecycleBin becomes the file's recycle bin.
Outcome write(const Database& database, const Credentials& credentials, const WriteOptions& options, QByteArray& file);

// The inner XML alone, as a KDBX 4 file holds it after its inner header, with protected values
// under the given inner stream (id 2 Salsa20, 3 ChaCha20). For the fuzz target and tests.
Outcome readXml(const QByteArray& xml, int innerStreamId, const QByteArray& innerStreamKey, Database& database,
                const Limits& limits = Limits());

// Wipes every text of the database (passwords and fields too) and empties it.
void wipe(Database& database);

// The texts of the refusals that callers and tests need to tell apart.
Text wrongKeyText();  // "密码或密钥文件错误（或该文件需要硬件密钥）"
Text damagedText();   // "文件已损坏：内容无法解开"

}  // namespace norvik::kdbx
