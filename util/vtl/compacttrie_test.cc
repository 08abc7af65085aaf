/*
 * Tests `CompactTrie<int>` and two internal helpers: `KeyOrIndex`, which holds either a key or a
 * free-list link, and `ReadBytes`, which copies from a `ByteSource`. The trie tests insert with
 * `AddKeyValue`, probe with `GetValue` and `LongestMatch`, delete with `Remove` and read
 * everything back through `TraverseIterator`. They expect traversal in the same key order as
 * `std::map<std::string>`. A seeded random edit run checks every operation against such a map.
 */
#include "util/vtl/compacttrie.h"

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace vtl {
namespace {

using Trie = CompactTrie<int>;

// Collects every entry in traversal order, so a comparison with a sorted vector also checks the
// order.
std::vector<std::pair<std::string, int>> Contents(const Trie& trie) {
  std::vector<std::pair<std::string, int>> out;
  for (Trie::TraverseIterator it(&trie); !it.Done(); it.Next()) {
    out.emplace_back(it.Key(), it.Value());
  }
  return out;
}

// `int(value)` passes a fresh temporary. The result is whatever `AddKeyValue` returns, which the
// tests compare across calls to detect the same slot being reused.
int Add(Trie& trie, absl::string_view key, int value) { return trie.AddKeyValue(key, int(value)); }

TEST(KeyOrIndexTest, StoresShortKeysInlineAndLongKeysOnTheHeap) {
  // Lengths come in adjacent pairs around 8, 128, 16384 and 2^21, plus zero, so each size
  // threshold is tested from both sides.
  for (const size_t length : {0, 1, 7, 8, 127, 128, 16383, 16384, (1 << 21) - 1, 1 << 21}) {
    std::string key(length, 'x');
    // A cycling alphabet instead of all `x` makes a truncated or shifted copy compare unequal.
    for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + i % 26);
    compacttrie_internal::KeyOrIndex word;
    word.SetKey(key);
    EXPECT_FALSE(word.is_free_link());
    EXPECT_EQ(word.key(), key) << "length " << length;
  }
}

TEST(KeyOrIndexTest, FreeLinksCarryTheNextIndex) {
  compacttrie_internal::KeyOrIndex word;
  word.SetKey("a long key that lives on the heap");
  // The word is rewritten several times after holding a heap key. The values include -1, zero and
  // a large index, and each must read back exactly.
  for (const int32_t next : {-1, 0, 5, 1 << 20}) {
    word.SetFreeLink(next);
    EXPECT_TRUE(word.is_free_link());
    EXPECT_EQ(word.next_free(), next);
  }
}

TEST(CompactTrieTest, LongestMatchOverOverlappingPrefixes) {
  Trie trie(-1);
  Add(trie, "/a/", 1);
  Add(trie, "/a/b/", 2);
  struct Case {
    absl::string_view key;
    int want;  // -1: no match
    size_t want_length;
  };
  // `/a/b` matches only `/a/` (length 3), because `/a/b/` needs the trailing slash. `/a` is
  // shorter than every key, so it has no match.
  const Case cases[] = {
      {"/a/b/c/", 2, 5}, {"/a/b/", 2, 5}, {"/a/x/", 1, 3}, {"/a/", 1, 3},
      {"/a/b", 1, 3},    {"/b/", -1, 0},  {"/a", -1, 0},   {"", -1, 0},
  };
  for (const Case& c : cases) {
    // The sentinel 99 checks that a miss leaves the length untouched.
    size_t matched = 99;
    const int* value = trie.LongestMatch(c.key, &matched);
    if (c.want < 0) {
      EXPECT_EQ(value, nullptr) << c.key;
      EXPECT_EQ(matched, 99u) << c.key;
    } else {
      ASSERT_NE(value, nullptr) << c.key;
      EXPECT_EQ(*value, c.want) << c.key;
      EXPECT_EQ(matched, c.want_length) << c.key;
    }
  }
}

TEST(CompactTrieTest, EmptyKeyMatchesEverythingWithLengthZero) {
  Trie trie(-1);
  Add(trie, "/x/", 1);
  Add(trie, "", 7);
  // `/x` is not a prefix match for `/x/`, so it falls back to the empty key like the others.
  for (absl::string_view key : {"", "/", "/y/z/", "/x"}) {
    size_t matched = 99;
    const int* value = trie.LongestMatch(key, &matched);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(matched, 0u);
  }
  ASSERT_NE(trie.GetValue(""), nullptr);
  EXPECT_EQ(*trie.GetValue(""), 7);
  EXPECT_EQ(*trie.GetValue("/x/"), 1);
}

TEST(CompactTrieTest, SplittingATailKeepsBothKeys) {
  Trie trie(-1);
  Add(trie, "/abc/", 1);
  // `/ab/` diverges from `/abc/` at index 3, which splits the stored tail. `/` sorts before `c`,
  // so `/ab/` is listed first.
  Add(trie, "/ab/", 2);
  EXPECT_EQ(*trie.GetValue("/abc/"), 1);
  EXPECT_EQ(*trie.GetValue("/ab/"), 2);
  EXPECT_EQ(trie.GetValue("/ab"), nullptr);
  EXPECT_EQ(trie.GetValue("/abc/x"), nullptr);
  EXPECT_EQ(Contents(trie), (std::vector<std::pair<std::string, int>>{{"/ab/", 2}, {"/abc/", 1}}));
}

TEST(CompactTrieTest, KeyEndingInsideAnotherKeysTail) {
  Trie trie(-1);
  Add(trie, "abcdef", 1);
  Add(trie, "abc", 2);  // ends where the first key's tail continues
  Add(trie, "abcdefgh", 3);
  EXPECT_EQ(Contents(trie), (std::vector<std::pair<std::string, int>>{
                                {"abc", 2}, {"abcdef", 1}, {"abcdefgh", 3}}));
  size_t matched = 0;
  // `abcdefgh` needs an `h`, so the longest stored prefix of `abcdefg` is `abcdef`, six bytes.
  EXPECT_EQ(*trie.LongestMatch("abcdefg", &matched), 1);
  EXPECT_EQ(matched, 6u);
}

TEST(CompactTrieTest, OverwriteKeepsTheTail) {
  Trie trie(-1);
  const int first = Add(trie, "/k/", 1);
  // Re-adding an existing key returns the same id and replaces the value without adding an entry.
  EXPECT_EQ(Add(trie, "/k/", 2), first);
  EXPECT_EQ(*trie.GetValue("/k/"), 2);
  EXPECT_EQ(Contents(trie).size(), 1u);
}

TEST(CompactTrieTest, RemovedHeapTailSlotIsReused) {
  Trie trie(-1);
  Add(trie, "/short/", 1);
  const int long_tail = Add(trie, "/a-rather-long-key/", 2);
  trie.Remove("/a-rather-long-key/");
  EXPECT_EQ(trie.GetValue("/a-rather-long-key/"), nullptr);
  // The next long key gets the id freed by the removal.
  EXPECT_EQ(Add(trie, "/another-long-key/", 3), long_tail);
  EXPECT_EQ(*trie.GetValue("/short/"), 1);
  EXPECT_EQ(*trie.GetValue("/another-long-key/"), 3);
}

TEST(CompactTrieTest, RemovingTheOnlyKeyEmptiesTheTrie) {
  Trie trie(-1);
  Add(trie, "/only/", 1);
  trie.Remove("/onl/");  // absent keys change nothing
  trie.Remove("/only/x");
  EXPECT_EQ(Contents(trie).size(), 1u);
  trie.Remove("/only/");
  // A fresh iterator that is already done means no key is left.
  EXPECT_TRUE(Trie::TraverseIterator(&trie).Done());
  size_t matched;
  EXPECT_EQ(trie.LongestMatch("/only/", &matched), nullptr);
}

TEST(CompactTrieTest, ArraysGrowByAQuarter) {
  Trie trie(-1);
  // The trie starts at 512 cells. Each growth adds a quarter, 512+128=640 and then 640+160=800,
  // and the loop stops after the second growth.
  EXPECT_EQ(trie.num_cells(), 512u);
  std::vector<size_t> sizes = {512};
  for (int i = 0; sizes.size() < 3; ++i) {
    Add(trie, "/" + std::to_string(i) + "/", i);
    if (trie.num_cells() != sizes.back()) sizes.push_back(trie.num_cells());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{512, 640, 800}));
}

