// Writes the seed corpora of token_dictionary_fuzzer, token_encoding_fuzzer and
// setting_scheme_fuzzer into DIR/<fuzzer name>/ (DIR is the storage directory's testdata/fuzz):
// valid images, items and schemes, truncated and corrupt copies.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "testing/token_dictionary_fixtures.h"

namespace {

namespace proto = ::i18n_input::engine::hmm::proto;
using token_dictionary_testing::BuildTokenDictionary;
using token_dictionary_testing::BuildTokenDictionaryParts;
using token_dictionary_testing::ImageOf;
using token_dictionary_testing::TokenDictionaryImage;
using token_dictionary_testing::TokenDictionaryParts;

void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

// Derives every token dictionary seed from one token list: images built whole by the fixtures,
// then hand-assembled ones that reuse the same trie.
void WriteTokenDictionarySeeds(const std::string& dir) {
  const uint64_t category1 = uint64_t{1} << 29;
  const std::vector<token_dictionary_testing::TokenEntry> tokens = {
      {"%", category1 | 1}, {"a", category1 | 2}, {"ka", category1 | 7}, {"kha", category1 | 300}};
  const std::string valid = ImageOf(*BuildTokenDictionary(tokens, 1, 35, true));
  Write(dir, "valid", valid);
  // Differs from valid only in the final builder argument.
  Write(dir, "case_insensitive", ImageOf(*BuildTokenDictionary(tokens, 1, 35, false)));
  // Uses ids 0 and 5 without the category bit, and no "%" token.
  Write(dir, "no_empty_token", ImageOf(*BuildTokenDictionary({{"x", 0}, {"y", 5}}, 0, 26, true)));
  Write(dir, "truncated_trie", valid.substr(0, 40));
  Write(dir, "truncated_fields", valid.substr(0, valid.size() - 6));
  TokenDictionaryParts parts = BuildTokenDictionaryParts(tokens);
  // TokenDictionaryImage takes the tables apart from the trie, so the four-key trie can get three
  // ids, node ids up to 0xFFFFFFFF, or ids in descending order.
  Write(dir, "unmatched", TokenDictionaryImage(*parts.trie, {1, 2, 7}, {0, 1, 2}, 1, 35, 1));
  Write(dir, "node_ids_out_of_range",
        TokenDictionaryImage(*parts.trie, {1, 2, 7, 300}, {9, 1000, 2, 0xFFFFFFFF}, 1, 35, 1));
  Write(dir, "unsorted_ids",
        TokenDictionaryImage(*parts.trie, {300, 7, 2, 1}, {0, 1, 2, 3}, -1, 35, 0));
  std::string corrupt = valid;
  corrupt[24] ^= 0x5A;
  Write(dir, "corrupt_trie", corrupt);
}

// Copies the four bytes of value in host byte order, e.g. 1 becomes 01 00 00 00 on a little-endian
// machine; memcpy avoids an aligned int store into the string.
std::string Int32(int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  return bytes;
}

void WriteTokenEncodingSeeds(const std::string& dir) {
  // Selector below 128: a fresh encoding (selector % 3) set to the language in byte 1, then text.
  Write(dir, "hindi_separators", std::string("\x00\x23", 2) + "a\u0915\u0916");
  // Two-byte prefixes get explicit lengths because a leading \x00 would end a plain literal and
  // leave an empty string; "\x01" selects 1 % 3 = 1.
  Write(dir, "hindi_no_separators", std::string("\x01\x23", 2) + "a\tb\u0915");
  Write(dir, "bengali_joiner", std::string("\x00\x25", 2) + "\u0995\u200C");
  Write(dir, "chinese_t_tones", std::string("\x00\x45", 2) + "\u3105\u02CA\u3184");
  Write(dir, "urdu_groups", std::string("\x02\x32", 2) + "abcdefgh\u0627x");
  Write(dir, "urdu_out_of_range", std::string("\x02\x32", 2) + "\u0915");
  Write(dir, "english", std::string("\x00\x00", 2) + "abc");
  // Selector 128 and above: the stored item, then bytes to code.
  std::string block_item = Int32(proto::BENGALI) + Int32(0) + std::string("\t") +
                           std::string(7, '\0') + std::string("\x01") + std::string(7, '\0');
  // The item is 24 bytes: two int32 values, a tab, seven zeros, 0x01 and seven zeros; selector
  // 0x80 is 128.
  Write(dir, "block_item", std::string("\x80") + block_item + "\x95\t\x01");
  std::string block256_item = Int32(proto::URDU) + Int32(0) + "\xFF" + std::string(7, '\0');
  // Selector 0x82 is 130; the literal is split after "\x07" because the hex escape would otherwise
  // swallow the letters a and b.
  Write(dir, "block256_item",
        std::string("\x82") + block256_item +
            "\x07"
            "ab\xFF\x01\x80");
  // Keeps 12 of the item's 24 bytes: both int32 values, the tab and three zeros.
  Write(dir, "block_item_truncated", std::string("\x80") + block_item.substr(0, 12));
}

// Serializes after each change, so every later seed also holds the fields of the earlier ones.
void WriteSettingSchemeSeeds(const std::string& dir) {
  proto::SettingScheme scheme;
  scheme.set_engine_id("e");
  scheme.mutable_token_expander_data_setting()->add_data_id("expander");
  // Calling the mutable accessor alone makes the submessage present, so it is serialized as an
  // empty field.
  scheme.mutable_decoder_setting();
  Write(dir, "plain", scheme.SerializeAsString());
  scheme.mutable_version_setting()->set_version("3");
  Write(dir, "versioned", scheme.SerializeAsString());
  scheme.mutable_version_setting()->set_is_default_version(true);
  const std::string both = scheme.SerializeAsString();
  Write(dir, "versioned_default", both);
  Write(dir, "truncated", both.substr(0, both.size() - 2));
  // Hand-written bytes with an explicit length, because the last one is a NUL.
  Write(dir, "unknown_fields", std::string("\x52\x02\x10\x01\xfa\x01\x00", 7));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  WriteTokenDictionarySeeds(dir + "/token_dictionary_fuzzer");
  WriteTokenEncodingSeeds(dir + "/token_encoding_fuzzer");
  WriteSettingSchemeSeeds(dir + "/setting_scheme_fuzzer");
  return 0;
}
