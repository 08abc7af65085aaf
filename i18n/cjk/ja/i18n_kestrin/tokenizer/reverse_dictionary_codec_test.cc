/*
 * Checks the reverse dictionary codec against pinned byte layouts. Keys, values and token records
 * are each encoded and compared with fixed bytes, and then decoded back. The small helpers print
 * bytes as hex and build or encode a single token. The tests also cover the limits where encoding
 * stops the process, truncated token records, and the section names and constants the codec
 * reports.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using dictionary::TokenInfo;

// Prints each byte as two upper-case hex digits with a space between bytes, so "\x02\xC8" prints
// as "02 C8"; empty input prints as "".
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    // `c & 0xF` keeps only the low four bits, giving 0 to 15 even when `char` is signed and `c` is
    // negative.
    out += kDigits[c & 0xF];
  }
  return out;
}

TokenInfo MakeInfo(int32_t cost, uint32_t lid, uint32_t rid, int32_t value_id) {
  TokenInfo info;
  info.token->cost = cost;
  info.token->lid = lid;
  info.token->rid = rid;
  info.value_id = value_id;
  return info;
}

// Wraps one token in a list so EncodeTokens can produce the record of that token alone.
std::string EncodeOne(TokenInfo info) {
  std::vector<TokenInfo> tokens;
  tokens.push_back(std::move(info));
  std::string record;
  ReverseDictionaryCodec().EncodeTokens(tokens, &record);
  return record;
}

TEST(ReverseDictionaryCodecTest, KeysInByteFormB) {
  struct Case {
    std::string text;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"あ", "02"},       {"ア", "56"},       {"日", "C8 E5"},         {"A", "FC 41"},
      {"一", "FD 4E"},    {"😀", "FF 41 F6"}, {"\u3000", "FD 30"},     {"ー", "B0"},
      {"\uFFFF", "FE FF FF"}, {"\xF0\x90\x80\x80", "FF C1"},
  };
  ReverseDictionaryCodec codec;
  // Every case must round-trip, and both length queries must agree with the actual encoded and
  // decoded sizes.
  for (const Case& c : cases) {
    std::string encoded;
    codec.EncodeKey(c.text, &encoded);
    EXPECT_EQ(Hex(encoded), c.hex) << c.text;
    EXPECT_EQ(codec.GetEncodedKeyLength(c.text), encoded.size()) << c.text;
    EXPECT_EQ(codec.GetDecodedKeyLength(encoded), c.text.size()) << c.text;
    std::string decoded;
    codec.DecodeKey(encoded, &decoded);
    EXPECT_EQ(decoded, c.text);
  }
}

// For this input the reverse codec reports the same encoded key length, 3, as both system
// dictionary codecs, through the shared interface.
TEST(ReverseDictionaryCodecTest, EncodedKeyLengthOfThreeHiraganaIsThreeForEveryCodec) {
  const ReverseDictionaryCodec reverse;
  const dictionary::SystemDictionaryCodec system;
  const dictionary::InternalSystemDictionaryCodec internal;
  for (const dictionary::SystemDictionaryCodecInterface* codec :
       std::vector<const dictionary::SystemDictionaryCodecInterface*>{&reverse, &system,
                                                                      &internal}) {
    EXPECT_EQ(codec->GetEncodedKeyLength("あいう"), 3);
  }
}

// The test pins the stored bytes of "ー～" in both directions; for "とうきょう" only the round trip is
// checked.
TEST(ReverseDictionaryCodecTest, ValuesUseSwapTableB) {
  ReverseDictionaryCodec codec;
  std::string stored;
  codec.EncodeValue("ー～", &stored);
  EXPECT_EQ(stored, "$%");
  std::string readable;
  codec.DecodeValue("$%", &readable);
  EXPECT_EQ(readable, "ー～");
  stored.clear();
  codec.EncodeValue("とうきょう", &stored);
  readable.clear();
  codec.DecodeValue(stored, &readable);
  EXPECT_EQ(readable, "とうきょう");
}

// Each expected record is seven bytes.
TEST(ReverseDictionaryCodecTest, TokenLayout) {
  TokenInfo frequent = MakeInfo(5000, 0, 0, 70000);
  frequent.pos_kind = TokenInfo::kPosFrequent;
  frequent.frequent_pos_index = 0x2A;
  EXPECT_EQ(Hex(EncodeOne(std::move(frequent))), "88 13 88 2A 70 11 01");

  TokenInfo cheap = MakeInfo(200, 5, 5, 3);
  cheap.cost_kind = TokenInfo::kCostHighByteOnly;
  EXPECT_EQ(Hex(EncodeOne(std::move(cheap))), "E8 00 C8 05 00 03 00");

  // With high-byte-only cost, 1000 (0x3E8) decodes as 0x300, which is 768; the lid, rid and accent
  // type survive exactly.
  TokenInfo dear = MakeInfo(1000, 0x123, 0x456, 3);
  dear.cost_kind = TokenInfo::kCostHighByteOnly;
  dear.accent_kind = TokenInfo::kAccentInFlags;
  dear.accent_type = 7;
  const std::string record = EncodeOne(std::move(dear));
  EXPECT_EQ(Hex(record), "D7 83 23 61 45 03 00");
  std::vector<TokenInfo> decoded;
  ReverseDictionaryCodec().DecodeTokens(record, &decoded);
  ASSERT_EQ(decoded.size(), 1);
  EXPECT_EQ(decoded[0].token->cost, 768);
  EXPECT_EQ(decoded[0].token->lid, 0x123);
  EXPECT_EQ(decoded[0].token->rid, 0x456);
  EXPECT_EQ(decoded[0].accent_kind, TokenInfo::kAccentInFlags);
  EXPECT_EQ(decoded[0].accent_type, 7);
  EXPECT_EQ(decoded[0].value_id, 3);
}

// The three tokens cover the largest value_id accepted (0xFFFFFF), a POS shared with the previous
// token, an accent of 0 in the flags, and a frequent-POS index of 255.
TEST(ReverseDictionaryCodecTest, TokenListsRoundTrip) {
  std::vector<TokenInfo> tokens;
  tokens.push_back(MakeInfo(100, 7, 9, 0xFFFFFF));
  tokens.push_back(MakeInfo(32767, 0, 0, 0));
  tokens.back().pos_kind = TokenInfo::kPosSameAsPrevious;
  tokens.back().accent_kind = TokenInfo::kAccentInFlags;
  tokens.back().accent_type = 0;
  tokens.push_back(MakeInfo(256, 0, 0, 0xFFFF));
  tokens.back().pos_kind = TokenInfo::kPosFrequent;
  tokens.back().frequent_pos_index = 255;
  tokens.back().cost_kind = TokenInfo::kCostHighByteOnly;
  std::string record;
  ReverseDictionaryCodec codec;
  codec.EncodeTokens(tokens, &record);
  std::vector<TokenInfo> decoded;
  codec.DecodeTokens(record, &decoded);
  ASSERT_EQ(decoded.size(), 3);
  EXPECT_EQ(decoded[0].value_id, 0xFFFFFF);
  EXPECT_EQ(decoded[0].token->lid, 7);
  EXPECT_EQ(decoded[0].token->rid, 9);
  EXPECT_EQ(decoded[0].accent_kind, TokenInfo::kAccentNone);
  EXPECT_EQ(decoded[1].pos_kind, TokenInfo::kPosSameAsPrevious);
  EXPECT_EQ(decoded[1].accent_type, 0);
  EXPECT_EQ(decoded[1].token->cost, 32767);
  EXPECT_EQ(decoded[2].frequent_pos_index, 255);
  EXPECT_EQ(decoded[2].token->cost, 256);
  EXPECT_EQ(decoded[2].value_id, 0xFFFF);
  // Every shorter record gives only whole tokens and never reads past its end.
  for (size_t size = 0; size < record.size(); ++size) {
    // Each cut is copied into its own buffer of exactly `size` bytes, so a read past the cut falls
    // outside that allocation instead of into the rest of `record`.
    const std::unique_ptr<char[]> cut(new char[size]);
    record.copy(cut.get(), size);
    std::vector<TokenInfo> partial;
    codec.DecodeTokens(absl::string_view(cut.get(), size), &partial);
    // No prefix shorter than the full record can hold all three tokens.
    EXPECT_LT(partial.size(), 3) << size;
  }
}

TEST(ReverseDictionaryCodecDeathTest, FatalChecks) {
  std::vector<TokenInfo> tokens;
  tokens.push_back(MakeInfo(1, 1, 1, 1));
  tokens.back().value_type = TokenInfo::kValueSameAsPrevious;
  std::string record;
  // The reverse codec stores no value kind, so only the POS kind can be "same as previous".
  tokens.back().pos_kind = TokenInfo::kPosSameAsPrevious;
  // The first token has no previous one to share its POS with, so encoding it stops the process.
  EXPECT_DEATH(ReverseDictionaryCodec().EncodeTokens(tokens, &record),
               "First token cannot become the SameAsPrevPos.");
  TokenInfo accent = MakeInfo(1, 1, 1, 1);
  accent.accent_kind = TokenInfo::kAccentInFlags;
  // 8 is one above the accent maximum of 7 reported by GetCrammedAccentMax.
  accent.accent_type = 8;
  EXPECT_DEATH(EncodeOne(std::move(accent)), "token_info.accent_type <= kCrammedAccentMax");
  // 0x1000000 is 16777216, one past the largest value_id, 0xFFFFFF, which TokenListsRoundTrip
  // shows is accepted.
  EXPECT_DEATH(EncodeOne(MakeInfo(1, 1, 1, 0x1000000)),
               "Too large word trie: ID = 16777216, limit = 16777215");
  int value_id = 0;
  int read_bytes = 0;
  // This codec does not implement reverse-lookup reads, so any input stops the process.
  EXPECT_DEATH(ReverseDictionaryCodec().ReadTokenForReverseLookup("\x88", &value_id, &read_bytes),
               "ReadTokenForReverseLookup\\(\\) is not supported.");
}

TEST(ReverseDictionaryCodecTest, SectionNamesAndLimits) {
  ReverseDictionaryCodec codec;
  EXPECT_EQ(codec.GetSectionNameForKey(), "key");
  EXPECT_EQ(codec.GetSectionNameForValue(), "value");
  EXPECT_EQ(codec.GetSectionNameForTokens(), "tokens");
  EXPECT_EQ(codec.GetSectionNameForPos(), "freq_pos");
  EXPECT_EQ(codec.GetCrammedAccentMax(), 7);
  EXPECT_EQ(codec.GetTokensTerminationFlag(), 255);
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
