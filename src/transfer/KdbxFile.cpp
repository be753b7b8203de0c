// The outer KDBX container: the header, the key derivation, the block streams (hashed blocks in
// version 3.1, HMAC blocks in version 4), the cipher, compression and the inner header.
#include "transfer/KdbxFormat.h"

#include <cstring>

namespace norvik::kdbx {

using namespace detail;

namespace {

// The version word written: major 4 in the high 16 bits and minor 0 in the low 16, as parseLayout
// splits it.
constexpr std::uint32_t kVersion4 = 0x00040000;
// Written ciphertext is cut into 1 MiB blocks. 2.5 MiB becomes blocks of 1, 1 and 0.5 MiB, then an
// empty closing block.
constexpr qsizetype kBlockSize = 1 << 20;

// Ids of the outer header's fields. The transform seed and rounds, stream start bytes, protected
// stream key and inner stream id are used only for version 3. The KDF parameters are used only for
// version 4.
enum HeaderField : std::uint8_t {
    kEnd = 0,
    kComment = 1,
    kCipherId = 2,
    kCompression = 3,
    kMasterSeed = 4,
    kTransformSeed = 5,
    kTransformRounds = 6,
    kEncryptionIv = 7,
    kProtectedStreamKey = 8,
    kStreamStartBytes = 9,
    kInnerRandomStreamId = 10,
    kKdfParameters = 11,
    kPublicCustomData = 12,
};

enum class KdfKind { Aes, Argon2 };

// Filled in two steps. parseLayout sets the version, the raw fields by id and the size.
// interpretHeader sets the cipher, the compression and the one key derivation chosen, with its
// parameters.
struct Header {
    int major = 0;
    int minor = 0;
    // A repeated id keeps its last value, since insert replaces.
    QMap<std::uint8_t, QByteArray> fields;
    qsizetype size = 0;  // bytes of the header, the end field included
    QByteArray cipher;
    bool gzip = false;
    KdfKind kdf = KdfKind::Aes;
    QByteArray aesSeed;
    std::uint64_t aesRounds = 0;
    foreign::Argon2Params argon2;
};

// Reads a 4- or 8-byte field as a number. Any other size gives 0, so callers that must tell 0 from
// a bad field check the size first.
std::uint64_t uintOf(const QByteArray& value) {
    ByteReader reader(value);
    if (value.size() == 4)
        return reader.u32();
    if (value.size() == 8)
        return reader.u64();
    return 0;
}

// Reads the header's fields.
Outcome parseLayout(const QByteArray& file, Header& header) {
    ByteReader reader(file);
    // Both signature words come first. A mismatch, or a file shorter than eight bytes, is Refused
    // as not KDBX rather than Damaged.
    const std::uint32_t signature1 = reader.u32();
    const std::uint32_t signature2 = reader.u32();
    if (!reader.ok() || signature1 != kSignature1 || signature2 != kSignature2)
        return Outcome::failure(Outcome::Kind::Refused, texts::notKdbx());
    const std::uint32_t version = reader.u32();
    if (!reader.ok())
        return Outcome::failure(Outcome::Kind::Damaged, texts::truncated());
    header.major = static_cast<int>(version >> 16);
    header.minor = static_cast<int>(version & 0xFFFF);
    // Only majors 3 and 4 pass; the minor is kept as read and not checked here.
    if (header.major != 3 && header.major != 4)
        return Outcome::failure(Outcome::Kind::Refused, texts::unsupportedVersion());
    const bool v4 = header.major == 4;
    for (;;) {
        const std::uint8_t id = reader.u8();
        // Version 4 gives each field's size in 4 bytes, version 3 in 2.
        const std::uint32_t size = v4 ? reader.u32() : reader.u16();
        // The size is compared with what remains before take. A declared size past the end is
        // therefore Damaged, never a short read.
        if (!reader.ok() || size > static_cast<std::uint32_t>(reader.remaining()))
            return Outcome::failure(Outcome::Kind::Damaged, texts::truncated());
        const QByteArray data = reader.take(static_cast<qsizetype>(size));
        // The end field's bytes are taken before the loop stops. The position after them is where
        // the header ends and, in version 4, its hash begins.
        if (id == kEnd)
            break;
        header.fields.insert(id, data);
    }
    header.size = reader.position();
    return Outcome::success();
}

// Checks the header's content: the ciphers and key derivations we accept, and the ceilings on
// cost, all before any work is done.
Outcome interpretHeader(const Limits& limits, Header& header) {
    const bool v4 = header.major == 4;
    const auto& fields = header.fields;
    header.cipher = fields.value(kCipherId);
    // Twofish has its own refusal text, apart from other unknown ciphers.
    if (header.cipher == cipherTwofish())
        return Outcome::failure(Outcome::Kind::Refused, texts::twofish());
    if (header.cipher != cipherAes256() && header.cipher != cipherChaCha20())
        return Outcome::failure(Outcome::Kind::Refused, texts::otherCipher());
    // AES-256 takes a 16-byte IV and ChaCha20 a 12-byte nonce. Any other size, or a master seed
    // that is not 32 bytes, is Damaged.
    const qsizetype ivSize = header.cipher == cipherAes256() ? 16 : 12;
    if (fields.value(kEncryptionIv).size() != ivSize || fields.value(kMasterSeed).size() != 32)
        return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
    const QByteArray compression = fields.value(kCompression);
    // Compression must be a 4-byte id: 0 for none, 1 for gzip. Anything above 1 is Refused.
    if (compression.size() != 4)
        return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
    const std::uint64_t compressionId = uintOf(compression);
    if (compressionId > 1)
        return Outcome::failure(Outcome::Kind::Refused, texts::unsupportedCompression());
    header.gzip = compressionId == 1;

    // Version 3 always uses the AES transform, with seed and rounds in plain fields. The sizes are
    // checked before any value is used; for the protected stream key only its presence is checked
    // here.
    if (!v4) {
        header.kdf = KdfKind::Aes;
        header.aesSeed = fields.value(kTransformSeed);
        if (header.aesSeed.size() != 32 || fields.value(kTransformRounds).size() != 8 ||
            fields.value(kStreamStartBytes).size() != 32 || fields.value(kInnerRandomStreamId).size() != 4 ||
            !fields.contains(kProtectedStreamKey))
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
        header.aesRounds = uintOf(fields.value(kTransformRounds));
    } else {
        // Version 4 names its key derivation under $UUID in a variant map. Two AES ids and Argon2d
        // and Argon2id are taken; anything else is Refused.
        VariantMap kdf;
        if (!parseVariantMap(fields.value(kKdfParameters), kdf))
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
        const QByteArray uuid = kdf.value("$UUID").value;
        if (uuid == kdfAes() || uuid == kdfAesOther()) {
            header.kdf = KdfKind::Aes;
            header.aesSeed = kdf.value("S").value;
            const Variant rounds = kdf.value("R");
            // R must be typed UInt64 as well as be 8 bytes long.
            if (header.aesSeed.size() != 32 || rounds.type != kVarUInt64 || rounds.value.size() != 8)
                return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
            header.aesRounds = uintOf(rounds.value);
        } else if (uuid == kdfArgon2d() || uuid == kdfArgon2id()) {
            header.kdf = KdfKind::Argon2;
            auto& argon = header.argon2;
            argon.type = uuid == kdfArgon2d() ? foreign::Argon2Type::D : foreign::Argon2Type::Id;
            const Variant memory = kdf.value("M");
            const Variant passes = kdf.value("I");
            const Variant lanes = kdf.value("P");
            const Variant version = kdf.value("V");
            argon.salt = kdf.value("S").value;
            argon.secret = kdf.value("K").value;
            argon.associatedData = kdf.value("A").value;
            if (memory.value.size() != 8 || passes.value.size() != 8 || lanes.value.size() != 4 ||
                version.value.size() != 4 || argon.salt.size() < 8)
                return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
            argon.memoryBytes = uintOf(memory.value);
            argon.passes = uintOf(passes.value);
            argon.parallelism = static_cast<std::uint32_t>(uintOf(lanes.value));
            argon.version = static_cast<std::uint32_t>(uintOf(version.value));
            // The ceilings come before the checks below. A file over a ceiling is Refused with
            // that limit even if other values are also off.
            if (argon.memoryBytes > limits.argon2MemoryBytes)
                return Outcome::failure(Outcome::Kind::Refused, texts::argon2Memory(limits.argon2MemoryBytes));
            if (argon.passes > limits.argon2Passes)
                return Outcome::failure(Outcome::Kind::Refused, texts::argon2Passes(limits.argon2Passes));
            if (argon.parallelism > limits.argon2Parallelism)
                return Outcome::failure(Outcome::Kind::Refused, texts::argon2Parallelism(limits.argon2Parallelism));
            // Memory must be at least 8 KiB per lane, so parallelism 4 needs memoryBytes of at
            // least 32768.
            if ((argon.version != 0x10 && argon.version != 0x13) || argon.passes < 1 || argon.parallelism < 1 ||
                argon.memoryBytes < 8 * 1024 * std::uint64_t{argon.parallelism})
                return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
        } else {
            return Outcome::failure(Outcome::Kind::Refused, texts::unsupportedKdf());
        }
    }
    // One ceiling holds for both versions: version 3's transform rounds and a version 4 AES KDF's
    // R.
    if (header.kdf == KdfKind::Aes && header.aesRounds > limits.aesKdfRounds)
        return Outcome::failure(Outcome::Kind::Refused, texts::aesRounds(limits.aesKdfRounds));
    return Outcome::success();
}

// Runs the composite key through the header's chosen derivation. An invalid buffer means failure,
// which callers report as Refused.
SecretBuffer transformKey(const Header& header, const SecretBuffer& composite) {
    if (header.kdf == KdfKind::Aes)
        return foreign::aesKdf(composite.data(), header.aesSeed, header.aesRounds);
    return foreign::argon2(composite.data(), header.argon2);
}

struct Keys {
    SecretBuffer cipher;  // SHA-256(master seed || transformed key)
    SecretBuffer hmac;    // SHA-512(master seed || transformed key || 1)
};

// One 65-byte buffer holds seed, transformed key and a trailing 1. The cipher key hashes its first
// 64 bytes with SHA-256, the HMAC base all 65 with SHA-512.
bool deriveKeys(const QByteArray& masterSeed, const SecretBuffer& transformed, Keys& keys) {
    SecretBuffer joined(32 + 32 + 1);
    // The buffer's allocation can fail; false then becomes a key-derivation refusal in the caller.
    if (!joined.isValid())
        return false;
    std::memcpy(joined.data(), masterSeed.constData(), 32);
    std::memcpy(joined.data() + 32, transformed.data(), 32);
    joined.data()[64] = 1;
    keys.cipher = foreign::sha256Secret(joined.data(), 64);
    keys.hmac = foreign::sha512Secret(joined.data(), 65);
    return keys.cipher.isValid() && keys.hmac.isValid();
}

// The HMAC key of one block (the header counts as block 2^64 - 1).
SecretBuffer blockKey(const SecretBuffer& hmacBase, std::uint64_t index) {
    SecretBuffer joined(8 + 64);
    if (!joined.isValid())
        return {};
    // The 8-byte index goes ahead of the 64-byte base, so 72 bytes are hashed with SHA-512.
    const QByteArray prefix = u64Bytes(index);
    std::memcpy(joined.data(), prefix.constData(), 8);
    std::memcpy(joined.data() + 8, hmacBase.data(), 64);
    return foreign::sha512Secret(joined.data(), joined.size());
}

// Authenticates index (8 bytes), size (4 bytes) and data together. A block that is moved or
// resized no longer matches its MAC. An invalid block key gives an empty MAC.
QByteArray blockMac(const SecretBuffer& hmacBase, std::uint64_t index, const QByteArray& data) {
    const SecretBuffer key = blockKey(hmacBase, index);
    if (!key.isValid())
        return {};
    QByteArray message = u64Bytes(index);
    putU32(message, static_cast<std::uint32_t>(data.size()));
    message.append(data);
    return foreign::hmacSha256(key.data(), key.size(), message);
}

// In version 3 nothing has tested the key before decryption, so bad CBC padding is reported as
// WrongKey. In version 4 the header MAC has already accepted the key, so it is Damaged.
Outcome decrypt(const Header& header, const Keys& keys, const QByteArray& cipherText, QByteArray& plain,
                bool paddingMeansWrongKey) {
    const QByteArray iv = header.fields.value(kEncryptionIv);
    if (header.cipher == cipherAes256()) {
        if (!foreign::aes256CbcDecrypt(keys.cipher.data(), iv, cipherText, plain))
            return Outcome::failure(paddingMeansWrongKey ? Outcome::Kind::WrongKey : Outcome::Kind::Damaged,
                                    paddingMeansWrongKey ? wrongKeyText() : texts::damagedContent());
        return Outcome::success();
    }
    // ChaCha20 has no padding to fail. The keystream is applied in place to a copy of the
    // ciphertext.
    plain = cipherText;
    foreign::StreamCipher stream(foreign::StreamCipher::Kind::ChaCha20, keys.cipher.data(), iv);
    stream.apply(plain);
    return Outcome::success();
}

Outcome inflateIfNeeded(const Header& header, QByteArray& content, const Limits& limits) {
    // Uncompressed content is held to the same ceiling that gunzip is given for inflating. Content
    // is wiped on every failure.
    if (!header.gzip) {
        if (static_cast<std::uint64_t>(content.size()) > limits.contentBytes) {
            wipeText(content);
            return Outcome::failure(Outcome::Kind::Refused, texts::contentSize(limits.contentBytes));
        }
        return Outcome::success();
    }
    QByteArray inflated;
    const Outcome outcome = gunzip(content, limits.contentBytes, inflated);
    wipeText(content);
    if (!outcome)
        return outcome;
    content = std::move(inflated);
    return Outcome::success();
}

Outcome readVersion4(const QByteArray& file, const Header& header, const Keys& keys, const Limits& limits,
                     Database& database) {
    // Blocks start after the header and its 32-byte hash and 32-byte HMAC, which read has already
    // checked.
    ByteReader reader(file, header.size + 64);
    QByteArray cipherText;
    // The index counts from 0 and enters every MAC. The empty closing block is checked too, so a
    // stream cut short before it fails.
    for (std::uint64_t index = 0;; ++index) {
        const QByteArray mac = reader.take(32);
        const std::uint32_t size = reader.u32();
        if (!reader.ok() || size > 0x7FFFFFFF || size > static_cast<std::uint32_t>(reader.remaining()))
            return Outcome::failure(Outcome::Kind::Damaged, texts::truncated());
        const QByteArray data = reader.take(static_cast<qsizetype>(size));
        // Each block's MAC is checked before its bytes join the ciphertext.
        if (!foreign::sameBytes(mac, blockMac(keys.hmac, index, data)))
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedBlock(static_cast<qint64>(index)));
        if (size == 0)
            break;
        cipherText.append(data);
    }
    QByteArray content;
    Outcome outcome = decrypt(header, keys, cipherText, content, false);
    // The ciphertext is dropped once decrypted. content is wiped on every later return.
    cipherText = QByteArray();
    if (!outcome)
        return outcome;
    outcome = inflateIfNeeded(header, content, limits);
    if (!outcome)
        return outcome;

