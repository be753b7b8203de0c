/*
 * Provides the byte-level helpers shared by KDBX reading and writing: little-endian readers and
 * writers, the variant dictionary codec, gzip with a size ceiling, composite key derivation and
 * inner stream cipher setup. ByteReader keeps a sticky failure flag, so callers can chain reads
 * and test ok() once at the end. compositeKey hashes each credential it is given, concatenates the
 * hashes, hashes the result again and wipes every intermediate buffer. keyFileKey tries the XML
 * key file forms before falling back to raw, hex or hashed file content. The texts namespace
 * supplies the user-facing messages that Outcome failures carry, with limits formatted by sizeText
 * and groupedNumber.
 */
#include "transfer/KdbxFormat.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <zlib.h>

#include <cctype>
#include <cstring>

namespace norvik::kdbx::detail {

// Decodes a hex string into raw bytes. Each identifier below is built once, on first call, and
// kept in a function-local static.
QByteArray uuidBytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

const QByteArray& cipherAes256() {
    static const QByteArray id = uuidBytes("31c1f2e6bf714350be5805216afc5aff");
    return id;
}
const QByteArray& cipherChaCha20() {
    static const QByteArray id = uuidBytes("d6038a2b8b6f4cb5a524339a31dbb59a");
    return id;
}
const QByteArray& cipherTwofish() {
    static const QByteArray id = uuidBytes("ad68f29f576f4bb9a36ad47af965346c");
    return id;
}
const QByteArray& kdfAes() {
    static const QByteArray id = uuidBytes("c9d9f39a628a4460bf740d08c18a4fea");
    return id;
}
const QByteArray& kdfAesOther() {
    static const QByteArray id = uuidBytes("7c02bb8279a74ac0927d114a00648238");
    return id;
}
const QByteArray& kdfArgon2d() {
    static const QByteArray id = uuidBytes("ef636ddf8c29444b91f7a9a403e30a0c");
    return id;
}
const QByteArray& kdfArgon2id() {
    static const QByteArray id = uuidBytes("9e298b1956db4773b23dfc3ec6f0a1e6");
    return id;
}

// Failure is sticky: after one overrun ok_ stays false, and every later read returns zero or an
// empty array. A negative size also fails. Comparing against the remaining length, rather than
// computing pos_ + size, cannot overflow.
bool ByteReader::have(qsizetype size) {
    if (!ok_ || size < 0 || data_.size() - pos_ < size) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t ByteReader::u8() {
    if (!have(1))
        return 0;
    return static_cast<std::uint8_t>(data_[pos_++]);
}

// Little-endian, low byte first: the bytes 0x34 0x12 give 0x1234. The two u8() calls are separate
// statements, so their order is fixed.
std::uint16_t ByteReader::u16() {
    std::uint16_t value = u8();
    value = static_cast<std::uint16_t>(value | (u8() << 8));
    return value;
}

std::uint32_t ByteReader::u32() {
    const std::uint32_t low = u16();
    return low | (std::uint32_t{u16()} << 16);
}

std::uint64_t ByteReader::u64() {
    const std::uint64_t low = u32();
    return low | (std::uint64_t{u32()} << 32);
}

QByteArray ByteReader::take(qsizetype size) {
    if (!have(size))
        return {};
    QByteArray part = data_.mid(pos_, size);
    pos_ += size;
    return part;
}

// The writers mirror the readers and emit the low byte first, so putU16(0x1234) appends 0x34 and
// then 0x12.
void putU16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}
void putU32(QByteArray& out, std::uint32_t value) {
    putU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}
void putU64(QByteArray& out, std::uint64_t value) {
    putU32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    putU32(out, static_cast<std::uint32_t>(value >> 32));
}
QByteArray u32Bytes(std::uint32_t value) {
    QByteArray out;
    putU32(out, value);
    return out;
}
QByteArray u64Bytes(std::uint64_t value) {
    QByteArray out;
    putU64(out, value);
    return out;
}

// The layout is a u16 version, then records made of a type byte, a u32 name size, the name, a u32
// value size and the value, ending at a type byte of 0. Any truncation returns false, and on
// failure map keeps the records already inserted before the bad one.
bool parseVariantMap(const QByteArray& data, VariantMap& map) {
    map.clear();
    ByteReader reader(data);
    const std::uint16_t version = reader.u16();
    // Readers accept any minor version of the dictionary's format 1.
    if (!reader.ok() || (version & 0xFF00) != 0x0100)
        return false;
    for (;;) {
        const std::uint8_t type = reader.u8();
        if (!reader.ok())
            return false;
        if (type == 0)
            return true;
        const std::uint32_t nameSize = reader.u32();
        // Sizes above 0x7FFFFFFF are rejected before the cast to the signed qsizetype.
        if (nameSize > 0x7FFFFFFF)
            return false;
        const QByteArray name = reader.take(static_cast<qsizetype>(nameSize));
        const std::uint32_t valueSize = reader.u32();
        if (valueSize > 0x7FFFFFFF)
            return false;
        const QByteArray value = reader.take(static_cast<qsizetype>(valueSize));
        if (!reader.ok())
            return false;
        map.insert(name, Variant{type, value});
    }
}

// Writes version 0x0100, then each item in list order in the layout parseVariantMap reads, then
// the zero terminator byte.
QByteArray serializeVariantMap(const QList<std::pair<QByteArray, Variant>>& items) {
    QByteArray out;
    putU16(out, 0x0100);
    for (const auto& [name, variant] : items) {
        out.append(static_cast<char>(variant.type));
        putU32(out, static_cast<std::uint32_t>(name.size()));
        out.append(name);
        putU32(out, static_cast<std::uint32_t>(variant.value.size()));
        out.append(variant.value);
    }
    out.append('\0');
    return out;
}

// A windowBits of 16 + MAX_WBITS makes zlib write a gzip wrapper. The buffer is sized from
// deflateBound plus slack, so a single Z_FINISH call must finish the stream. Any error yields an
// empty array.
QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

// Inflates in chunks of at most 1 MiB and never grows the output beyond limit + 1 bytes. A stream
// that is too large is therefore caught without inflating all of it.
Outcome gunzip(const QByteArray& data, std::uint64_t limit, QByteArray& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Outcome::failure(Outcome::Kind::Damaged, texts::damagedContent());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    constexpr qsizetype kChunk = 1 << 20;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        const qsizetype used = out.size();
        // Example with a limit of 10 MiB: ten full chunks bring used to 10 MiB, so the next room
        // is 1 byte. If inflate fills that byte, this check refuses on the next pass.
        if (static_cast<std::uint64_t>(used) >= limit + 1) {
            inflateEnd(&stream);
            out.clear();
            return Outcome::failure(Outcome::Kind::Refused, texts::contentSize(limit));
        }
        // Never hold more than one byte past the ceiling.
        const qsizetype room =
            static_cast<qsizetype>(qMin<std::uint64_t>(kChunk, limit + 1 - static_cast<std::uint64_t>(used)));
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        // Shrinks the buffer to the bytes inflate actually produced in this chunk.
        out.resize(used + room - static_cast<qsizetype>(stream.avail_out));
        // A buffer error with no input left means the data ended mid-stream. result then stays
        // short of Z_STREAM_END and is reported as Damaged below.
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;  // the input ended before the stream did
        if (result != Z_OK && result != Z_STREAM_END)
            break;
    }
    inflateEnd(&stream);
    // Applies the limit even when the stream did end. A stream of exactly limit bytes passes, and
    // one of limit + 1 bytes is refused.
    if (static_cast<std::uint64_t>(out.size()) > limit) {
        out.clear();
        return Outcome::failure(Outcome::Kind::Refused, texts::contentSize(limit));
    }
    if (result != Z_STREAM_END) {
        out.clear();
        return Outcome::failure(Outcome::Kind::Damaged, texts::damagedContent());
    }
    return Outcome::success();
}