TEST(CompactTrieDeathTest, KeyOfAFinishedIteratorDies) {
  Trie trie(-1);
  Trie::TraverseIterator it(&trie);
  ASSERT_TRUE(it.Done());
  // The regex escapes the parentheses of the checked condition `!Done()`.
  EXPECT_DEATH(it.Key(), "!Done\\(\\)");
}

// Random keys over a small alphabet force branch conflicts, relocations and tail splits; the trie
// must agree with a map throughout.
TEST(CompactTrieTest, AgreesWithAMapUnderRandomEdits) {
  // A fixed seed keeps failures reproducible.
  std::mt19937 random(12345);
  Trie trie(-1);
  std::map<std::string, int> want;
  auto random_key = [&] {
    // Key lengths run from 0 to 11.
    std::string key(random() % 12, ' ');
    // Five symbols, including a low byte and one with the high bit set, so byte ordering is
    // exercised beyond printable text.
    for (char& c : key) c = "/ab\x01\xff"[random() % 5];
    return key;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string key = random_key();
    // About one step in three removes a key. Adds store the step number, so each value is unique
    // and non-negative.
    if (random() % 3 == 0) {
      trie.Remove(key);
      want.erase(key);
    } else {
      Add(trie, key, step);
      want[key] = step;
    }
    // A full contents comparison is costly, so it runs every 97 steps and after the last step.
    if (step % 97 == 0 || step == 3999) {
      const std::vector<std::pair<std::string, int>> want_contents(want.begin(), want.end());
      ASSERT_EQ(Contents(trie), want_contents) << "after step " << step;
    }
    const std::string probe = random_key();
    const auto found = want.find(probe);
    const int* value = trie.GetValue(probe);
    ASSERT_EQ(value != nullptr, found != want.end()) << "step " << step;
    if (value != nullptr) {
      ASSERT_EQ(*value, found->second);
    }
    size_t matched = 0;
    const int* longest = trie.LongestMatch(probe, &matched);
    int want_value = -1;
    size_t want_length = 0;
    // Brute force: the last prefix length found in the map, scanning n from 0 to the full size, is
    // the longest match.
    for (size_t n = 0; n <= probe.size(); ++n) {
      const auto it = want.find(probe.substr(0, n));
      if (it != want.end()) {
        want_value = it->second;
        want_length = n;
      }
    }
    // `want_value >= 0` means found, because stored values are step numbers.
    ASSERT_EQ(longest != nullptr, want_value >= 0) << "step " << step;
    if (longest != nullptr) {
      ASSERT_EQ(*longest, want_value);
      ASSERT_EQ(matched, want_length);
    }
  }
}

// A source that exposes at most `piece` bytes per `Peek`, so a reader must loop across pieces.
class StringSource : public NUVIOx_strings::ByteSource {
 public:
  StringSource(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}
  size_t Available() const override { return data_.size() - pos_; }
  absl::string_view Peek() override { return absl::string_view(data_).substr(pos_, piece_); }
  void Skip(size_t n) override { pos_ += n; }

 private:
  std::string data_;
  size_t piece_;
  size_t pos_ = 0;
};

// `abcdefg` is served in pieces of 3. Zero bytes succeed, five bytes span `abc` and `de`, and a
// request for three with only two left fails.
TEST(ReadBytesTest, CopiesAcrossPiecesOrReportsARunDrySource) {
  StringSource source("abcdefg", 3);
  char buffer[8] = {};
  EXPECT_TRUE(compacttrie_internal::ReadBytes(&source, buffer, 0));
  EXPECT_TRUE(compacttrie_internal::ReadBytes(&source, buffer, 5));
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_FALSE(compacttrie_internal::ReadBytes(&source, buffer, 3));
}

}  // namespace
}  // namespace vtl