    // The inner header: the inner stream's id and key, and the attachments' bytes (not kept).
    ByteReader inner(content);
    std::uint32_t streamId = 0;
    QByteArray streamKey;
    for (;;) {
        const std::uint8_t id = inner.u8();
        const std::uint32_t size = inner.u32();
        if (!inner.ok() || size > static_cast<std::uint32_t>(inner.remaining())) {
            wipeText(content);
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedContent());
        }
        // Id 1 gives the inner stream id and 2 its key. Other ids, attachments among them, are
        // taken and dropped. Id 0 ends the header after its own bytes are consumed.
        if (id == 1)
            streamId = static_cast<std::uint32_t>(uintOf(inner.take(static_cast<qsizetype>(size))));
        else if (id == 2)
            streamKey = inner.take(static_cast<qsizetype>(size));
        else
            inner.take(static_cast<qsizetype>(size));
        if (id == 0)
            break;
    }
    std::optional<foreign::StreamCipher> stream;
    outcome = makeInnerStream(streamId, streamKey, stream);
    wipeText(streamKey);
    if (!outcome) {
        wipeText(content);
        return outcome;
    }
    // fromRawData makes a view into content, not a copy. content must therefore live until
    // parseXml returns and is wiped only afterward.
    const QByteArray xml =
        QByteArray::fromRawData(content.constData() + inner.position(), content.size() - inner.position());
    // Version 4 passes no header hash to parseXml, while version 3 passes its header's SHA-256.
    outcome = parseXml(xml, *stream, QByteArray(), database, limits);
    wipeText(content);
    return outcome;
}

