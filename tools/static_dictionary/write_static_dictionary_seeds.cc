// Writes the seed corpora of static_dictionary_fuzzer and single_trie_static_dictionary_fuzzer
// into DIR/<fuzzer name>/ (DIR is the storage directory's testdata/fuzz): basic, compact,
// values-only, fingerprinted and encoded images, truncated and corrupt copies.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "testing/single_trie_static_dictionary_fixtures.h"
#include "testing/static_dictionary_fixtures.h"

namespace {

// Opens dir/name for binary output, replacing any existing file, and writes the bytes unchanged;
// ofstream creates no directories, so dir must already exist.
void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

}  // namespace

// Builds three images from one entry list in different layouts, derives damaged copies from the
// compact one and adds an image of an encoded dictionary.
void WriteSingleTrieSeeds(const std::string& dir) {
  namespace hmm = ::i18n_input::engine::hmm;
  using single_trie_testing::Build;
  using single_trie_testing::ImageOf;
  // The first fields repeat "ab" and extend it to "abcdef", so the seeds hold a repeated key and
  // keys that prefix others.
  const std::vector<static_dictionary_testing::Entry> entries = {
      {"ab", "ax", 1}, {"ab", "bx", 2}, {"abcdef", "zz", 3}, {"k", "kk", 4}};
  const std::string basic = ImageOf(*Build(entries, {"self"}, {}));
  Write(dir, "basic", basic);
  single_trie_testing::Layout compact;
  compact.compact = true;
  compact.fingerprints = true;
  const std::string compact_image = ImageOf(*Build(entries, {"self"}, compact));
  Write(dir, "compact_fingerprints", compact_image);
  single_trie_testing::Layout values_only;
  values_only.values_only = true;
  Write(dir, "values_only", ImageOf(*Build(entries, {}, values_only)));
  // Cuts the last 12 bytes; for an image of 12 bytes or fewer the count would wrap around, and
  // substr would then return the whole image.
  Write(dir, "truncated", compact_image.substr(0, compact_image.size() - 12));
  std::string corrupt = compact_image;
  // XORs 0x33 into bytes 30, 119, 208 and every 89th byte after, keeping the length unchanged.
  for (size_t i = 30; i < corrupt.size(); i += 89) corrupt[i] ^= 0x33;
  Write(dir, "corrupt", corrupt);
  // The encoding comes from new and the dictionary from release(), and neither is deleted here.
  auto* encoding = new hmm::UnicodeBlockEncoding;
  encoding->SetLanguage(hmm::proto::HINDI);
  hmm::EncodedSingleTrieStaticDictionary encoded;
  encoded.LoadFromDictionaryAndEncoding(
      Build({{"ka", "\x95", 1}, {"ka", "\x95\t\x96", 2}}, {}, {}).release(), encoding);
  Write(dir, "encoded", ImageOf(encoded));
}

// Writes the single-trie seeds into their own subdirectory first; the rest of main fills the
// static_dictionary_fuzzer directory.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  WriteSingleTrieSeeds(std::string(argv[1]) + "/single_trie_static_dictionary_fuzzer");
  const std::string dir = std::string(argv[1]) + "/static_dictionary_fuzzer";
  using static_dictionary_testing::Build;
  using static_dictionary_testing::ImageOf;
  using static_dictionary_testing::Layout;
  const std::vector<static_dictionary_testing::Entry> entries = {
      {"ab", "x1", 1}, {"ab", "x2", 2}, {"abc", "y", 3}, {"b", "z", 4}, {"b", "zz", 5}};
  const std::string basic = ImageOf(*Build(entries, {}));
  Write(dir, "basic", basic);
  Layout compact;
  compact.compact = true;
  compact.fingerprints = true;
  const std::string compact_image = ImageOf(*Build(entries, compact));
  Write(dir, "compact_fingerprints", compact_image);
  Layout values_only;
  values_only.values_only = true;
  Write(dir, "values_only", ImageOf(*Build(entries, values_only)));
  // Keeps the first half, rounding down: a 101-byte image leaves 50 bytes.
  Write(dir, "truncated_basic", basic.substr(0, basic.size() / 2));
  Write(dir, "truncated_compact", compact_image.substr(0, compact_image.size() - 20));
  std::string entries_raised = basic;
  // Writes one byte in place, so the length is unchanged; basic must be longer than 28 bytes.
  entries_raised[28] = 100;  // num_entries beyond the columns
  Write(dir, "num_entries_raised", entries_raised);
  std::string corrupt = compact_image;
  // Bytes 40, 137, 234 and every 97th byte after get 0x5A XORed in.
  for (size_t i = 40; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
  Write(dir, "corrupt_compact", corrupt);
  std::string unknown_trie = basic;
  unknown_trie[4] = 'N';  // "NarisaTrie"
  Write(dir, "unknown_trie_type", unknown_trie);
  return 0;
}
