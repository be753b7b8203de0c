#pragma once
// The cryptography of a category table: its keys, derived from the owner's vault key and the
// table's salt, and every step the table files take with them. The table key is BLAKE2b keyed
// by the vault key over a label and the salt; crypto_kdf derives from it the seal key
// (XChaCha20-Poly1305), the authentication key (password hash and meta MAC, keyed BLAKE2b) and the
// row-mark key (SipHash-2-4, 128 bits). The keys live in guarded memory and go with the object.
#include "crypto/SecretBuffer.h"
#include "crypto/Secrets.h"
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvik {

using TableSalt = std::array<unsigned char, 16>;
using TableHash = std::array<unsigned char, 32>;  // the password hash and the meta MAC
using RowMark = std::array<unsigned char, 16>;    // a keyed hash of one stored row

// Which file of the pair a seal or mark belongs to: sealed bytes moved between them fail.
// The history rows of a pair and the two kinds of rows of the recycle bin have tags of their own.
enum class TableFileTag : unsigned char { Records = 'B', Memos = 'T', History = 'H', BinItems = 'I', BinEntries = 'E' };

// Nonce and authentication tag around every sealed row.
inline constexpr std::size_t kRowNonceSize = 24;
inline constexpr std::size_t kRowTagSize = 16;

class TableKeys {
public:
    TableKeys() = default;  // holds no keys
    TableKeys(TableKeys&&) noexcept = default;
    TableKeys& operator=(TableKeys&&) noexcept = default;

    // The keys of the table with that salt; invalid when the vault key is invalid or no guarded
    // memory can be had.
    static TableKeys derive(const VaultKey& vaultKey, const TableSalt& salt);

    bool isValid() const { return keys_.isValid(); }
    const TableSalt& salt() const { return salt_; }
    // Wipes the keys.
    void wipe() { keys_.release(); }

    // The keyed hash that stands for the table password on disk.
    TableHash passwordHash(const Text& password) const;
    // The MAC over every column of the meta row.
    TableHash metaMac(std::int64_t format, std::int64_t nextRid, std::int64_t count, const QByteArray& fields,
                      const TableHash& passwordHash, const RowMark& digest) const;
    // Seals plain for row rid of one file: blob = nonce || ciphertext || tag. The associated data
    // binds the file, the table's salt and the rid, so moved or altered bytes fail to open.
    void seal(TableFileTag file, std::int64_t rid, const ScratchBytes& plain, std::vector<unsigned char>& blob) const;
    // Opens a blob into plain; false when it is not a seal of this table, file and row.
    [[nodiscard]] bool unseal(TableFileTag file, std::int64_t rid, const unsigned char* blob, std::size_t blobSize,
                              ScratchBytes& plain) const;
    // A keyed hash of one stored row (its nonce and tag stand for the whole seal). The XOR of all
    // marks sits in the authenticated meta row: a row removed, added or put back in an older
    // version changes it, and without the key nobody can make it match again.
    RowMark rowMark(TableFileTag file, std::int64_t rid, const unsigned char* blob, std::size_t blobSize) const;

private:
    SecretBuffer keys_;  // seal key | authentication key | row-mark key
    TableSalt salt_{};
};

// A new random table salt.
TableSalt newTableSalt();
void xorInto(RowMark& into, const RowMark& mark);

}  // namespace norvik