Outcome readVersion3(const QByteArray& file, const Header& header, const Keys& keys, const Limits& limits,
                     Database& database) {
    QByteArray plain;
    // Version 3 has no block MAC: everything after the header is decrypted as one CBC stream.
    Outcome outcome = decrypt(header, keys, file.mid(header.size), plain, true);
    if (!outcome)
        return outcome;
    // The first 32 plaintext bytes must equal the stream start bytes. This is version 3's key
    // test, so a mismatch is WrongKey.
    if (plain.size() < 32 || !foreign::sameBytes(plain.left(32), header.fields.value(kStreamStartBytes))) {
        wipeText(plain);
        return Outcome::failure(Outcome::Kind::WrongKey, wrongKeyText());
    }
    ByteReader reader(plain, 32);
    QByteArray content;
    // Each block is index (4 bytes), SHA-256 (32), size (4), then data. Indices must run 0, 1, 2
    // and so on. The closing block has size 0 and a hash of 32 zero bytes.
    for (std::uint32_t index = 0;; ++index) {
        const std::uint32_t blockIndex = reader.u32();
        const QByteArray hash = reader.take(32);
        const std::uint32_t size = reader.u32();
        if (!reader.ok() || size > 0x7FFFFFFF || size > static_cast<std::uint32_t>(reader.remaining())) {
            wipeText(plain);
            return Outcome::failure(Outcome::Kind::Damaged, texts::truncated());
        }
        if (blockIndex != index) {
            wipeText(plain);
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedBlock(index));
        }
        if (size == 0) {
            if (hash != QByteArray(32, '\0')) {
                wipeText(plain);
                return Outcome::failure(Outcome::Kind::Damaged, texts::damagedBlock(index));
            }
            break;
        }
        const QByteArray data = reader.take(static_cast<qsizetype>(size));
        // A block's hash is checked before its data is appended.
        if (!foreign::sameBytes(hash, foreign::sha256(data))) {
            wipeText(plain);
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedBlock(index));
        }
        content.append(data);
    }
    wipeText(plain);
    outcome = inflateIfNeeded(header, content, limits);
    if (!outcome)
        return outcome;
    std::optional<foreign::StreamCipher> stream;
    outcome = makeInnerStream(static_cast<std::uint32_t>(uintOf(header.fields.value(kInnerRandomStreamId))),
                              header.fields.value(kProtectedStreamKey), stream);
    if (!outcome) {
        wipeText(content);
        return outcome;
    }
    outcome = parseXml(content, *stream, foreign::sha256(file.left(header.size)), database, limits);
    wipeText(content);
    return outcome;
}

