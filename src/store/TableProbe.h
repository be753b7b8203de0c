#pragma once
// Tells Norvik's own category tables from anything else by their first bytes, without handing
// the file to SQLite: a file that is not ours never gets to run anything, and a probe costs one
// small read per file.
#include "platform/CodePage.h"

namespace norvik {

// The SQLite application ids of the two files of a table ("NVDB", "NVDT"): a swapped or foreign
// file is recognised before anything else is read.
inline constexpr int kRecordFileApplicationId = 0x4E564442;
inline constexpr int kMemoFileApplicationId = 0x4E564454;

// True when the file's SQLite header carries the application id that Norvik writes into every
// record file ("NVDB", 0x4E564442, big-endian at byte 68). A file that exists but cannot be
// read counts as Norvik's: whoever asks is deciding whether something may be overwritten.
bool isOwnTableFile(const Text& path);
// True when the folder holds at least one *.edb file for which isOwnTableFile is true, or when
// the folder exists but cannot be listed. False for a missing folder.
bool holdsOwnTable(const Text& folder);

}  // namespace norvik
