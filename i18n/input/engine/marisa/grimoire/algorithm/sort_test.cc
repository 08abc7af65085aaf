/*
 * Checks the radix sort against std::sort with unsigned byte comparison, on keys read forwards and
 * backwards and on tail entries, and checks its distinct-string count against a std::set.
 */
#include "i18n/input/engine/marisa/grimoire/algorithm/sort.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/trie/entry.h"
#include "i18n/input/engine/marisa/grimoire/trie/key.h"

namespace marisa {
namespace grimoire {
namespace algorithm {
namespace {

// Random strings over a small alphabet that includes a zero byte and bytes above 0x7F, so that
// prefixes, duplicates and unsigned comparison all matter.
std::vector<std::string> RandomStrings(std::size_t count, unsigned seed) {
  // The zero byte and the bytes from 0x7F up check that labels compare as unsigned values and that
  // an embedded zero does not end a string.
  const char alphabet[] = {'\0', 'a', 'b', '\x7F', '\x80', '\xFF'};
  std::mt19937 rng(seed);
  std::vector<std::string> strings(count);
  for (std::string& s : strings) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
    for (std::size_t i = 0; i < length; ++i) {
      s += alphabet[std::uniform_int_distribution<int>(0, 5)(rng)];
    }
  }
  return strings;
}

// The text of record `r` in its own reading order.
template <typename T>
std::string Text(const T& r) {
  std::string text;
  for (std::size_t i = 0; i < r.length(); ++i) {
    // Reads through operator[], so each record type gives its text in the order the sort compares
    // it.
    text += r[i];
  }
  return text;
}

bool UnsignedLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

template <typename T>
void ExpectSortsLikeStrings(std::vector<T> records) {
  std::vector<std::string> want;
  for (const T& r : records) {
    want.push_back(Text(r));
  }
  std::sort(want.begin(), want.end(), UnsignedLess);
  const std::size_t distinct = std::set<std::string>(want.begin(), want.end()).size();

  const std::size_t count = algorithm::sort(records.begin(), records.end());
  std::vector<std::string> got;
  for (const T& r : records) {
    got.push_back(Text(r));
  }
  EXPECT_EQ(got, want);
  // sort answers 0 for zero or one record, since neither the partition loop nor insertion sort
  // runs, so the count is compared only from two records on.
  if (records.size() > 1) {
    EXPECT_EQ(count, distinct);
  }
}

TEST(SortTest, SortsForwardBackwardAndEntryRecordsAndCountsDistinctStrings) {
  // 10 records go straight to insertion sort, and 11 is the smallest range that takes the
  // three-way partition.
  for (std::size_t count : {0, 1, 2, 10, 11, 50, 3000}) {
    SCOPED_TRACE(testing::Message() << count << " strings");
    const std::vector<std::string> strings = RandomStrings(count, static_cast<unsigned>(count));
    std::vector<trie::Key> keys(count);
    std::vector<trie::ReverseKey> reverse_keys(count);
    std::vector<trie::Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& s = strings[i];
      keys[i].set_str(s.data(), s.size());
      reverse_keys[i].set_str(s.data() + s.size(), s.size());
      // An entry is set from a pointer to the string's last byte, which an empty string lacks, so
      // empty strings are left out of the entries.
      if (!s.empty()) {
        trie::Entry entry;
        entry.set_str(s.data() + s.size() - 1, s.size());
        entries.push_back(entry);
      }
    }
    ExpectSortsLikeStrings(keys);
    ExpectSortsLikeStrings(reverse_keys);
    ExpectSortsLikeStrings(entries);
  }
}

TEST(SortTest, ManyEqualStringsCountOnce) {
  const std::string same = "abc";
  std::vector<trie::Key> keys(100);
  for (trie::Key& key : keys) {
    key.set_str(same.data(), same.size());
  }
  // Every label equals the pivot, so each pass keeps all 100 records as the middle and steps the
  // depth; at depth 3 the pivot is -1, the range counts once and the answer is 1.
  EXPECT_EQ(algorithm::sort(keys.begin(), keys.end()), 1u);
}

}  // namespace
}  // namespace algorithm
}  // namespace grimoire
}  // namespace marisa