namespace {

// An empty array counts as hex, so callers also check the length.
bool isHex(const QByteArray& text) {
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The key of an XML key file (versions 1.0 and 2.0). Not XML, or XML of another kind: false
// with the outcome left successful, so the file counts as any other file. A DTD ends the
// reading there (entities would be expanded).
bool xmlKeyFileKey(const QByteArray& file, QByteArray& key, Outcome& outcome) {
    // path holds the element names from the root to the current element. Nesting deeper than 8
    // stops the reading with false.
    QXmlStreamReader xml(file);
    QStringList path;
    QString version;
    QString hashAttribute;
    QString data;
    bool sawData = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        if (token == QXmlStreamReader::StartElement) {
            path.append(xml.name().toString());
            if (path.size() > 8)
                return false;
            // Captures the Hash attribute of KeyFile/Key/Data. sawData records that the element
            // exists even when its text is empty.
            if (path == QStringList{QStringLiteral("KeyFile"), QStringLiteral("Key"), QStringLiteral("Data")}) {
                hashAttribute = xml.attributes().value(QStringLiteral("Hash")).toString();
                sawData = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        } else if (token == QXmlStreamReader::Characters) {
            // Text is appended rather than assigned because the reader may split one text node
            // into several Characters tokens.
            if (path == QStringList{QStringLiteral("KeyFile"), QStringLiteral("Meta"), QStringLiteral("Version")})
                version += xml.text();
            else if (path == QStringList{QStringLiteral("KeyFile"), QStringLiteral("Key"), QStringLiteral("Data")})
                data += xml.text();
        }
    }
    if (xml.hasError() || !sawData)
        return false;
    version = version.trimmed();
    // Version 1: the base64 text must decode to exactly 32 bytes. Otherwise the function returns
    // false and the file is treated as a plain key file.
    if (version.startsWith(QStringLiteral("1."))) {
        key = QByteArray::fromBase64(data.trimmed().toLatin1());
        return key.size() == 32;
    }
    // Version 2: whitespace is removed and 64 hex digits are required. A failure here sets outcome
    // to Damaged but returns true, so keyFileKey reports the error instead of falling back.
    if (version.startsWith(QStringLiteral("2."))) {
        QString compact = data;
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        const QByteArray hex = compact.toLatin1();
        if (!isHex(hex) || hex.size() != 64) {
            outcome = Outcome::failure(Outcome::Kind::Damaged, texts::keyFileDamaged());
            return true;
        }
        key = QByteArray::fromHex(hex);
        // A Hash attribute, when present, must match the first 4 bytes of SHA-256(key) as 8 hex
        // digits, compared without regard to case.
        if (!hashAttribute.isEmpty() &&
            foreign::sha256(key).left(4).toHex().toLower() != hashAttribute.trimmed().toLatin1().toLower()) {
            outcome = Outcome::failure(Outcome::Kind::Damaged, texts::keyFileDamaged());
            return true;
        }
        return true;
    }
    return false;
}

// The fallback order is fixed. A 32-byte file is used as it is, then a 64-character hex file is
// decoded, and any other file is hashed with SHA-256.
Outcome keyFileKey(const QByteArray& file, QByteArray& key) {
    Outcome outcome;
    if (xmlKeyFileKey(file, key, outcome))
        return outcome;
    if (file.size() == 32) {
        key = file;
    } else if (file.size() == 64 && isHex(file)) {
        key = QByteArray::fromHex(file);
    } else {
        key = foreign::sha256(file);
    }
    return Outcome::success();
}

// Picks the largest unit that divides the value evenly. 64 MiB gives "64 MiB", while 1572864 bytes
// is not a whole MiB and gives "1536 KiB". Anything else is shown in plain bytes.
Text sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0)
        return QByteArray::number(bytes / (1024 * kMiB)) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QByteArray::number(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QByteArray::number(bytes / 1024) + " KiB";
    return QByteArray::number(bytes) + " 字节"_t;
}

// Inserts a comma every three digits from the right. For "60000000", at=5 gives "60000,000", at=2
// gives "60,000,000", and at=-1 ends the loop.
Text groupedNumber(std::uint64_t value) {
    QByteArray digits = QByteArray::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, ',');
    return digits;
}

}  // namespace

