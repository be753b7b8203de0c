#pragma once
// Shared by the fuzz targets: a scratch program directory on a RAM disk when there is one (the
// targets write files on every input), the fixed vault key the seed tables are made under, and
// a check that aborts with a message, so libFuzzer keeps the input that broke a property.
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

#include <cstddef>
#include <cstdint>

namespace norvik::fuzz {

// A folder that lives as long as the process; made on first use.
const Text& scratchDirectory();
// Writes bytes to path, replacing the file; aborts when it cannot.
void writeBytes(const Text& path, const std::uint8_t* data, std::size_t size);
void writeBytes(const Text& path, const QByteArray& bytes);
// Removes every file in the scratch directory (not recursing into folders it does not own).
void clearScratch();

// 0x01, 0x02, ... 0x20: the key every seed table is sealed under.
VaultKey fixedVaultKey();
// The table password of the seed tables.
Text seedTablePassword();

// The separator between the .edb and the .edt bytes of one fuzz_table input.
extern const QByteArray kMemoSeparator;

[[noreturn]] void fail(const char* what);
inline void require(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

}  // namespace norvik::fuzz
