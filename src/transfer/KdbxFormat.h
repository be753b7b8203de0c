#pragma once
// Shared by the KDBX reader and writer: the format's identifiers, little-endian fields, the
// variant dictionary, gzip, the composite key and the texts of refusals.
#include "transfer/Kdbx.h"

#include "crypto/ForeignCiphers.h"

#include <QMap>

namespace norvik::kdbx::detail {

constexpr std::uint32_t kSignature1 = 0x9AA2D903;
constexpr std::uint32_t kSignature2 = 0xB54BFB67;

QByteArray uuidBytes(const char* hex);
const QByteArray& cipherAes256();
const QByteArray& cipherChaCha20();
const QByteArray& cipherTwofish();
const QByteArray& kdfAes();
const QByteArray& kdfAesOther();  // the second identifier of the same AES key derivation
const QByteArray& kdfArgon2d();
const QByteArray& kdfArgon2id();

enum InnerStream : std::uint32_t { kInnerSalsa20 = 2, kInnerChaCha20 = 3 };

// Little-endian reading that never runs past the end; ok() turns false instead.
class ByteReader {
public:
    explicit ByteReader(const QByteArray& data, qsizetype position = 0) : data_(data), pos_(position) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    QByteArray take(qsizetype size);
    bool ok() const { return ok_; }
    qsizetype position() const { return pos_; }
    qsizetype remaining() const { return data_.size() - pos_; }

private:
    bool have(qsizetype size);
    const QByteArray& data_;
    qsizetype pos_;
    bool ok_ = true;
};

void putU16(QByteArray& out, std::uint16_t value);
void putU32(QByteArray& out, std::uint32_t value);
void putU64(QByteArray& out, std::uint64_t value);
QByteArray u32Bytes(std::uint32_t value);
QByteArray u64Bytes(std::uint64_t value);

// The variant dictionary of KDBX 4 headers: name -> (type, value bytes).
struct Variant {
    std::uint8_t type = 0;
    QByteArray value;
};
using VariantMap = QMap<QByteArray, Variant>;
enum VariantType : std::uint8_t {
    kVarUInt32 = 0x04,
    kVarUInt64 = 0x05,
    kVarBool = 0x08,
    kVarInt32 = 0x0C,
    kVarInt64 = 0x0D,
    kVarString = 0x18,
    kVarBytes = 0x42,
};
[[nodiscard]] bool parseVariantMap(const QByteArray& data, VariantMap& map);
QByteArray serializeVariantMap(const QList<std::pair<QByteArray, Variant>>& items);

// gzip of data; empty on failure.
QByteArray gzip(const QByteArray& data);
// Inflates a gzip stream; fails with the ceiling's text past limit bytes, or as damaged.
Outcome gunzip(const QByteArray& data, std::uint64_t limit, QByteArray& out);

// SHA-256 over the parts of the credentials, each a 32-byte hash.
Outcome compositeKey(const Credentials& credentials, SecretBuffer& key);

// The XML of a database. headerHash, when not empty, must match Meta/HeaderHash if present.
Outcome parseXml(const QByteArray& xml, foreign::StreamCipher& inner, const QByteArray& headerHash, Database& database,
                 const Limits& limits);
Outcome writeXml(const Database& database, foreign::StreamCipher& inner, QByteArray& xml);

// The inner stream of protected values from its id and key.
Outcome makeInnerStream(std::uint32_t id, const QByteArray& key, std::optional<foreign::StreamCipher>& stream);

namespace texts {
Text notKdbx();
Text unsupportedVersion();
Text twofish();
Text otherCipher();
Text unsupportedKdf();
Text unsupportedCompression();
Text unsupportedInnerStream();
Text damagedHeader();
Text damagedBlock(qint64 index);
Text truncated();
Text damagedContent();
Text argon2Memory(std::uint64_t limit);
Text argon2Passes(std::uint64_t limit);
Text argon2Parallelism(std::uint32_t limit);
Text aesRounds(std::uint64_t limit);
Text contentSize(std::uint64_t limit);
Text xmlDepth(int limit);
Text dtd();
Text badXml();
Text keyFileDamaged();
Text noKey();
Text keyDerivationFailed();
Text cannotStore(const Text& title);
Text badFieldName(const Text& title, const Text& name);
Text cannotWrite();
}  // namespace texts

}  // namespace norvik::kdbx::detail
