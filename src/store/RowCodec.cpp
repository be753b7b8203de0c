#include "store/RowCodec.h"

#include "store/CategoryLayout.h"

#include <cstdint>

namespace norvik {

namespace {

void putU32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>(v >> (8 * i)));
}

bool getU32(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
    if (end - p < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    p += 4;
    return true;
}

bool getText(const unsigned char*& p, const unsigned char* end, Text& text) {
    std::uint32_t size = 0;
    if (!getU32(p, end, size) || static_cast<std::uint64_t>(end - p) < size)
        return false;
    text = Text(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
    p += size;
    return true;
}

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

bool getTexts(const unsigned char* p, const unsigned char* end, const std::vector<int>& fieldIndices,
              std::vector<Text>& values) {
    for (int f : fieldIndices) {
        if (!getText(p, end, values[static_cast<std::size_t>(f)]))
            return false;
    }
    return p == end;
}

}  // namespace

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
        if ((f.type != kTextFieldType && f.type != kMemoFieldType) || f.name.isEmpty())
            return false;
        fields.push_back(std::move(f));
    }
    return p == end;
}

void encodeRecordRow(bool deleted, const std::vector<Text>& values, const std::vector<int>& fieldIndices,
                     ScratchBytes& out) {
    out.wipe();
    out.reserve(1 + textsSize(values, fieldIndices));
    const unsigned char flag = deleted ? 1 : 0;
    out.append(&flag, 1);
    putTexts(values, fieldIndices, out);
}

void encodeMemoRow(const std::vector<Text>& values, const std::vector<int>& fieldIndices, ScratchBytes& out) {
    out.wipe();
    out.reserve(textsSize(values, fieldIndices));
    putTexts(values, fieldIndices, out);
}

bool decodeRecordRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices, bool& deleted,
                     std::vector<Text>& values) {
    const unsigned char* p = plain.data();
    const unsigned char* end = p + plain.size();
    if (end - p < 1 || *p > 1)
        return false;
    deleted = *p++ == 1;
    return getTexts(p, end, fieldIndices, values);
}

bool decodeMemoRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices, std::vector<Text>& values) {
    const unsigned char* p = plain.data();
    return getTexts(p, p + plain.size(), fieldIndices, values);
}

}  // namespace norvik
