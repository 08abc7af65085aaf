/*
 * Tests CharNameTrie against the embedded data and against the key list from
 * NamedReferencesForTest. It checks the two embedded files, walks every key byte by byte, checks
 * that a rejected byte leaves the cursor where it was, compares every byte after a few prefixes
 * with a brute-force scan of the keys, and checks the error path of GetText. Each test builds
 * fresh cursors, so no test depends on another's state.
 */
#include "webutil/html/char_name_trie.h"

#include <cstring>
#include <map>
#include <string>

#include "absl/strings/string_view.h"
#include "file/memfile/file_toc.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "webutil/html/char_name_trie_embed.h"
#include "webutil/html/named_references_for_test.h"

namespace webutil {
namespace html {
namespace {

TEST(CharNameTrieEmbedTest, TwoFilesOfTheDocumentedShape) {
  ASSERT_EQ(char_name_trie_embed_size(), 2u);
  const FileToc* toc = char_name_trie_embed_create();
  EXPECT_STREQ(toc[0].name, "char_name_trie.dat");
  EXPECT_EQ(toc[0].size % (4 * 256), 0u) << "whole blocks of 256 units";
  EXPECT_STREQ(toc[1].name, "char_name_trie_text.dat");
  EXPECT_EQ(toc[1].size, 8651u);
  // The table of contents ends with an entry whose name is null, here at index 2, after the two
  // files.
  EXPECT_EQ(toc[2].name, nullptr);
}

TEST(CharNameTrieTest, EveryKeyWalksToItsText) {
  const std::map<std::string, std::string> references = NamedReferencesForTest();
  // Any other count means the test data was not read, and the loops below would then check too
  // little, so the test stops here.
  ASSERT_EQ(references.size(), 2231u) << "testdata/named_references.txt unreadable";
  int without_semicolon = 0;
  for (const auto& [name, text] : references) {
    CharNameTrie trie;
    // Every byte but the last is fed here, so that the last byte can be required to give kAccept
    // on its own.
    for (size_t i = 0; i + 1 < name.size(); ++i) {
      const CharNameTrie::State state = trie.Advance(name[i]);
      ASSERT_NE(state, CharNameTrie::kNoMatch) << name << " rejected at byte " << i;
      // A proper prefix is accepted exactly when it is itself a key.
      EXPECT_EQ(state == CharNameTrie::kAccept, references.count(name.substr(0, i + 1)) != 0)
          << name << " at byte " << i;
    }
    ASSERT_EQ(trie.Advance(name.back()), CharNameTrie::kAccept) << name;
    EXPECT_EQ(trie.state(), CharNameTrie::kAccept);
    EXPECT_EQ(trie.GetText(), text) << name;
    // Names not ending in ';' are the legacy forms, so the count must match the 106 the header
    // gives.
    if (name.back() != ';') ++without_semicolon;
  }
  EXPECT_EQ(without_semicolon, 106);
}

// After "am", 'Q' is rejected but the node stays after "am", so 'p' completes the legacy key "amp"
// and ';' completes "amp;". No key continues past "amp;", so a second ';' is rejected.
TEST(CharNameTrieTest, RejectionKeepsTheNode) {
  CharNameTrie trie;
  EXPECT_EQ(trie.state(), CharNameTrie::kPrefix);
  EXPECT_EQ(trie.Advance('a'), CharNameTrie::kPrefix);
  EXPECT_EQ(trie.Advance('m'), CharNameTrie::kPrefix);
  EXPECT_EQ(trie.Advance('Q'), CharNameTrie::kNoMatch);
  EXPECT_EQ(trie.state(), CharNameTrie::kNoMatch);
  EXPECT_EQ(trie.Advance('p'), CharNameTrie::kAccept) << "still after \"am\"";
  EXPECT_EQ(trie.GetText(), "&");
  EXPECT_EQ(trie.Advance(';'), CharNameTrie::kAccept);
  EXPECT_EQ(trie.GetText(), "&");
  EXPECT_EQ(trie.Advance(';'), CharNameTrie::kNoMatch);
}

TEST(CharNameTrieTest, NoByteMatchesOutsideTheKeys) {
  // From the root and from inside a name, no byte but the keys' own leads anywhere; byte 0 and
  // high bytes in particular never match.
  const std::map<std::string, std::string> references = NamedReferencesForTest();
  ASSERT_EQ(references.size(), 2231u);
  // The prefixes cover the root, a single byte, a legacy key, its ';' form and a long key; the key
  // scan below decides what each following byte should do.
  for (absl::string_view prefix : {"", "a", "amp", "amp;", "CounterClockwiseContourIntegral;"}) {
    for (int byte = 0; byte < 256; ++byte) {
      CharNameTrie trie;
      // The states of the prefix bytes are not checked here, because EveryKeyWalksToItsText
      // already covers them.
      for (char c : prefix) trie.Advance(c);
      const std::string name = std::string(prefix) + static_cast<char>(byte);
      const bool is_prefix_of_a_key = [&] {
        for (const auto& [key, text] : references) {
          // This compares the key's first name.size() bytes with name, so a key shorter than name
          // never counts as a match.
          if (key.compare(0, name.size(), name) == 0) return true;
        }
        return false;
      }();
      // The uint8_t overload is called directly, so bytes 128 to 255 are fed without a round trip
      // through char.
      EXPECT_EQ(trie.Advance(static_cast<uint8_t>(byte)) != CharNameTrie::kNoMatch,
                is_prefix_of_a_key)
          << "prefix \"" << prefix << "\" byte " << byte;
    }
  }
}

// The three calls cover kPrefix before any byte, kPrefix after "a" and kNoMatch after "a!". Each
// call must log exactly one error.
TEST(CharNameTrieTest, GetTextOutsideAcceptLogsAndReturnsEmpty) {
  testing_util::ScopedLogCollector log;
  CharNameTrie trie;
  EXPECT_EQ(trie.GetText(), "");
  trie.Advance('a');
  EXPECT_EQ(trie.GetText(), "");
  trie.Advance('!');
  EXPECT_EQ(trie.GetText(), "");
  EXPECT_EQ(log.texts(absl::LogSeverity::kError),
            std::vector<std::string>(3, "GetText() called when State is not kAccept"));
}

}  // namespace
}  // namespace html
}  // namespace webutil