// The key is SHA-256 over the concatenation of SHA-256(password UTF-8) and the key-file key, in
// that order. Either credential may be absent, but not both.
Outcome compositeKey(const Credentials& credentials, SecretBuffer& key) {
    if (!credentials.password && !credentials.keyFile)
        return Outcome::failure(Outcome::Kind::Refused, texts::noKey());
    QByteArray parts;
    if (credentials.password) {
        // The format hashes the password's UTF-8 bytes.
        QString unicode = toQString(*credentials.password);
        QByteArray utf8 = unicode.toUtf8();
        parts.append(foreign::sha256(utf8));
        // Overwrites the plaintext copies once their hash is taken.
        wipeText(utf8);
        unicode.fill(QChar(u' '));
    }
    if (credentials.keyFile) {
        QByteArray fileKey;
        const Outcome outcome = keyFileKey(*credentials.keyFile, fileKey);
        // Wipes the password hash already gathered before returning the key file error.
        if (!outcome) {
            wipeText(parts);
            return outcome;
        }
        parts.append(fileKey);
        wipeText(fileKey);
    }
    key = foreign::sha256Secret(reinterpret_cast<const unsigned char*>(parts.constData()),
                                static_cast<std::size_t>(parts.size()));
    wipeText(parts);
    // An invalid SecretBuffer from the hash is reported as a key derivation failure.
    if (!key.isValid())
        return Outcome::failure(Outcome::Kind::Refused, texts::keyDerivationFailed());
    return Outcome::success();
}