// Writes a field with a 4-byte size, the version 4 layout. Used for both the outer and the inner
// header.
void putField(QByteArray& out, std::uint8_t id, const QByteArray& data) {
    out.append(static_cast<char>(id));
    putU32(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
}

}  // namespace

Outcome read(const QByteArray& file, const Credentials& credentials, Database& database, const Limits& limits) {
    // The database is reset first, so each early return leaves it empty.
    database = Database();
    Header header;
    Outcome outcome = parseLayout(file, header);
    if (!outcome)
        return outcome;
    const bool v4 = header.major == 4;
    if (v4) {
        // The header's hash tells damage from a wrong key, before the fields are used.
        if (file.size() < header.size + 64)
            return Outcome::failure(Outcome::Kind::Damaged, texts::truncated());
        if (!foreign::sameBytes(file.mid(header.size, 32), foreign::sha256(file.left(header.size))))
            return Outcome::failure(Outcome::Kind::Damaged, texts::damagedHeader());
    }
    outcome = interpretHeader(limits, header);
    if (!outcome)
        return outcome;
    // Compression never makes content much larger, so a file this far above the ceiling holds
    // more than it whatever its compression: refused before the key derivation.
    if (static_cast<std::uint64_t>(file.size()) > limits.contentBytes + limits.contentBytes / 64 + 65536)
        return Outcome::failure(Outcome::Kind::Refused, texts::contentSize(limits.contentBytes));
    // With the default 1 GiB content ceiling, the check above refuses any file over 1 GiB + 16 MiB
    // + 64 KiB.
    SecretBuffer composite;
    outcome = compositeKey(credentials, composite);
    if (!outcome)
        return outcome;
    // This is the costly step. Every ceiling bounding it was checked in interpretHeader.
    const SecretBuffer transformed = transformKey(header, composite);
    if (!transformed.isValid())
        return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());
    Keys keys;
    if (!deriveKeys(header.fields.value(kMasterSeed), transformed, keys))
        return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());
    if (v4) {
        // The header's HMAC uses index 2^64 - 1. The hash check has already ruled out damage, so a
        // mismatch is WrongKey.
        const SecretBuffer key = blockKey(keys.hmac, ~std::uint64_t{0});
        if (!key.isValid())
            return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());
        const QByteArray headerMac = foreign::hmacSha256(key.data(), key.size(), file.left(header.size));
        if (!foreign::sameBytes(file.mid(header.size + 32, 32), headerMac))
            return Outcome::failure(Outcome::Kind::WrongKey, wrongKeyText());
        outcome = readVersion4(file, header, keys, limits, database);
    } else {
        outcome = readVersion3(file, header, keys, limits, database);
    }
    if (!outcome) {
        wipe(database);
        return outcome;
    }
    // The version is set only on success; on failure the database has been wiped.
    database.majorVersion = header.major;
    database.minorVersion = header.minor;
    return outcome;
}

