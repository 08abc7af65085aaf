/*
 * Encodes the tokens of one key into a record and reads them back for both reading-keyed layouts,
 * and maps keys and values through `stored_text`. `EncodeTokens` writes each token with
 * `EncodeToken`, which builds the flag byte first and may patch it once the value id is written.
 * `DecodeToken` and `ReadTokenForReverseLookup` read the same fields in the same order, using
 * `EffectiveFlags` and `ReadValueId` to undo the crammed flag byte.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec.h"

#include "absl/log/check.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/token_fields.h"

namespace i18n_kestrin {
namespace dictionary {
namespace {

using stored_text::ByteForm;
using stored_text::SwapTable;
using token_fields::PosField;
using token_fields::TokenReader;

constexpr uint8_t kAttributeFlag = 0x10;
constexpr uint8_t kCrammedIdFlag = 0x40;
constexpr uint8_t kLastTokenFlag = 0x80;
// Value ids must fit in 22 bits: the two id bytes plus the six bits a crammed flag byte carries.
// The limit applies to every token.
constexpr int32_t kMaxValueId = 0x3FFFFF;

// The flags a reader honours: only bits 6 and 7 when the value id is crammed into the flag byte.
uint8_t EffectiveFlags(uint8_t flags) {
  // For example, 0xEA gives 0xC0: value kind 0, POS field 0, no attribute, last token.
  return (flags & kCrammedIdFlag) ? flags & (kCrammedIdFlag | kLastTokenFlag) : flags;
}

PosField PosFieldOf(uint8_t effective_flags) {
  return static_cast<PosField>((effective_flags >> 2) & 3);
}

// Ids are little-endian. Bits 16-21 come from the raw flag byte when crammed, which is why callers
// pass `flags` rather than the effective flags, whose bits 0-5 are cleared.
int32_t ReadValueId(uint8_t flags, TokenReader* reader) {
  int32_t id = reader->Next();
  id |= reader->Next() << 8;
  if (flags & kCrammedIdFlag) return id | (flags & 0x3F) << 16;
  return id | reader->Next() << 16;
}

}  // namespace

void ReadingKeyedDictionaryCodec::EncodeValue(absl::string_view source,
                                              std::string* output) const {
  stored_text::AppendEncoded(value_form_, source, output);
}

void ReadingKeyedDictionaryCodec::DecodeValue(absl::string_view source,
                                              std::string* output) const {
  stored_text::AppendDecoded(value_form_, source, output);
}

// Swap table A is its own inverse, so encoding and decoding a key perform the same exchange, and
// one length count serves both directions.
void ReadingKeyedDictionaryCodec::EncodeKey(absl::string_view source, std::string* output) const {
  stored_text::AppendSwapped(SwapTable::kA, source, output);
}

void ReadingKeyedDictionaryCodec::DecodeKey(absl::string_view source, std::string* output) const {
  stored_text::AppendSwapped(SwapTable::kA, source, output);
}

size_t ReadingKeyedDictionaryCodec::GetEncodedKeyLength(absl::string_view source) const {
  return stored_text::SwappedLengthA(source);
}

size_t ReadingKeyedDictionaryCodec::GetDecodedKeyLength(absl::string_view source) const {
  return stored_text::SwappedLengthA(source);
}

void ReadingKeyedDictionaryCodec::EncodeTokens(const std::vector<TokenInfo>& tokens,
                                               std::string* output) const {
  output->clear();
  for (size_t i = 0; i < tokens.size(); ++i) EncodeToken(tokens, i, output);
  if (!output->empty()) {
    // The termination flag must never start a record. For example, a crammed last token whose
    // value id has bits 16-21 all set would give 0x80 | 0x40 | 0x3F = 0xFF and stop the process
    // here.
    CHECK(static_cast<uint8_t>((*output)[0]) != GetTokensTerminationFlag())
        << "(*output)[0] != GetTokensTerminationFlag()";
  }
}

void ReadingKeyedDictionaryCodec::EncodeToken(const std::vector<TokenInfo>& tokens, size_t index,
                                              std::string* output) const {
  CHECK(index < tokens.size());
  const TokenInfo& token_info = tokens[index];
  const Token& token = *token_info.token;
  const PosField pos_field = token_fields::ChoosePosField(tokens, index);

  uint8_t value_flag = 0;
  switch (token_info.value_type) {
    case TokenInfo::kValueSameAsPrevious:
      CHECK_GT(index, 0) << "First token cannot become the SameAsPrevValue.";
      value_flag = kSameAsPrevValueFlag;
      break;
    case TokenInfo::kValueIsKey:
      value_flag = 1;
      break;
    case TokenInfo::kValueIsKatakanaKey:
      value_flag = 2;
      break;
    default:
      value_flag = 0;
      break;
  }
  uint8_t flags = static_cast<uint8_t>(pos_field << 2) | value_flag;
  if (token.attributes & 1) flags |= kAttributeFlag;
  if (index + 1 == tokens.size()) flags |= kLastTokenFlag;
  // Cramming happens only when value kind, POS field and attribute are all zero, so the bits a
  // reader drops to make room for the id carry nothing. Value kind 0 also guarantees that the id
  // is written below.
  if ((flags & 0x1F) == 0) flags |= kCrammedIdFlag;

  const size_t start = output->size();
  output->push_back(static_cast<char>(flags));
  // Keeping only the high byte loses the low byte: a cost of 1000 reads back as 768.
  const bool high_byte_only = token_info.cost_kind == TokenInfo::kCostHighByteOnly;
  // Reader and writer must agree on this order; `pos_before_cost_` is the only switch between the
  // two layouts.
  if (pos_before_cost_) {
    token_fields::WritePos(pos_field, token_info, output);
    token_fields::WriteCost(token.cost, high_byte_only, output);
  } else {
    token_fields::WriteCost(token.cost, high_byte_only, output);
    token_fields::WritePos(pos_field, token_info, output);
  }
  // Only values kept in the value trie store an id; the other kinds are derived from the key or
  // the previous token.
  if ((flags & kValueTypeFlagMask) == 0) {
    const int32_t id = token_info.value_id;
    CHECK(id <= kMaxValueId) << "Too large word trie (should be less than 2^22)\t" << id;
    output->push_back(static_cast<char>(id & 0xFF));
    output->push_back(static_cast<char>((id >> 8) & 0xFF));
    // The flag byte is patched afterwards because POS and cost were already appended behind it.
    // For example, id 0x2A5678 turns flags 0xC0 into 0xEA and leaves bytes 78 56.
    if (flags & kCrammedIdFlag) {
      (*output)[start] = static_cast<char>(flags | ((id >> 16) & 0x3F));
    } else {
      output->push_back(static_cast<char>((id >> 16) & 0xFF));
    }
  }
  const size_t offset = output->size() - start;
  // Nine bytes is one flag byte, three POS bytes, a two-byte cost and three id bytes.
  CHECK(offset <= 9);  // the longest token the format allows
}

bool ReadingKeyedDictionaryCodec::DecodeToken(absl::string_view record, TokenInfo* token_info,
                                              int* read_bytes) const {
  TokenReader reader(record);
  const uint8_t flags = reader.Next();
  const uint8_t effective = EffectiveFlags(flags);
  Token* token = token_info->token.get();
  // Only bit 0 is set; the caller's other attribute bits are left as they were.
  if (effective & kAttributeFlag) token->attributes |= 1;
  if (pos_before_cost_) {
    token_fields::ReadPos(PosFieldOf(effective), &reader, token_info);
    token->cost = token_fields::ReadCost(&reader);
  } else {
    token->cost = token_fields::ReadCost(&reader);
    token_fields::ReadPos(PosFieldOf(effective), &reader, token_info);
  }
  switch (effective & kValueTypeFlagMask) {
    case 0:
      token_info->value_type = TokenInfo::kValueInTrie;
      token_info->value_id = ReadValueId(flags, &reader);
      break;
    case 1:
      token_info->value_type = TokenInfo::kValueIsKey;
      break;
    case 2:
      token_info->value_type = TokenInfo::kValueIsKatakanaKey;
      break;
    default:
      token_info->value_type = TokenInfo::kValueSameAsPrevious;
      break;
  }
  *read_bytes = reader.read_bytes();
  // A token that runs past the record leaves the reader not ok, and false is returned whatever bit
  // 7 says, so `DecodeTokens` stops.
  if (!reader.ok()) return false;
  return (flags & kLastTokenFlag) == 0;
}

bool ReadingKeyedDictionaryCodec::ReadTokenForReverseLookup(absl::string_view record,
                                                            int* value_id,
                                                            int* read_bytes) const {
  TokenReader reader(record);
  const uint8_t flags = reader.Next();
  const uint8_t effective = EffectiveFlags(flags);
  // POS and cost are skipped in the order `DecodeToken` reads them, so both report the same byte
  // count for a token.
  const int pos_size = token_fields::PosFieldSize(PosFieldOf(effective));
  if (pos_before_cost_) {
    for (int i = 0; i < pos_size; ++i) reader.Next();
    token_fields::SkipCost(&reader);
  } else {
    token_fields::SkipCost(&reader);
    for (int i = 0; i < pos_size; ++i) reader.Next();
  }
  *value_id = (effective & kValueTypeFlagMask) == 0 ? ReadValueId(flags, &reader) : -1;
  *read_bytes = reader.read_bytes();
  // A cut token reports no id, even if part of one was read.
  if (!reader.ok()) {
    *value_id = -1;
    return false;
  }
  return (flags & kLastTokenFlag) == 0;
}

SystemDictionaryCodec::SystemDictionaryCodec()
    : ReadingKeyedDictionaryCodec({"k", "v", "t", "p"}, ByteForm::kA, /*pos_before_cost=*/true) {}

InternalSystemDictionaryCodec::InternalSystemDictionaryCodec()
    : ReadingKeyedDictionaryCodec({"key", "value", "tokens", "freq_pos"}, ByteForm::kB,
                                  /*pos_before_cost=*/false) {}

}  // namespace dictionary
}  // namespace i18n_kestrin