// Salsa20 uses SHA-256 of the key and a fixed 8-byte nonce. ChaCha20 uses SHA-512 of the key,
// passing hash.data() as key material and bytes 32 to 43 as the 12-byte nonce. Any other id is
// refused, and stream is left untouched.
Outcome makeInnerStream(std::uint32_t id, const QByteArray& key, std::optional<foreign::StreamCipher>& stream) {
    if (id == kInnerSalsa20) {
        const SecretBuffer hash = foreign::sha256Secret(reinterpret_cast<const unsigned char*>(key.constData()),
                                                        static_cast<std::size_t>(key.size()));
        static const QByteArray nonce = QByteArray::fromHex("e830094b97205d2a");
        stream.emplace(foreign::StreamCipher::Kind::Salsa20, hash.data(), nonce);
        return Outcome::success();
    }
    if (id == kInnerChaCha20) {
        const SecretBuffer hash = foreign::sha512Secret(reinterpret_cast<const unsigned char*>(key.constData()),
                                                        static_cast<std::size_t>(key.size()));
        const QByteArray nonce(reinterpret_cast<const char*>(hash.data()) + 32, 12);
        stream.emplace(foreign::StreamCipher::Kind::ChaCha20, hash.data(), nonce);
        return Outcome::success();
    }
    return Outcome::failure(Outcome::Kind::Refused, texts::unsupportedInnerStream());
}

namespace texts {
Text notKdbx() {
    return "不是 KDBX 文件"_t;
}
Text unsupportedVersion() {
    return "不支持该 KDBX 版本（支持 3.1 与 4.x）"_t;
}
Text twofish() {
    return "不支持 Twofish 加密算法（插件算法），请在原程序中改用 AES-256 或 ChaCha20 后再导出"_t;
}
Text otherCipher() {
    return "不支持该文件的加密算法（插件算法），请在原程序中改用 AES-256 或 ChaCha20 后再导出"_t;
}
Text unsupportedKdf() {
    return "不支持该文件的密钥派生算法"_t;
}
Text unsupportedCompression() {
    return "不支持该文件的压缩方式"_t;
}
Text unsupportedInnerStream() {
    return "不支持该文件的内部保护流算法"_t;
}
Text damagedHeader() {
    return "文件已损坏：文件头校验失败"_t;
}
// index is zero-based, and the message shows it counting from one.
Text damagedBlock(qint64 index) {
    return "文件已损坏：第 "_t + QByteArray::number(index + 1) + " 个数据块校验失败"_t;
}
Text truncated() {
    return "文件已损坏：文件不完整（被截断）"_t;
}
Text damagedContent() {
    return "文件已损坏：内容无法解开"_t;
}
Text argon2Memory(std::uint64_t limit) {
    return "文件要求的 Argon2 内存超过 "_t + sizeText(limit) + " 的上限，已拒绝"_t;
}
Text argon2Passes(std::uint64_t limit) {
    return "文件要求的 Argon2 迭代次数超过 "_t + QByteArray::number(limit) + " 次的上限，已拒绝"_t;
}
Text argon2Parallelism(std::uint32_t limit) {
    return "文件要求的 Argon2 并行度超过 "_t + QByteArray::number(limit) + " 的上限，已拒绝"_t;
}
Text aesRounds(std::uint64_t limit) {
    return "文件要求的 AES-KDF 轮数超过 "_t + groupedNumber(limit) + " 的上限，已拒绝"_t;
}
Text contentSize(std::uint64_t limit) {
    return "文件解压后的内容超过 "_t + sizeText(limit) + " 的上限，已拒绝"_t;
}
Text xmlDepth(int limit) {
    return "文件的 XML 嵌套超过 "_t + QByteArray::number(limit) + " 层的上限，已拒绝"_t;
}
Text dtd() {
    return "文件的 XML 含有 DTD，已拒绝"_t;
}
Text badXml() {
    return "文件已损坏：XML 内容无效"_t;
}
Text keyFileDamaged() {
    return "密钥文件已损坏：校验值不符"_t;
}
Text noKey() {
    return "未提供密码或密钥文件"_t;
}
Text keyDerivationFailed() {
    return "密钥派生失败（内存不足）"_t;
}
Text cannotStore(const Text& title) {
    return "条目“"_t + title + "”含有 KDBX 文件不能保存的控制字符"_t;
}
Text badFieldName(const Text& title, const Text& name) {
    return "条目“"_t + title + "”的自定义字段名“"_t + name + "”为空、重复或与标准字段同名"_t;
}
Text cannotWrite() {
    return "无法生成 KDBX 文件（内存不足）"_t;
}
}  // namespace texts

}  // namespace norvik::kdbx::detail

namespace norvik::kdbx {

// Reads two little-endian u32 values and compares them with the signatures. ok() is tested last,
// so an input shorter than 8 bytes, whose reads return 0, still yields false.
bool hasKdbxSignature(const QByteArray& bytes) {
    detail::ByteReader reader(bytes);
    return reader.u32() == detail::kSignature1 && reader.u32() == detail::kSignature2 && reader.ok();
}

Text wrongKeyText() {
    return "密码或密钥文件错误（或该文件需要硬件密钥）"_t;
}
// Reuses the damaged-content message for callers outside detail.
Text damagedText() {
    return detail::texts::damagedContent();
}

}  // namespace norvik::kdbx
