#pragma once
// A user's vault in from a KDBX file and out to one. The file's entries come in by the same rules
// as a CSV file's (each category in one transaction, duplicates left out) and keep their times and
// history; the export carries every category with times and history, and the recycle bin.
#include "platform/Outcome.h"
#include "transfer/Kdbx.h"
#include "vault/Transfers.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace norvik {

class RecordStore;

// The largest key file taken: key files are small, and any file hashes to a key, so a large one is
// most likely chosen by mistake.
inline constexpr qint64 kMaxKeyFileBytes = qint64{64} * 1024 * 1024;

// The key as the user gives it: a password box, blank or not, and a key file or none. A blank box
// with a key file means the key file alone; a blank box without one, the empty password.
kdbx::Credentials kdbxCredentials(const Text& password, const std::optional<QByteArray>& keyFile);

// Reads file with that key, the key file (keyFilePath, "" for none) read first: the engine's
// outcome, or why the key file cannot be read. Touches nothing else, so it may run off the GUI
// thread while the window that asked stays responsive.
Outcome openKdbxFile(const QByteArray& file, const Text& password, const QString& keyFilePath,
                     kdbx::Database& database);

// What an import of a KDBX file did.
struct KdbxImport {
    QList<CategoryImport> categories;  // as importCsvEntries gives them
    int binEntries = 0;                // entries of the file's own recycle bin, left out
    QList<Text> attachmentNames;       // attachments left out (their entries came in without them)
};

// Adds the database's entries to the categories of the user whose folder is directory, tables
// keyed with password. An entry's category is its group's name (the last part of its path), as a
// CSV file's; 账号 its user name, 密码 its password, and 备注 its notes, with "标题：" (only when
// the title is neither the account nor the notes' first line), "网址：" and one "名称：值" line
// for each custom field ahead of them. Its history comes along (at most the store's history
// limit, the newest) with the times the file gives.
KdbxImport importKdbxDatabase(RecordStore& store, const Text& directory, const Text& password,
                              const kdbx::Database& database);

// What an export to a KDBX file did.
struct KdbxExport {
    QList<CategoryExport> categories;  // a category whose table cannot be read is left out
    int entries = 0;                   // entries of the categories written
    int binEntries = 0;                // entries of the recycle bin written
    Outcome bin;                       // the bin could not be read: it is left out
};

// Every category of userName (folder directory) as a group of its own under a root group named
// after the user: the title and user name are the account (the note may hold secrets, and every
// program of the format lists titles in the open), the password protected, the note the notes,
// with times and history. The recycle bin becomes the file's recycle-bin group, one group in it
// per category. database is replaced.
KdbxExport exportKdbxDatabase(RecordStore& store, const Text& directory, const Text& userName,
                              kdbx::Database& database);

// Passes of Argon2id over 64 MiB with parallelism 2 that took about as long as Norvik's sign-in
// (Argon2id, 3 passes over 128 MiB, one lane), measured once on a two-core machine: 0.33 s
// against 0.35 s. A fixed figure, so that every export of a vault costs an attacker the same.
inline constexpr std::uint64_t kKdbxExportPasses = 4;

// The options an export writes with: Argon2id over 64 MiB (the most phone apps' autofill can
// afford), parallelism 2, and passes that take about as long as signing in to Norvik does.
kdbx::WriteOptions kdbxExportOptions();

// Writes the database to path atomically, owner-only from the first byte; an existing file stays
// as it was when anything fails.
Outcome writeKdbxFile(const QString& path, const kdbx::Database& database, const kdbx::Credentials& credentials,
                      const kdbx::WriteOptions& options);

}  // namespace norvik
