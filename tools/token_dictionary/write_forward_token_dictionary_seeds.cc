// Writes the seed corpus of forward_token_dictionary_fuzzer into DIR (the storage directory's
// testdata/fuzz/forward_token_dictionary_fuzzer): images of each encoding, with scores, prefix
// scores, an empty token, an encoded token trie, and truncated and corrupt copies.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "testing/forward_token_dictionary_fixtures.h"

namespace {

namespace proto = ::i18n_input::engine::hmm::proto;
using forward_token_dictionary_testing::BuildForwardParts;
using forward_token_dictionary_testing::ForwardMeta;
using forward_token_dictionary_testing::ForwardParts;
using forward_token_dictionary_testing::ForwardRows;
using forward_token_dictionary_testing::ForwardTokenDictionaryImage;
using forward_token_dictionary_testing::RawForwardImage;

// Writes the bytes unchanged to dir/name in binary mode, replacing any existing file.
void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

// Every seed's metadata starts here, so all share category 1, Hindi, token scores and prefix-match
// scoring; callers pick the encoding and add fields.
ForwardMeta Meta(ForwardMeta::EncodingType encoding) {
  ForwardMeta meta;
  meta.set_category(1);
  meta.set_language(proto::HINDI);
  meta.set_encoding(encoding);
  meta.set_has_token_scores(true);
  meta.set_score_prefix_matches(true);
  return meta;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Bit 29, 0x20000000; ORing it with small values gives ids such as category | 0x915 =
  // 0x20000915, and one id also sets bit 21 (0x200000).
  const uint64_t category = uint64_t{1} << 29;
  const ForwardRows rows = {
      {"%", {{category | 1}}},
      {"\u0915", {{category | 0x915, 3}, {category | 0x916, 9, 6}}},
      {"\u0915\u0916", {{category | 0x916, 1}}},
      {"ab", {{category | 0x61, 200}, {category | 0x62 | (uint64_t{1} << 21), 4, 3}}},
      {"abc", {{category | 0x62}}}};
  // Nine bytes holding 1 through 9, passed to several images.
  const std::string prefix_scores("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);

  ForwardMeta varint = Meta(ForwardMeta::VARINT);
  varint.set_empty_token_key("%");
  varint.set_expandable_key("?");
  varint.add_key_expansions("a");
  const std::string valid = ForwardTokenDictionaryImage(rows, varint, prefix_scores);
  Write(dir, "varint", valid);
  ForwardMeta utf8 = Meta(ForwardMeta::UTF8);
  utf8.set_escaped_utf8_byte(0xE0);
  utf8.set_case_sensitive(false);
  Write(dir, "utf8_escaped", ForwardTokenDictionaryImage(rows, utf8));
  // The encoding comes from new and is passed as a raw pointer; it is not deleted here.
  auto* encoding = new ::i18n_input::engine::hmm::UnicodeBlockEncoding();
  encoding->SetLanguage(proto::HINDI);
  const std::string custom =
      ForwardTokenDictionaryImage(rows, Meta(ForwardMeta::CUSTOM), prefix_scores, encoding);
  Write(dir, "custom", custom);
  ForwardMeta encoded = Meta(ForwardMeta::VARINT);
  encoded.set_encoded_token_trie(true);
  Write(dir, "encoded_token_trie",
        ForwardTokenDictionaryImage({{"\x95\x96", {{category | 1}}}, {"\x97", {{category | 2}}}},
                                    encoded, prefix_scores));
  Write(dir, "single_token_values",
        ForwardTokenDictionaryImage({{"a", {{category | 1}}}, {"b", {{category | 2}}}},
                                    Meta(ForwardMeta::UTF8), "", nullptr, true));

  // Keeps the first 40 bytes here, then half the image plus 4, e.g. 104 bytes of a 200-byte image.
  Write(dir, "truncated_trie", valid.substr(0, 40));
  Write(dir, "truncated_tables", valid.substr(0, valid.size() / 2 + 4));
  // custom must exceed 40 bytes; otherwise the count wraps and substr returns the whole image.
  Write(dir, "truncated_custom", custom.substr(0, custom.size() - 40));
  std::string corrupt = valid;
  corrupt[30] ^= 0x5A;
  Write(dir, "corrupt_trie", corrupt);
  // RawForwardImage takes the tables apart from the trie, so this seed pairs the rows' trie with
  // only two ids, a value of 300 and a 0xFFFFFFF entry.
  ForwardParts parts = BuildForwardParts(rows);
  Write(dir, "positions_out_of_range",
        RawForwardImage(*parts.trie, varint, {category | 1, category | 2}, {0, 300},
                        {1, 1}, {1, 2, 3}, {7, 0xFFFFFFF, 1}, "", nullptr, prefix_scores));
  // Reuses every table of parts unchanged; the image differs by naming the encoding
  // "NoSuchEncoding" with no encoding object and no prefix scores.
  Write(dir, "unknown_encoding",
        RawForwardImage(*parts.trie, Meta(ForwardMeta::CUSTOM), parts.ids, parts.scores,
                        parts.source_lengths, parts.codes, parts.node_ids, "NoSuchEncoding",
                        nullptr, ""));
  return 0;
}