// Each call takes a fresh random master seed, IV, Argon2 salt and inner stream key. The version
// read into database is not consulted.
Outcome write(const Database& database, const Credentials& credentials, const WriteOptions& options, QByteArray& file) {
    file.clear();
    SecretBuffer composite;
    Outcome outcome = compositeKey(credentials, composite);
    if (!outcome)
        return outcome;

    const QByteArray masterSeed = foreign::randomBytes(32);
    // 16 bytes, the IV size interpretHeader demands for AES-256.
    const QByteArray iv = foreign::randomBytes(16);
    foreign::Argon2Params argon;
    argon.type = foreign::Argon2Type::Id;
    argon.version = 0x13;
    argon.salt = foreign::randomBytes(32);
    argon.passes = options.argon2Passes;
    argon.memoryBytes = options.argon2MemoryBytes;
    argon.parallelism = options.argon2Parallelism;

    QByteArray header;
    putU32(header, kSignature1);
    putU32(header, kSignature2);
    putU32(header, kVersion4);
    putField(header, kCipherId, cipherAes256());
    putField(header, kCompression, u32Bytes(1));
    putField(header, kMasterSeed, masterSeed);
    putField(header, kEncryptionIv, iv);
    putField(header, kKdfParameters,
             serializeVariantMap({{"$UUID", {kVarBytes, kdfArgon2id()}},
                                  {"S", {kVarBytes, argon.salt}},
                                  {"P", {kVarUInt32, u32Bytes(argon.parallelism)}},
                                  {"M", {kVarUInt64, u64Bytes(argon.memoryBytes)}},
                                  {"I", {kVarUInt64, u64Bytes(argon.passes)}},
                                  {"V", {kVarUInt32, u32Bytes(argon.version)}}}));
    // The end field carries four bytes of its own; the reader takes them and stops.
    putField(header, kEnd, QByteArray("\r\n\r\n"));

    const SecretBuffer transformed = foreign::argon2(composite.data(), argon);
    if (!transformed.isValid())
        return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());
    Keys keys;
    if (!deriveKeys(masterSeed, transformed, keys))
        return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());

    // The inner header, then the XML with protected values under the inner stream.
    const QByteArray innerKey = foreign::randomBytes(64);
    QByteArray content;
    // The inner header: stream id under id 1, a 64-byte key under id 2, then the end field, as
    // readVersion4 expects.
    putField(content, 1, u32Bytes(kInnerChaCha20));
    putField(content, 2, innerKey);
    putField(content, 0, QByteArray());
    std::optional<foreign::StreamCipher> stream;
    outcome = makeInnerStream(kInnerChaCha20, innerKey, stream);
    if (!outcome)
        return outcome;
    QByteArray xml;
    outcome = writeXml(database, *stream, xml);
    if (!outcome)
        return outcome;
    content.append(xml);
    wipeText(xml);
    // Compression comes before encryption. An empty result is treated as a failed compression.
    QByteArray compressed = gzip(content);
    wipeText(content);
    if (compressed.isEmpty())
        return Outcome::failure(Outcome::Kind::WriteFailed, texts::cannotWrite());
    QByteArray cipherText;
    const bool encrypted = foreign::aes256CbcEncrypt(keys.cipher.data(), iv, compressed, cipherText);
    wipeText(compressed);
    if (!encrypted)
        return Outcome::failure(Outcome::Kind::WriteFailed, texts::cannotWrite());

    // Output order: header, its SHA-256, its HMAC under index 2^64 - 1, then the blocks. This is
    // the order read and readVersion4 check.
    QByteArray out = header;
    out.append(foreign::sha256(header));
    const SecretBuffer headerKey = blockKey(keys.hmac, ~std::uint64_t{0});
    if (!headerKey.isValid())
        return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());
    out.append(foreign::hmacSha256(headerKey.data(), headerKey.size(), header));
    std::uint64_t index = 0;
    // Ciphertext of 2 MiB gives blocks 0 and 1. At 2 MiB mid returns empty and the loop breaks, so
    // index 2 goes to the empty closing block below.
    for (qsizetype at = 0; at <= cipherText.size(); at += kBlockSize, ++index) {
        const QByteArray block = cipherText.mid(at, kBlockSize);
        if (block.isEmpty())
            break;
        out.append(blockMac(keys.hmac, index, block));
        putU32(out, static_cast<std::uint32_t>(block.size()));
        out.append(block);
    }
    out.append(blockMac(keys.hmac, index, QByteArray()));
    putU32(out, 0);
    file = std::move(out);
    return Outcome::success();
}

}  // namespace norvik::kdbx
