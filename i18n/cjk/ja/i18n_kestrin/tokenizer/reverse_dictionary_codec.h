// `ReverseDictionaryCodec`: the token codec of the tokenizer's dictionary.
//
// Keys are surface texts in byte form B (see dictionary/stored_text.h) and values are readings
// under swap table B; sections are "key", "value", "tokens" and "freq_pos". A token is a flag byte,
// the cost, the part-of-speech field and the value id (always present).
//
// Flag byte: bits 0-2 the accent type, meaningful when bit 3 ("no accent") is clear; bits 4-5 the
// part-of-speech field (0 frequent index, 1 three bytes, 2 lid = rid in two bytes, 3 same as the
// previous token); bit 6 set when the value id is below 0x10000 and stored in two bytes instead of
// three; bit 7 last token of the key.
//
// Errors: decoders never read past the record or text they are given; encoders stop the process
// on a token they cannot store. `ReadTokenForReverseLookup` is not supported and is fatal.
//
// Thread-safety: stateless.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_REVERSE_DICTIONARY_CODEC_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_REVERSE_DICTIONARY_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"

namespace i18n_kestrin {
namespace tokenizer {

class ReverseDictionaryCodec : public dictionary::SystemDictionaryCodecInterface {
 public:
  static constexpr uint8_t kPosTypeFlagMask = 0x30;
  static constexpr uint8_t kSameAsPrevPosFlag = 0x30;
  static constexpr int32_t kCrammedAccentMax = 7;

  ReverseDictionaryCodec() = default;

  std::string GetSectionNameForKey() const override { return "key"; }
  std::string GetSectionNameForValue() const override { return "value"; }
  std::string GetSectionNameForTokens() const override { return "tokens"; }
  std::string GetSectionNameForPos() const override { return "freq_pos"; }

  void EncodeValue(absl::string_view source, std::string* output) const override;
  void DecodeValue(absl::string_view source, std::string* output) const override;
  void EncodeKey(absl::string_view source, std::string* output) const override;
  void DecodeKey(absl::string_view source, std::string* output) const override;
  size_t GetEncodedKeyLength(absl::string_view source) const override;
  size_t GetDecodedKeyLength(absl::string_view source) const override;

  void EncodeTokens(const std::vector<dictionary::TokenInfo>& tokens,
                    std::string* output) const override;
  bool DecodeToken(absl::string_view record, dictionary::TokenInfo* token_info,
                   int* read_bytes) const override;
  // Fatal: this codec has no reverse lookup.
  bool ReadTokenForReverseLookup(absl::string_view record, int* value_id,
                                 int* read_bytes) const override;
  uint8_t GetTokensTerminationFlag() const override { return 0xFF; }

  int32_t GetCrammedAccentMax() const { return kCrammedAccentMax; }

 private:
  void EncodeToken(const std::vector<dictionary::TokenInfo>& tokens, size_t index,
                   std::string* output) const;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_REVERSE_DICTIONARY_CODEC_H_
