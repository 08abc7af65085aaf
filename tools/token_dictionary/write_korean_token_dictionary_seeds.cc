// Writes the seed corpus of korean_token_dictionary_fuzzer into DIR (the storage directory's
// testdata/fuzz/korean_token_dictionary_fuzzer): images with plain and reversed keys followed by
// text to look up and split, tables of unequal counts, and truncated copies.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/korean_token_dictionary_fixtures.h"
#include "testing/token_dictionary_fixtures.h"

namespace {

using korean_token_dictionary_testing::BuildKoreanParts;
using korean_token_dictionary_testing::RawKoreanImage;
using token_dictionary_testing::TokenDictionaryParts;
using token_dictionary_testing::TokenEntry;

// Writes the bytes unchanged to dir/name in binary mode, replacing any existing file.
void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

// Passes the same reversed flag to the builder and, as 1 or 0, to the image, so the trie and the
// stored flag agree; every image gets 9 as its fifth argument.
std::string Image(const std::vector<TokenEntry>& tokens, bool reversed, int32_t category) {
  TokenDictionaryParts parts = BuildKoreanParts(tokens, reversed);
  return RawKoreanImage(*parts.trie, parts.indexes, parts.node_ids, category, 9,
                        reversed ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Bits 23 and 29, 0x20800000; each token ORs in a distinct low value from 1 to 5.
  const uint64_t source = (uint64_t{1} << 23) | (uint64_t{1} << 29);
  const std::vector<TokenEntry> tokens = {{"\u3131\u314F", source | 1},
                                          {"\u3134\u314F", source | 2},
                                          {"\u3131\u314F\u3131", source | 3},
                                          {"\u3147\u3157\u314F", source | 4},
                                          {"%", source | 5}};
  const std::string plain = Image(tokens, false, 1);
  Write(dir, "plain", plain + "\xEA\xB0\x80 \xE3\x84\xB1\xE3\x85\x8F");
  Write(dir, "plain_target", plain + "\xEB\x82\x98");
  // The reversed image uses category -1 instead of 1.
  Write(dir, "reversed", Image(tokens, true, -1) + "\xEC\x99\x80");
  TokenDictionaryParts parts = BuildKoreanParts(tokens, false);
  // One index more than there are node ids, so the two tables' counts differ.
  std::vector<uint64_t> longer = parts.indexes;
  longer.push_back(6);
  Write(dir, "unequal_tables", RawKoreanImage(*parts.trie, longer, parts.node_ids, 1, 9, 0));
  Write(dir, "truncated_trie", plain.substr(0, 40));
  // Drops the last two bytes, e.g. 98 bytes of a 100-byte image remain.
  Write(dir, "truncated_flags", plain.substr(0, plain.size() - 2));
  return 0;
}
