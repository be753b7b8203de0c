/*
 * Encodes and decodes the byte layouts behind the table store: a table's field list, record rows,
 * memo rows, version rows tied to an owning record id, and whole moved records with their history.
 * Integers are little-endian, and each text is a 4-byte length followed by its bytes. Encoders
 * wipe the ScratchBytes first and reserve the exact size before appending. Decoders walk a pointer
 * toward end and fail on any shortfall, and every decode function fails unless the bytes end
 * exactly where the layout does.
 */
#include "store/RowCodec.h"

#include "store/CategoryLayout.h"

#include <cstdint>

namespace norvik {

namespace {

// Lowest byte first: 0x00000102 appends 02 01 00 00.
void putU32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>(v >> (8 * i)));
}

// On fewer than 4 remaining bytes it returns false and leaves p and v as they were.
bool getU32(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
    if (end - p < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    p += 4;
    return true;
}

}  // namespace

// Going through uint64 keeps two's complement bits, so -1 becomes eight 0xFF bytes and getI64
// casts them back to -1.
void putI64(ScratchBytes& out, std::int64_t v) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i));
    out.append(bytes, 8);
}

bool getI64(const unsigned char*& p, const unsigned char* end, std::int64_t& v) {
    if (end - p < 8)
        return false;
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    v = static_cast<std::int64_t>(u);
    p += 8;
    return true;
}

// The length is compared in 64 bits against the bytes left. When the body is short, p has already
// moved past the length; callers drop the whole decode on false.
bool getText(const unsigned char*& p, const unsigned char* end, Text& text) {
    std::uint32_t size = 0;
    if (!getU32(p, end, size) || static_cast<std::uint64_t>(end - p) < size)
        return false;
    text = Text(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
    p += size;
    return true;
}

void putText(ScratchBytes& out, const QByteArray& text) {
    out.appendU32(static_cast<std::uint32_t>(text.size()));
    out.append(text.constData(), static_cast<std::size_t>(text.size()));
}

namespace {

// Three 8-byte times plus one flags byte, as putTimes writes them: 3 * 8 + 1 = 25.
constexpr std::size_t kTimesSize = 25;

void putTimes(const RecordTimes& t, ScratchBytes& out) {
    putI64(out, t.created);
    putI64(out, t.modified);
    putI64(out, t.passwordChanged);
    // Bit 1 marks created as estimated, bit 2 marks modified and bit 4 marks passwordChanged; all
    // three set gives 7.
    const unsigned char flags = static_cast<unsigned char>(
        (t.createdEstimated ? 1 : 0) | (t.modifiedEstimated ? 2 : 0) | (t.passwordChangedEstimated ? 4 : 0));
    out.append(&flags, 1);
}

// A flags byte above 7 carries an unknown bit and is refused.
bool getTimes(const unsigned char*& p, const unsigned char* end, RecordTimes& t) {
    if (!getI64(p, end, t.created) || !getI64(p, end, t.modified) || !getI64(p, end, t.passwordChanged) ||
        end - p < 1 || *p > 7)
        return false;
    t.createdEstimated = (*p & 1) != 0;
    t.modifiedEstimated = (*p & 2) != 0;
    t.passwordChangedEstimated = (*p & 4) != 0;
    ++p;
    return true;
}

// Each selected field costs its 4-byte length plus its bytes: "ab" and "" give 6 + 4 = 10.
std::size_t textsSize(const std::vector<Text>& values, const std::vector<int>& fieldIndices) {
    std::size_t size = 0;
    for (int f : fieldIndices)
        size += 4 + static_cast<std::size_t>(values[static_cast<std::size_t>(f)].size());
    return size;
}

void putTexts(const std::vector<Text>& values, const std::vector<int>& fieldIndices, ScratchBytes& out) {
    for (int f : fieldIndices) {
        const Text& text = values[static_cast<std::size_t>(f)];
        out.appendU32(static_cast<std::uint32_t>(text.size()));
        out.append(text.constData(), static_cast<std::size_t>(text.size()));
    }
}

// Only the fields named in fieldIndices are filled, so values must already hold an entry at each
// index. p is a copy, and the last text must end exactly at end.
bool getTexts(const unsigned char* p, const unsigned char* end, const std::vector<int>& fieldIndices,
              std::vector<Text>& values) {
    for (int f : fieldIndices) {
        if (!getText(p, end, values[static_cast<std::size_t>(f)]))
            return false;
    }
    return p == end;
}

// Every field, in order; p moves past them.
bool getAllTexts(const unsigned char*& p, const unsigned char* end, std::vector<Text>& values) {
    for (Text& v : values)
        if (!getText(p, end, v))
            return false;
    return true;
}

std::size_t allTextsSize(const std::vector<Text>& values) {
    std::size_t size = 0;
    for (const Text& v : values)
        size += 4 + static_cast<std::size_t>(v.size());
    return size;
}

void putAllTexts(const std::vector<Text>& values, ScratchBytes& out) {
    for (const Text& v : values) {
        out.appendU32(static_cast<std::uint32_t>(v.size()));
        out.append(v.constData(), static_cast<std::size_t>(v.size()));
    }
}

}  // namespace

// The layout is the field count, then for each field its type, maxTextLength, name length and name
// bytes, each number a u32.
QByteArray encodeFields(const std::vector<FieldDef>& fields) {
    QByteArray out;
    putU32(out, static_cast<std::uint32_t>(fields.size()));
    for (const FieldDef& f : fields) {
        putU32(out, static_cast<std::uint32_t>(f.type));
        putU32(out, static_cast<std::uint32_t>(f.maxTextLength));
        putU32(out, static_cast<std::uint32_t>(f.name.size()));
        out.append(f.name);
    }
    return out;
}

bool decodeFields(const QByteArray& blob, std::vector<FieldDef>& fields) {
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* end = p + blob.size();
    std::uint32_t n = 0;
    // A count of zero or above kMaxFieldCount fails before fields is cleared. A later failure
    // leaves fields partly filled.
    if (!getU32(p, end, n) || n == 0 || n > kMaxFieldCount)
        return false;
    fields.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        FieldDef f;
        std::uint32_t type = 0, width = 0;
        if (!getU32(p, end, type) || !getU32(p, end, width) || !getText(p, end, f.name))
            return false;
        f.type = static_cast<int>(type);
        f.maxTextLength = static_cast<int>(width);
        // Only text and memo types with a non-empty name are accepted.
        if ((f.type != kTextFieldType && f.type != kMemoFieldType) || f.name.isEmpty())
            return false;
        fields.push_back(std::move(f));
    }
    return p == end;
}

