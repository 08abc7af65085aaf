/*
 * Runs each reading-keyed codec test once per layout through a bool parameter. The tests check
 * record round trips, the exact bytes of a crammed flag byte, decoding of cut records, key and
 * value texts, the encoder's fatal checks, section names and the factory's shared codec.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec.h"

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_factory.h"

namespace i18n_kestrin {
namespace dictionary {
namespace {

// The value kind, POS kind and cost kind stay at `TokenInfo`'s defaults; tests set them where they
// matter.
TokenInfo MakeInfo(int32_t cost, uint32_t lid, uint32_t rid, int32_t value_id) {
  TokenInfo info;
  info.token->cost = cost;
  info.token->lid = lid;
  info.token->rid = rid;
  info.value_id = value_id;
  return info;
}

// Formats bytes as upper-case hex pairs separated by spaces, for example "EA 09".
std::string Hex(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

// One codec of each kind, so that every test runs over both layouts.
class ReadingKeyedCodecTest : public ::testing::TestWithParam<bool> {
 protected:
  ReadingKeyedCodecTest() {
    // True selects `SystemDictionaryCodec` (form A, POS before cost); false selects
    // `InternalSystemDictionaryCodec` (form B, cost before POS).
    if (GetParam()) {
      codec_ = std::make_unique<SystemDictionaryCodec>();
    } else {
      codec_ = std::make_unique<InternalSystemDictionaryCodec>();
    }
  }
  std::unique_ptr<ReadingKeyedDictionaryCodec> codec_;
};

TEST_P(ReadingKeyedCodecTest, TokensRoundTrip) {
  std::vector<TokenInfo> tokens;
  // Edge values: 0x3FFFFF is the largest id `kMaxValueId` allows, 0x7FFF is the largest 15-bit
  // cost, and lid 4095 is the largest id the encoder accepts, since 4096 dies below.
  tokens.push_back(MakeInfo(5000, 100, 200, 0x3FFFFF));
  tokens.push_back(MakeInfo(7, 12, 12, 3));
  tokens.back().value_type = TokenInfo::kValueIsKey;
  tokens.back().token->attributes = 1;
  tokens.push_back(MakeInfo(0x7FFF, 0, 0, 0));
  tokens.back().pos_kind = TokenInfo::kPosSameAsPrevious;
  tokens.back().value_type = TokenInfo::kValueSameAsPrevious;
  tokens.push_back(MakeInfo(1000, 0, 0, 0x12345));
  tokens.back().pos_kind = TokenInfo::kPosFrequent;
  tokens.back().frequent_pos_index = 200;
  tokens.back().cost_kind = TokenInfo::kCostHighByteOnly;
  tokens.push_back(MakeInfo(1, 4095, 4095, 0));
  tokens.back().value_type = TokenInfo::kValueIsKatakanaKey;

  std::string record;
  codec_->EncodeTokens(tokens, &record);
  std::vector<TokenInfo> decoded;
  codec_->DecodeTokens(record, &decoded);
  ASSERT_EQ(decoded.size(), tokens.size());
  // Fields each token stores.
  EXPECT_EQ(decoded[0].token->cost, 5000);
  EXPECT_EQ(decoded[0].token->lid, 100);
  EXPECT_EQ(decoded[0].token->rid, 200);
  EXPECT_EQ(decoded[0].value_id, 0x3FFFFF);
  EXPECT_EQ(decoded[1].value_type, TokenInfo::kValueIsKey);
  EXPECT_EQ(decoded[1].token->attributes, 1);
  EXPECT_EQ(decoded[1].token->lid, 12);
  EXPECT_EQ(decoded[1].token->rid, 12);
  EXPECT_EQ(decoded[2].pos_kind, TokenInfo::kPosSameAsPrevious);
  EXPECT_EQ(decoded[2].value_type, TokenInfo::kValueSameAsPrevious);
  EXPECT_EQ(decoded[2].token->cost, 0x7FFF);
  EXPECT_EQ(decoded[3].pos_kind, TokenInfo::kPosFrequent);
  EXPECT_EQ(decoded[3].frequent_pos_index, 200);
  // 1000 is 0x3E8; keeping only the high byte gives 0x300, which is 768.
  EXPECT_EQ(decoded[3].token->cost, 768);  // the low byte was dropped
  EXPECT_EQ(decoded[3].value_id, 0x12345);
  EXPECT_EQ(decoded[4].value_type, TokenInfo::kValueIsKatakanaKey);
  EXPECT_EQ(decoded[4].token->lid, 4095);

  // Token by token, with the lengths adding up to the record, and the reverse-lookup reader.
  absl::string_view rest = record;
  // Each token's suffix goes to both readers. Their byte counts must agree and add up to the whole
  // record, and only the last token may return false.
  for (size_t i = 0; i < tokens.size(); ++i) {
    TokenInfo info;
    int read_bytes = 0;
    EXPECT_EQ(codec_->DecodeToken(rest, &info, &read_bytes), i + 1 < tokens.size());
    int value_id = 0;
    int lookup_bytes = 0;
    EXPECT_EQ(codec_->ReadTokenForReverseLookup(rest, &value_id, &lookup_bytes),
              i + 1 < tokens.size());
    EXPECT_EQ(lookup_bytes, read_bytes);
    EXPECT_EQ(value_id, info.value_type == TokenInfo::kValueInTrie ? info.value_id : -1);
    EXPECT_LE(read_bytes, 9);
    rest.remove_prefix(read_bytes);
  }
  EXPECT_TRUE(rest.empty());
}

TEST_P(ReadingKeyedCodecTest, CrammedFlagsCarryTheHighValueIdBits) {
  std::vector<TokenInfo> tokens;
  // Frequent POS, value kind 0 and no attribute leave bits 0-4 zero. The flag byte is therefore
  // crammed: 0x80 (last) | 0x40 | 0x2A (bits 16-21 of 0x2A5678) = 0xEA.
  tokens.push_back(MakeInfo(0x1234, 0, 0, 0x2A5678));
  tokens.back().pos_kind = TokenInfo::kPosFrequent;
  tokens.back().frequent_pos_index = 9;
  std::string record;
  codec_->EncodeTokens(tokens, &record);
  // POS and cost in the codec's order, then two value-id bytes.
  EXPECT_EQ(Hex(record), GetParam() ? "EA 09 12 34 78 56" : "EA 12 34 09 78 56");
  std::vector<TokenInfo> decoded;
  codec_->DecodeTokens(record, &decoded);
  ASSERT_EQ(decoded.size(), 1);
  EXPECT_EQ(decoded[0].value_id, 0x2A5678);
  EXPECT_EQ(decoded[0].frequent_pos_index, 9);
}

TEST_P(ReadingKeyedCodecTest, CutRecordsDeliverOnlyWholeTokens) {
  std::vector<TokenInfo> tokens;
  tokens.push_back(MakeInfo(300, 10, 20, 0x20000));
  tokens.push_back(MakeInfo(300, 30, 30, 5));
  std::string record;
  codec_->EncodeTokens(tokens, &record);
  TokenInfo first;
  int first_bytes = 0;
  codec_->DecodeToken(record, &first, &first_bytes);
  // Every prefix is shorter than the whole record, so the second token is always cut and at most
  // the first is delivered.
  for (size_t size = 0; size < record.size(); ++size) {
    // Exactly `size` bytes on the heap, so that a read past them is caught.
    const std::unique_ptr<char[]> cut(new char[size]);
    record.copy(cut.get(), size);
    std::vector<TokenInfo> decoded;
    codec_->DecodeTokens(absl::string_view(cut.get(), size), &decoded);
    EXPECT_EQ(decoded.size(), size >= static_cast<size_t>(first_bytes) ? 1 : 0) << size;
    TokenInfo info;
    int read_bytes = -1;
    codec_->DecodeToken(absl::string_view(cut.get(), size), &info, &read_bytes);
    int value_id = 0;
    int lookup_bytes = -1;
    codec_->ReadTokenForReverseLookup(absl::string_view(cut.get(), size), &value_id,
                                      &lookup_bytes);
    // Below the first token's length even the first token is cut, so both readers must report 0
    // bytes and the lookup id -1.
    if (size < static_cast<size_t>(first_bytes)) {
      EXPECT_EQ(read_bytes, 0);
      EXPECT_EQ(lookup_bytes, 0);
      EXPECT_EQ(value_id, -1);
    }
  }
}

TEST_P(ReadingKeyedCodecTest, KeysUseSwapTableAAndCountLengths) {
  std::string encoded;
  codec_->EncodeKey("あいう", &encoded);
  // あいう is U+3042, U+3044, U+3046; subtracting 0x3040 gives 02 04 06. That is three stored bytes
  // against nine UTF-8 bytes.
  EXPECT_EQ(encoded, "\x02\x04\x06");
  EXPECT_EQ(codec_->GetEncodedKeyLength("あいう"), 3);
  EXPECT_EQ(codec_->GetDecodedKeyLength(encoded), 9);
  std::string decoded;
  codec_->DecodeKey(encoded, &decoded);
  EXPECT_EQ(decoded, "あいう");
  // The values mix kanji, both kana, an astral emoji and plain ASCII, which takes the FC row.
  for (const std::string& value : {std::string("漢字かなカナ😀"), std::string("abc")}) {
    std::string stored;
    codec_->EncodeValue(value, &stored);
    std::string back;
    codec_->DecodeValue(stored, &back);
    EXPECT_EQ(back, value);
  }
}

TEST_P(ReadingKeyedCodecTest, EncoderRefusesWhatItCannotStore) {
  // With `second` true, a valid token comes first, so the tested token is not the key's first.
  auto encode = [this](TokenInfo info, bool second) {
    std::vector<TokenInfo> tokens;
    if (second) tokens.push_back(MakeInfo(1, 1, 1, 1));
    tokens.push_back(std::move(info));
    std::string record;
    codec_->EncodeTokens(tokens, &record);
  };
  TokenInfo same_value = MakeInfo(1, 1, 1, 1);
  same_value.value_type = TokenInfo::kValueSameAsPrevious;
  EXPECT_DEATH(encode(std::move(same_value), false),
               "First token cannot become the SameAsPrevValue.");
  TokenInfo same_pos = MakeInfo(1, 1, 1, 1);
  same_pos.pos_kind = TokenInfo::kPosSameAsPrevious;
  EXPECT_DEATH(encode(std::move(same_pos), false), "First token cannot become the SameAsPrevPos.");
  // Each value is one past a limit: lid 4096 is over 4095, cost 0x8000 needs 16 bits, and value id
  // 0x400000 is 2^22 = 4194304.
  EXPECT_DEATH(encode(MakeInfo(1, 4096, 1, 1), true), "Too large pos id: lid 4096, rid 1");
  EXPECT_DEATH(encode(MakeInfo(0x8000, 1, 1, 1), true), "Assuming cost is within 15bits.");
  EXPECT_DEATH(encode(MakeInfo(1, 1, 1, 0x400000), true),
               "Too large word trie \\(should be less than 2\\^22\\)\t4194304");
  TokenInfo negative_index = MakeInfo(1, 1, 1, 1);
  negative_index.pos_kind = TokenInfo::kPosFrequent;
  // The POS kind asks for a frequent index while `frequent_pos_index` is left unset, so the
  // encoder dies on the check "id >= 0".
  EXPECT_DEATH(encode(std::move(negative_index), true), "id >= 0");
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ReadingKeyedCodecTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "System" : "Internal";
                         });

TEST(ReadingKeyedCodecNamesTest, SectionNames) {
  SystemDictionaryCodec system;
  InternalSystemDictionaryCodec internal;
  EXPECT_EQ(system.GetSectionNameForKey() + system.GetSectionNameForValue() +
                system.GetSectionNameForTokens() + system.GetSectionNameForPos(),
            "kvtp");
  EXPECT_EQ(internal.GetSectionNameForKey(), "key");
  EXPECT_EQ(internal.GetSectionNameForValue(), "value");
  EXPECT_EQ(internal.GetSectionNameForTokens(), "tokens");
  EXPECT_EQ(internal.GetSectionNameForPos(), "freq_pos");
  // 255 is 0xFF, the byte `EncodeTokens` refuses as a record's first byte.
  EXPECT_EQ(internal.GetTokensTerminationFlag(), 255);
}

TEST(SystemDictionaryCodecFactoryTest, SharedCodecIsCreatedOnceAndCanBeReplaced) {
  // Eight threads make the first `GetCodec` calls at once; all must get one pointer to the default
  // `InternalSystemDictionaryCodec`.
  std::vector<const SystemDictionaryCodecInterface*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = SystemDictionaryCodecFactory::GetCodec(); });
  }
  for (std::thread& thread : threads) thread.join();
  const std::set<const SystemDictionaryCodecInterface*> distinct(seen.begin(), seen.end());
  ASSERT_EQ(distinct.size(), 1);
  const SystemDictionaryCodecInterface* shared = seen[0];
  EXPECT_NE(dynamic_cast<const InternalSystemDictionaryCodec*>(shared), nullptr);

  SystemDictionaryCodec other;
  // `other` lives on the stack, so the default is restored with `SetCodec(nullptr)` before it
  // goes. `GetCodec` must then return the same shared instance as before.
  SystemDictionaryCodecFactory::SetCodec(&other);
  EXPECT_EQ(SystemDictionaryCodecFactory::GetCodec(), &other);
  SystemDictionaryCodecFactory::SetCodec(nullptr);
  EXPECT_EQ(SystemDictionaryCodecFactory::GetCodec(), shared);
}

}  // namespace
}  // namespace dictionary
}  // namespace i18n_kestrin
