/*
 * Serializes a ConnectionMatrix as little-endian 16-bit words: a four-word header, the default
 * costs, a filler word when n is odd, then one row record per row. WriteRow turns a row's
 * column-to-value map into a two-word length header, a chunk bitmap with one bit per group of
 * eight columns, one compact byte per nonempty group, and the values in column order.
 * FirstRowOffset follows the same header layout, so tests can find row records.
 */
#include "testing/kestrin/connection_matrix_writer.h"

#include "absl/log/check.h"

namespace kestrin_testing {
namespace {

void AppendWord16(uint16_t value, std::string* output) {
  output->push_back(static_cast<char>(value & 0xFF));
  output->push_back(static_cast<char>(value >> 8));
}

void PadToMultipleOf4(std::string* bytes) {
  while (bytes->size() % 4 != 0) bytes->push_back('\0');
}

// One row record over `n` columns.
std::string WriteRow(size_t n, bool one_byte_values, const std::map<uint16_t, uint16_t>& entries) {
  // Worked example: n = 3 with row {2: 10} at one-byte resolution gives one chunk and chunk bits
  // 01 00 00 00. The compact byte 04 and the value 0A are each padded to four bytes, so the record
  // is 16 bytes; an empty row takes 8.
  const size_t chunk_count = (n + 7) / 8;
  std::string chunk_bits(4 * ((chunk_count + 31) / 32), '\0');
  // Compact bits: 8 per chunk that holds an entry, in chunk order.
  std::map<size_t, uint8_t> chunks;
  for (const auto& entry : entries) {
    // Columns are checked against n, not against the header's column count.
    CHECK_LT(entry.first, n) << "column beyond the matrix";
    chunks[entry.first / 8] |= static_cast<uint8_t>(1 << (entry.first % 8));
    if (one_byte_values) CHECK_LE(entry.second, 0xFF) << "a one-byte value";
  }
  std::string compact_bits;
  for (const auto& chunk : chunks) {
    chunk_bits[chunk.first / 8] =
        static_cast<char>(chunk_bits[chunk.first / 8] | (1 << (chunk.first % 8)));
    compact_bits.push_back(static_cast<char>(chunk.second));
  }
  PadToMultipleOf4(&compact_bits);
  // Values follow the compact bits: chunk by chunk, column by column, which is column order.
  std::string values;
  for (const auto& entry : entries) {
    if (one_byte_values) {
      values.push_back(static_cast<char>(entry.second));
    } else {
      AppendWord16(entry.second, &values);
    }
  }
  PadToMultipleOf4(&values);
  std::string record;
  AppendWord16(static_cast<uint16_t>(compact_bits.size()), &record);
  AppendWord16(static_cast<uint16_t>(values.size()), &record);
  return record + chunk_bits + compact_bits + values;
}

}  // namespace

// The header is four words (8 bytes), and the costs are rounded up to an even count, so n = 3
// gives 8 + 8 = 16.
size_t FirstRowOffset(size_t n) { return 8 + 2 * (n + (n & 1)); }

std::string WriteConnectionMatrix(const ConnectionMatrix& matrix) {
  const size_t n = matrix.default_costs.size();
  CHECK_LE(matrix.rows.size(), n) << "more rows than default costs";
  std::string image;
  AppendWord16(matrix.magic, &image);
  AppendWord16(matrix.resolution, &image);
  AppendWord16(static_cast<uint16_t>(n), &image);
  AppendWord16(static_cast<uint16_t>(matrix.column_count < 0 ? n : matrix.column_count), &image);
  for (uint16_t cost : matrix.default_costs) AppendWord16(cost, &image);
  if (n % 2 == 1) AppendWord16(0, &image);
  const std::map<uint16_t, uint16_t> no_entries;
  for (size_t row = 0; row < n; ++row) {
    // A resolution other than 1 stores one-byte values; rows past the end of `rows` are written as
    // empty records.
    image += WriteRow(n, matrix.resolution != 1,
                      row < matrix.rows.size() ? matrix.rows[row] : no_entries);
  }
  return image;
}

}  // namespace kestrin_testing
