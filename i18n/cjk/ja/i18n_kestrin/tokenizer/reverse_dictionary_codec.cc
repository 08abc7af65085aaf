/*
 * Implements the tokenizer dictionary's codec. Key and value text go to the stored_text helpers
 * under byte form B and swap table B. Each token is packed as a flag byte, then the cost, the
 * part-of-speech field and a two- or three-byte little-endian value id. `EncodeTokens` writes
 * tokens in order and marks the last one; `DecodeToken` reads one record and returns whether
 * another token follows, so a reader calls it until it returns false. The part-of-speech field
 * comes from shared token_fields helpers on both sides, keeping encoder and decoder in step.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/stored_text.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/token_fields.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using dictionary::Token;
using dictionary::TokenInfo;
using dictionary::stored_text::ByteForm;
using dictionary::stored_text::SwapTable;
using dictionary::token_fields::PosField;
using dictionary::token_fields::TokenReader;

// `kValueIdLimit` is the largest id that three bytes can hold.
constexpr uint8_t kNoAccentFlag = 0x08;
constexpr uint8_t kShortValueIdFlag = 0x40;
constexpr uint8_t kLastTokenFlag = 0x80;
constexpr int32_t kValueIdLimit = 0xFFFFFF;

}  // namespace

void ReverseDictionaryCodec::EncodeValue(absl::string_view source, std::string* output) const {
  dictionary::stored_text::AppendSwapped(SwapTable::kB, source, output);
}

// Decoding uses the very same swap call as `EncodeValue`.
void ReverseDictionaryCodec::DecodeValue(absl::string_view source, std::string* output) const {
  dictionary::stored_text::AppendSwapped(SwapTable::kB, source, output);
}

void ReverseDictionaryCodec::EncodeKey(absl::string_view source, std::string* output) const {
  dictionary::stored_text::AppendEncoded(ByteForm::kB, source, output);
}

void ReverseDictionaryCodec::DecodeKey(absl::string_view source, std::string* output) const {
  dictionary::stored_text::AppendDecoded(ByteForm::kB, source, output);
}

size_t ReverseDictionaryCodec::GetEncodedKeyLength(absl::string_view source) const {
  return dictionary::stored_text::EncodedLengthB(source);
}

// There is no direct length helper here, so the key is decoded into a temporary and measured; the
// cost is a full decode.
size_t ReverseDictionaryCodec::GetDecodedKeyLength(absl::string_view source) const {
  std::string decoded;
  DecodeKey(source, &decoded);
  return decoded.size();
}

void ReverseDictionaryCodec::EncodeTokens(const std::vector<TokenInfo>& tokens,
                                          std::string* output) const {
  output->clear();
  for (size_t i = 0; i < tokens.size(); ++i) EncodeToken(tokens, i, output);
  // A token list must not begin with the termination flag byte (0xFF), or it could read as the
  // terminator.
  if (!output->empty()) {
    CHECK(static_cast<uint8_t>((*output)[0]) != GetTokensTerminationFlag())
        << "(*output)[0] != GetTokensTerminationFlag()";
  }
}

void ReverseDictionaryCodec::EncodeToken(const std::vector<TokenInfo>& tokens, size_t index,
                                         std::string* output) const {
  CHECK(index < tokens.size());
  const TokenInfo& token_info = tokens[index];
  const Token* token = token_info.token.get();
  CHECK(token);
  const PosField pos_field = dictionary::token_fields::ChoosePosField(tokens, index);
  // The part-of-speech choice (0 to 3) goes in bits 4-5; the accent type, checked to be at most 7,
  // fits bits 0-2.
  uint8_t flags = static_cast<uint8_t>(pos_field << 4);
  if (token_info.accent_kind == TokenInfo::kAccentInFlags) {
    CHECK(token_info.accent_type <= kCrammedAccentMax);
    flags |= static_cast<uint8_t>(token_info.accent_type);
  } else {
    flags |= kNoAccentFlag;
  }
  if (index + 1 == tokens.size()) flags |= kLastTokenFlag;
  const int32_t value_id = token_info.value_id;
  // Example: id 0x1234 sets the short flag and is written as bytes 34 12; id 0x12345 is written as
  // 45 23 01.
  if (value_id < 0x10000) flags |= kShortValueIdFlag;
  output->push_back(static_cast<char>(flags));

  // A cost below 256 never takes the high-byte-only form, whatever `cost_kind` asks for.
  const bool high_byte_only =
      token_info.cost_kind == TokenInfo::kCostHighByteOnly && token->cost >= 256;
  dictionary::token_fields::WriteCost(token->cost, high_byte_only, output);
  dictionary::token_fields::WritePos(pos_field, token_info, output);
  // This check runs after the flag, cost and part-of-speech bytes are written, but a failure stops
  // the process anyway.
  CHECK(value_id <= kValueIdLimit)
      << "Too large word trie: ID = " << value_id << ", limit = " << kValueIdLimit;
  output->push_back(static_cast<char>(value_id & 0xFF));
  output->push_back(static_cast<char>((value_id >> 8) & 0xFF));
  if (!(flags & kShortValueIdFlag)) output->push_back(static_cast<char>((value_id >> 16) & 0xFF));
}

bool ReverseDictionaryCodec::DecodeToken(absl::string_view record, TokenInfo* token_info,
                                         int* read_bytes) const {
  TokenReader reader(record);
  const uint8_t flags = reader.Next();
  if (flags & kNoAccentFlag) {
    token_info->accent_kind = TokenInfo::kAccentNone;
  } else {
    // Bits 0-2 are read as the accent type only when the no-accent bit is clear, matching
    // `EncodeToken`.
    token_info->accent_type = flags & 7;
    token_info->accent_kind = TokenInfo::kAccentInFlags;
  }
  token_info->token->cost = dictionary::token_fields::ReadCost(&reader);
  // Shifting and masking recovers the two bits that `pos_field << 4` set when encoding.
  dictionary::token_fields::ReadPos(static_cast<PosField>((flags >> 4) & 3), &reader, token_info);
  token_info->value_type = TokenInfo::kValueInTrie;
  // The id is rebuilt little-endian; a third byte is read only when the short-id flag is clear.
  int32_t value_id = reader.Next();
  value_id |= reader.Next() << 8;
  if (!(flags & kShortValueIdFlag)) value_id |= reader.Next() << 16;
  token_info->value_id = value_id;
  *read_bytes = reader.read_bytes();
  // Both a reader error and the last token return false.
  if (!reader.ok()) return false;
  return (flags & kLastTokenFlag) == 0;
}

// The parameters are unnamed because the call never returns: `LOG(FATAL)` ends the process.
bool ReverseDictionaryCodec::ReadTokenForReverseLookup(absl::string_view, int*, int*) const {
  LOG(FATAL) << "ReadTokenForReverseLookup() is not supported.";
}

}  // namespace tokenizer
}  // namespace i18n_kestrin