// One deleted byte, then 25 bytes of times only when times is given, then the selected texts.
// Nothing in the row says whether times are present, so decoding must pass times exactly when
// encoding did.
void encodeRecordRow(bool deleted, const std::vector<Text>& values, const std::vector<int>& fieldIndices,
                     const RecordTimes* times, ScratchBytes& out) {
    out.wipe();
    out.reserve(1 + (times ? kTimesSize : 0) + textsSize(values, fieldIndices));
    const unsigned char flag = deleted ? 1 : 0;
    out.append(&flag, 1);
    if (times)
        putTimes(*times, out);
    putTexts(values, fieldIndices, out);
}

void encodeMemoRow(const std::vector<Text>& values, const std::vector<int>& fieldIndices, ScratchBytes& out) {
    out.wipe();
    out.reserve(textsSize(values, fieldIndices));
    putTexts(values, fieldIndices, out);
}

bool decodeRecordRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices, bool& deleted, RecordTimes* times,
                     std::vector<Text>& values) {
    const unsigned char* p = plain.data();
    const unsigned char* end = p + plain.size();
    // The deleted byte must be 0 or 1. An empty row fails here.
    if (end - p < 1 || *p > 1)
        return false;
    deleted = *p++ == 1;
    if (times && !getTimes(p, end, *times))
        return false;
    return getTexts(p, end, fieldIndices, values);
}

bool decodeMemoRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices, std::vector<Text>& values) {
    const unsigned char* p = plain.data();
    return getTexts(p, p + plain.size(), fieldIndices, values);
}

// The owner rid takes 8 bytes, then the times and every field's text. No field count is stored, so
// the decoder is given fieldCount.
void encodeVersionRow(std::int64_t ownerRid, const RecordVersion& version, ScratchBytes& out) {
    out.wipe();
    out.reserve(8 + kTimesSize + allTextsSize(version.values));
    putI64(out, ownerRid);
    putTimes(version.times, out);
    putAllTexts(version.values, out);
}

bool decodeVersionRow(const ScratchBytes& plain, std::size_t fieldCount, std::int64_t& ownerRid,
                      RecordVersion& version) {
    const unsigned char* p = plain.data();
    const unsigned char* end = p + plain.size();
    // Sizing first makes getAllTexts read exactly fieldCount texts.
    version.values.resize(fieldCount);
    return getI64(p, end, ownerRid) && getTimes(p, end, version.times) && getAllTexts(p, end, version.values) &&
           p == end;
}

// The times and values come first, then a u32 version count, then each version's times and values.
// The reserved size adds 4 bytes for that count.
void encodeMovedRecord(const MovedRecord& record, ScratchBytes& out) {
    std::size_t size = kTimesSize + allTextsSize(record.values) + 4;
    for (const RecordVersion& v : record.history)
        size += kTimesSize + allTextsSize(v.values);
    out.wipe();
    out.reserve(size);
    putTimes(record.times, out);
    putAllTexts(record.values, out);
    out.appendU32(static_cast<std::uint32_t>(record.history.size()));
    for (const RecordVersion& v : record.history) {
        putTimes(v.times, out);
        putAllTexts(v.values, out);
    }
}

bool decodeMovedRecord(const ScratchBytes& plain, std::size_t fieldCount, MovedRecord& record) {
    const unsigned char* p = plain.data();
    const unsigned char* end = p + plain.size();
    record.values.resize(fieldCount);
    std::uint32_t versions = 0;
    if (!getTimes(p, end, record.times) || !getAllTexts(p, end, record.values) || !getU32(p, end, versions))
        return false;
    // Each version takes at least its times: a count the bytes cannot hold is not ours.
    if (versions > static_cast<std::uint64_t>(end - p) / kTimesSize)
        return false;
    // With 60 bytes left after the count, the bound above admits at most 60 / 25 = 2 versions.
    // This keeps the resize from growing history for a count the bytes cannot hold.
    record.history.resize(versions);
    for (RecordVersion& v : record.history) {
        v.values.resize(fieldCount);
        if (!getTimes(p, end, v.times) || !getAllTexts(p, end, v.values))
            return false;
    }
    return p == end;
}

// Each text is wiped with wipeText before the vector is emptied.
void wipeTexts(std::vector<Text>& values) {
    for (Text& v : values)
        wipeText(v);
    values.clear();
}

// Values of the record and of every version are wiped, then history is emptied. The times are left
// as they are.
void wipeMovedRecord(MovedRecord& record) {
    wipeTexts(record.values);
    for (RecordVersion& v : record.history)
        wipeTexts(v.values);
    record.history.clear();
}

}  // namespace norvik
