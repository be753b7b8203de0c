#pragma once
// How a table's rows and field list are laid out as bytes before they are sealed: every
// number is 4 bytes little-endian, every text its length followed by its bytes.
//   field list   count, then per field: type, width, name
//   record row   the deleted flag (one byte, 0 or 1), then every text field in field order
//   memo row     every memo field in field order
#include "crypto/Secrets.h"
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
void encodeRecordRow(bool deleted, const std::vector<Text>& values, const std::vector<int>& fieldIndices,
                     ScratchBytes& out);
void encodeMemoRow(const std::vector<Text>& values, const std::vector<int>& fieldIndices, ScratchBytes& out);
// Reads the fields of fieldIndices into values; false when the bytes are not exactly such a row.
[[nodiscard]] bool decodeRecordRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices, bool& deleted,
                                   std::vector<Text>& values);
[[nodiscard]] bool decodeMemoRow(const ScratchBytes& plain, const std::vector<int>& fieldIndices,
                                 std::vector<Text>& values);

}  // namespace norvik
