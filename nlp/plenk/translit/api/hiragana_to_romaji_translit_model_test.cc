/*
 * Tests the hiragana converter on sample conversions, on the copying of non-key and malformed
 * UTF-8 bytes, and on lead-byte lengths. When TEST_SRCDIR leads to the key table, it also checks
 * two things against that TSV. Every key must give its romaji and rewind. The trie lookup must
 * agree with a brute-force longest-prefix search over random concatenations of keys and fragments.
 */
#include "nlp/plenk/translit/api/hiragana_to_romaji_translit_model.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translit {
namespace api {
namespace {

std::string Romaji(absl::string_view input) {
  // Seeded with junk to show that GetTransliteration clears its output.
  std::string output = "stale";
  HiraganaToRomajiTranslitModel().GetTransliteration(input, &output);
  return output;
}

TEST(HiraganaToRomajiTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The cases cover the small tsu before a consonant, "ん" before a vowel, small kana, katakana
  // passed through, and non-kana characters copied as they are.
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"きょう", "kyou"},
           {"がっこう", "gakkou"},
           {"にっき", "nikki"},
           {"っきゃ", "kkya"},
           {"こんにちは", "konnitiha"},
           {"ほんや", "honya"},
           {"ほんあ", "hon'a"},
           {"しちつふじ", "sitituhuzi"},
           {"っ", "xtu"},
           {"っっか", "xtukka"},
           {"#っっか", "tkka"},
           {"ぁゃ", "xaxya"},
           {"ラーメン", "ラ-メン"},
           {"ヵヶ〜", "xkaxke~"},
           {"東京で3", "東京de3"},
           {"abcは", "abcha"},
       }) {
    EXPECT_EQ(Romaji(c.in), c.want) << c.in;
  }
}

TEST(HiraganaToRomajiTest, TruncatedOrInvalidUTF8IsCopiedUpToTheEnd) {
  // "\xE3" announces 3 bytes but only 2 remain, so the clamp copies those 2.
  EXPECT_EQ(Romaji("か\xE3\x81"), "ka\xE3\x81");
  EXPECT_EQ(Romaji("\xF0"), "\xF0");
  // A lead byte takes as many bytes as it announces, whatever they are.
  EXPECT_EQ(Romaji("\xFF\x80あい"), "\xFF\x80\xE3\x81\x82i");
  // An embedded NUL is an ordinary byte. The explicit string_view length keeps it.
  EXPECT_EQ(Romaji(absl::string_view("\0か", 4)), std::string("\0ka", 3));
}

TEST(HiraganaToRomajiTest, OneCharLen) {
  HiraganaToRomajiTranslitModel converter;
  struct Case {
    char byte;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {'\x00', 1}, {'a', 1}, {'\xBF', 1}, {'\xC0', 2}, {'\xDF', 2}, {'\xE0', 3},
           {'\xEF', 3}, {'\xF0', 4}, {'\xFF', 4}}) {
    // Passed by address because OneCharLen reads the byte at its pointer.
    EXPECT_EQ(converter.OneCharLen(&c.byte), c.want) << static_cast<int>(c.byte);
  }
}

// One TSV row: the romaji (column 2) and the rewind (column 3) of the key in column 1.
struct KeyEntry {
  std::string romaji;
  int rewind;
};

// The key table the converter's tables are generated from.
std::map<std::string, KeyEntry> ReadKeyTable() {
  std::map<std::string, KeyEntry> keys;
  const char* root = std::getenv("TEST_SRCDIR");
  // An empty map makes the fixture skip its tests.
  if (root == nullptr) return keys;
  std::ifstream in(absl::StrCat(root, "/tools/hiragana_romaji/hiragana_romaji.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields = absl::StrSplit(line, '\t');
    // Lines without exactly three tab-separated fields are ignored. A repeated key keeps its last
    // row.
    if (fields.size() != 3) continue;
    KeyEntry entry{fields[1], 0};
    EXPECT_TRUE(absl::SimpleAtoi(fields[2], &entry.rewind)) << line;
    keys[fields[0]] = entry;
  }
  return keys;
}

class HiraganaToRomajiKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = ReadKeyTable();
    if (keys_.empty()) GTEST_SKIP() << "TEST_SRCDIR does not lead to the key table";
    // Pins the table size, so this count must change whenever the TSV gains or loses keys.
    ASSERT_EQ(keys_.size(), 290u);
  }

  // The longest key that is a prefix of `text`, by comparing with every key.
  std::string BruteForceLongestKey(absl::string_view text) const {
    std::string best;
    for (const auto& [key, entry] : keys_) {
      // Only strictly longer keys replace `best`. Two distinct keys of equal size cannot both
      // prefix `text`, so map order does not matter.
      if (key.size() > best.size() && absl::StartsWith(text, key)) best = key;
    }
    return best;
  }

  std::map<std::string, KeyEntry> keys_;
  HiraganaToRomajiTranslitModel converter_;
};

TEST_F(HiraganaToRomajiKeyTest, EveryKeyGivesItsRomajiAndRewind) {
  std::set<int> offsets;
  for (const auto& [key, entry] : keys_) {
    // The -2 shows whether the lookup wrote a value at all.
    int offset = -2;
    EXPECT_EQ(converter_.LookupDoubleArray(key.data(), key.size(), &offset),
              static_cast<int>(key.size()))
        << key;
    EXPECT_GE(offset, 0) << key;
    offsets.insert(offset);
    // The key is matched whole, then its last `rewind` bytes are matched again.
    const std::string rest = key.substr(key.size() - entry.rewind);
    EXPECT_EQ(Romaji(key), entry.romaji + Romaji(rest)) << key;
  }
  // Distinct offsets mean that no two keys share one table entry.
  EXPECT_EQ(offsets.size(), keys_.size());
}

TEST_F(HiraganaToRomajiKeyTest, LookupAgreesWithBruteForceLongestMatch) {
  std::map<std::string, int> offset_of;
  std::vector<std::string> fragments;
  for (const auto& [key, entry] : keys_) {
    int offset = -1;
    converter_.LookupDoubleArray(key.data(), key.size(), &offset);
    offset_of[key] = offset;
    fragments.push_back(key);
    // A key without its last byte is a near miss, often cut inside a UTF-8 character.
    fragments.push_back(key.substr(0, key.size() - 1));
  }
  // Adds ASCII, a non-kana character, truncated lead bytes, a lone continuation byte and "#".
  fragments.insert(fragments.end(), {"a", "東", "\xE3", "\xE3\x81", "\x80", "#"});
  // A fixed seed keeps the trials reproducible.
  std::mt19937 random(154);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text;
    const int parts = 1 + random() % 3;
    for (int i = 0; i < parts; ++i) text += fragments[random() % fragments.size()];
    const std::string want = BruteForceLongestKey(text);
    int offset = -2;
    const int length = converter_.LookupDoubleArray(text.data(), text.size(), &offset);
    ASSERT_EQ(length, static_cast<int>(want.size())) << text;
    // An offset of -1 is expected when no key prefixes the text.
    ASSERT_EQ(offset, want.empty() ? -1 : offset_of[want]) << text;
  }
}

}  // namespace
}  // namespace api
}  // namespace translit
