#pragma once
// How a table's rows and field list are laid out as bytes before they are sealed: every
// number is 4 bytes little-endian, every text its length followed by its bytes.
//   field list   count, then per field: type, width, name
//   record row   the deleted flag (one byte, 0 or 1), the times (from the second layout on),
//                then every text field in field order
//   memo row     every memo field in field order
//   times        created, modified, password changed (8 bytes each, signed), then one byte of
//                flags: which of them are estimated (bits 0, 1, 2)
//   version row  the owning record's id (8 bytes), the version's times, every field in field order
//   moved record the times, every field, the number of versions, then each version's times and
//                every field (the recycle bin's form of a record)
#include "crypto/Secrets.h"
#include "store/RecordTimes.h"
#include "store/SharedState.h"

#include <cstdint>
#include <vector>

namespace norvik {

// The most fields a table's list may declare; a longer list is not one we wrote.
inline constexpr std::uint32_t kMaxFieldCount = 4096;

QByteArray encodeFields(const std::vector<FieldDef>& fields);
// False for a list that is empty, malformed, holds an unknown type or an unnamed field.
[[nodiscard]] bool decodeFields(const QByteArray& blob, std::vector<FieldDef>& fields);

// The plaintext of a record row: sized exactly before it is filled, so no copy of it is left in
// memory that was not wiped.
// times is left out for a table of the first layout (nullptr).
void encodeRecordRow(bool deleted, const std::vector<Text>& values, const std::vector<int>& fieldIndices,
                     const RecordTimes* times, ScratchBytes& out);
void encodeMemoRow(const std::vector<Text>& values, const std::vector<int>& fieldIndices, ScratchBytes& out);
// Reads the fields of fieldIndices into values; false when the bytes are not exactly such a row.
[[nodiscard]] bool decodeRecordRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices, bool& deleted,
                                   RecordTimes* times, std::vector<Text>& values);
[[nodiscard]] bool decodeMemoRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices,
                                 std::vector<Text>& values);

// The pieces the layouts above are made of, for other sealed rows of the store: a number of 8
// bytes (little-endian, signed) and a text with its length. The readers move p past what they
// read and return false when the bytes end first.
void putI64(ScratchBytes& out, std::int64_t v);
[[nodiscard]] bool getI64(const unsigned char*& p, const unsigned char* end, std::int64_t& v);
void putText(ScratchBytes& out, const QByteArray& text);
[[nodiscard]] bool getText(const unsigned char*& p, const unsigned char* end, Text& text);

void encodeVersionRow(std::int64_t ownerRid, const RecordVersion& version, ScratchBytes& out);
// values is resized to fieldCount.
[[nodiscard]] bool decodeVersionRow(const ScratchBytes& plain, std::size_t fieldCount, std::int64_t& ownerRid,
                                    RecordVersion& version);
void encodeMovedRecord(const MovedRecord& record, ScratchBytes& out);
[[nodiscard]] bool decodeMovedRecord(const ScratchBytes& plain, std::size_t fieldCount, MovedRecord& record);

}  // namespace norvik
