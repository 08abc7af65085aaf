#include "i18n/cjk/c2c/sorted_array_bt.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace c2c_021606_production {
namespace {

void PutU32(uint32_t v, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A blob of one-byte prefixes over `rows` (key -> value), with `width` bits per range entry.
std::string Blob(const std::map<std::string, std::string>& rows, uint32_t width) {
  // Key and value widths come from the first row, so rows must not be empty and all keys and
  // values must share those lengths.
  const uint32_t num_keys = static_cast<uint32_t>(rows.size());
  const uint32_t key_bytes = static_cast<uint32_t>(rows.begin()->first.size());
  const uint32_t value_bytes = static_cast<uint32_t>(rows.begin()->second.size());
  const uint32_t entries = 257;
  const uint32_t a_size = (entries * width + 7) / 8 + 4;
  std::vector<uint32_t> starts(entries, 0);
  // After the prefix sum, starts[p] is the number of keys whose first byte is below p. For the
  // first test, starts['a'] is 0 and starts['b'] is 3.
  for (const auto& row : rows) ++starts[static_cast<unsigned char>(row.first[0]) + 1];
  for (uint32_t p = 1; p < entries; ++p) starts[p] += starts[p - 1];
  // One spare word lets an entry that crosses into the next word be written before the string is
  // cut to a_size.
  std::vector<uint32_t> words(a_size / 4 + 1, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t bit = static_cast<uint64_t>(i) * width;
    const uint64_t value = static_cast<uint64_t>(starts[i]) << (bit % 32);
    words[bit / 32] |= static_cast<uint32_t>(value);
    words[bit / 32 + 1] |= static_cast<uint32_t>(value >> 32);
  }
  std::string out;
  for (uint32_t v : {num_keys, width, 8u, (key_bytes - 1) * 8, value_bytes * 8, a_size,
                     num_keys * (key_bytes - 1 + value_bytes)}) {
    PutU32(v, &out);
  }
  std::string a;
  for (uint32_t w : words) PutU32(w, &a);
  a.resize(a_size);
  out += a;
  // std::map keeps keys in std::string order, which compares bytes as unsigned char, the same
  // order memcmp expects in the lookup.
  for (const auto& row : rows) out += row.first.substr(1) + row.second;
  return out;
}

std::string Lookup(const SortedArrayBT& table, const std::string& key) {
  std::string value(table.value_bytes(), '\0');
  if (!table.GetValueByteAligned(reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<unsigned char*>(&value[0]))) {
    return "<none>";
  }
  return value;
}

TEST(SortedArrayBTTest, FindsEveryKeyAndNothingElse) {
  const std::map<std::string, std::string> rows = {
      {"aaa", "AA"}, {"aab", "AB"}, {"abz", "BZ"}, {"b\x01\x02", "XY"}, {"\xff\xff\xff", "FF"}};
  const std::string blob = Blob(rows, 3);
  std::unique_ptr<SortedArrayBT> table(
      SortedArrayBT::CreateSortedArray(blob.data(), static_cast<int>(blob.size())));
  EXPECT_EQ(table->num_keys(), 5u);
  for (const auto& row : rows) EXPECT_EQ(Lookup(*table, row.first), row.second) << row.first;
  // The misses cover a neighbour in a filled prefix, a key below all records, a prefix with no
  // records, and a key just below the last one.
  for (const char* missing : {"aac", "a\0\0", "b\x01\x03", "c\x01\x02", "\xff\xff\xfe"}) {
    EXPECT_EQ(Lookup(*table, std::string(missing, 3)), "<none>");
  }
}

TEST(SortedArrayBTDeathTest, PowerOfTwoKeyCountCannotBeIndexed) {
  // Four keys need 2 bits per range entry, but the last entry must hold 4.
  const std::map<std::string, std::string> rows = {
      {"aaa", "A"}, {"aab", "B"}, {"aac", "C"}, {"aad", "D"}};
  // Width 2 passes the bounds check (2 < 4 <= 4), but the last entry, 4, is stored in two bits as
  // 0.
  const std::string blob = Blob(rows, 2);
  EXPECT_DEATH(SortedArrayBT::CreateSortedArray(blob.data(), static_cast<int>(blob.size())),
               "FATAL ERROR: assertion error in .* line [0-9]+: index_to_table_b == num_keys_");
}

TEST(SortedArrayBTDeathTest, LayoutChecks) {
  const std::map<std::string, std::string> rows = {{"aaa", "A"}, {"aab", "B"}, {"aac", "C"}};
  const std::string blob = Blob(rows, 2);
  // 28 bytes is only the header, which creation refuses before reading anything.
  EXPECT_DEATH(SortedArrayBT::CreateSortedArray(blob.data(), 28),
               "data_size > \\(sizeof\\(uint32\\) \\* 7\\)");
  // One byte short, the table sizes no longer sum to the rest of the blob, so the tables are not
  // placed and the consumed-length check fails.
  EXPECT_DEATH(
      SortedArrayBT::CreateSortedArray(blob.data(), static_cast<int>(blob.size()) - 1),
      "\\(data - orig_data\\) == data_size");
  const std::string too_wide = Blob(rows, 4);  // 3 keys need only 2 bits
  EXPECT_DEATH(
      SortedArrayBT::CreateSortedArray(too_wide.data(), static_cast<int>(too_wide.size())),
      "\\(1u << \\(ceil_log2_num_keys_ - 1\\)\\) < num_keys_");
}

}  // namespace
}  // namespace c2c_021606_production
