/*
 * Tests EmbeddedMap's exact lookup with find and its LongestPrefixMatch over entries given in key
 * order. The cases cover an empty map, string keys ordered as unsigned bytes and 32-bit keys
 * ordered as unsigned numbers. Each lookup's iterator is checked against end() or against the key
 * or value it should reach.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/embedded_map.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using StringMap = EmbeddedMap<absl::string_view, uint16_t>;

StringMap MapOver(const std::vector<KeyAndValue<absl::string_view, uint16_t>>& entries) {
  return StringMap(entries.data(), entries.data() + entries.size());
}

// The key found, or "end".
std::string Found(const StringMap& map, StringMap::const_iterator it) {
  // Mapping end() to "end" lets EXPECT_EQ compare and print a miss the same way as a found key.
  return it == map.end() ? "end" : std::string(it->key);
}

TEST(EmbeddedMapTest, LongestPrefixMatchReturnsOnlyTheLongestPrefixThatIsAKey) {
  const std::vector<KeyAndValue<absl::string_view, uint16_t>> entries = {{"a", 1}, {"abc", 2}};
  const StringMap map = MapOver(entries);
  struct Case {
    absl::string_view text, want;
  };
  // The longer key wins where both fit: "abcd" gives "abc", not "a", and the empty text matches no
  // key.
  for (const Case& c : std::vector<Case>{{"abcd", "abc"},
                                         {"abc", "abc"},
                                         {"abd", "end"},
                                         {"ax", "a"},
                                         {"a", "a"},
                                         {"ab", "end"},
                                         {"b", "end"},
                                         {"", "end"}}) {
    EXPECT_EQ(Found(map, map.LongestPrefixMatch(c.text)), c.want) << "text: " << c.text;
  }
}

TEST(EmbeddedMapTest, EmptyMapFindsNothing) {
  const StringMap map;
  EXPECT_EQ(map.LongestPrefixMatch("abc"), map.end());
  EXPECT_EQ(map.find("abc"), map.end());
}

TEST(EmbeddedMapTest, StringKeysOrderAsUnsignedBytes) {
  // "z" (0x7A) sorts before "é" (0xC3 0xA9) and "三" (0xE4 ...).
  const std::vector<KeyAndValue<absl::string_view, uint16_t>> entries = {
      {"", 0}, {"z", 1}, {"zz", 2}, {"é", 3}, {"三", 4}, {"三百", 5}};
  const StringMap map = MapOver(entries);
  // Each entry, the empty key too, must be found with its own value.
  for (const auto& entry : entries) {
    const auto it = map.find(entry.key);
    ASSERT_NE(it, map.end()) << entry.key;
    EXPECT_EQ(it->value, entry.value);
  }
  EXPECT_EQ(map.find("y"), map.end());
  EXPECT_EQ(map.find("三十"), map.end());
  EXPECT_EQ(Found(map, map.LongestPrefixMatch("三百円")), "三百");
  // "三千" sorts between "三" and "三百" in bytes, yet the match still falls back to "三".
  EXPECT_EQ(Found(map, map.LongestPrefixMatch("三千")), "三");
  EXPECT_EQ(Found(map, map.LongestPrefixMatch("éa")), "é");
}

TEST(EmbeddedMapTest, NumericKeysOrderAsNumbers) {
  const std::vector<KeyAndValue<uint32_t, uint32_t>> entries = {
      {3, 30}, {0x10000, 1}, {0x80000000u, 2}, {0xFFFFFFFFu, 3}};
  const EmbeddedMap<uint32_t, uint32_t> map(entries.data(), entries.data() + entries.size());
  // Keys with the top bit set would sort before 3 if compared as signed, so finding them shows the
  // map compares them as unsigned.
  EXPECT_EQ(map.find(0x80000000u)->value, 2u);
  EXPECT_EQ(map.find(0xFFFFFFFFu)->value, 3u);
  EXPECT_EQ(map.find(3)->value, 30u);
  EXPECT_EQ(map.find(4), map.end());
  EXPECT_EQ(map.size(), 4u);
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
