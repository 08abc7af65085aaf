// The reading-keyed token codecs: `SystemDictionaryCodec` and `InternalSystemDictionaryCodec`.
//
// Keys are kana readings stored under swap table A; values are surface texts in byte form A
// (`SystemDictionaryCodec`, sections "k", "v", "t", "p") or B (`InternalSystemDictionaryCodec`,
// sections "key", "value", "tokens", "freq_pos"). A token is a flag byte, then the part-of-speech
// ids and the cost (in this order for `SystemDictionaryCodec`, the other way round for
// `InternalSystemDictionaryCodec`), then the value id when the value lies in the value trie; at
// most 9 bytes.
//
// Flag byte: bits 0-1 the value kind (0 value id, 1 the key, 2 the key in katakana, 3 same as the
// previous token), bits 2-3 the part-of-speech field (0 frequent index, 1 three bytes, 2 lid = rid
// in two bytes, 3 same as previous), bit 4 attribute bit 0, bit 7 last token of the key. A flag
// byte whose bits 0-4 would all be 0 sets bit 6 and holds bits 16-21 of the value id in bits 0-5;
// the value id then has two bytes instead of three.
//
// Thread-safety: stateless.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/stored_text.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"

namespace i18n_kestrin {
namespace dictionary {

// The shared implementation; the two codecs differ in section names, value form and field order.
class ReadingKeyedDictionaryCodec : public SystemDictionaryCodecInterface {
 public:
  static constexpr uint8_t kValueTypeFlagMask = 0x03;
  static constexpr uint8_t kSameAsPrevValueFlag = 0x03;
  static constexpr uint8_t kPosTypeFlagMask = 0x0C;
  static constexpr uint8_t kSameAsPrevPosFlag = 0x0C;

  std::string GetSectionNameForKey() const override { return names_.key; }
  std::string GetSectionNameForValue() const override { return names_.value; }
  std::string GetSectionNameForTokens() const override { return names_.tokens; }
  std::string GetSectionNameForPos() const override { return names_.pos; }

  void EncodeValue(absl::string_view source, std::string* output) const override;
  void DecodeValue(absl::string_view source, std::string* output) const override;
  void EncodeKey(absl::string_view source, std::string* output) const override;
  void DecodeKey(absl::string_view source, std::string* output) const override;
  size_t GetEncodedKeyLength(absl::string_view source) const override;
  size_t GetDecodedKeyLength(absl::string_view source) const override;

  void EncodeTokens(const std::vector<TokenInfo>& tokens, std::string* output) const override;
  bool DecodeToken(absl::string_view record, TokenInfo* token_info, int* read_bytes) const override;
  bool ReadTokenForReverseLookup(absl::string_view record, int* value_id,
                                 int* read_bytes) const override;
  uint8_t GetTokensTerminationFlag() const override { return 0xFF; }

 protected:
  struct SectionNames {
    const char* key;
    const char* value;
    const char* tokens;
    const char* pos;
  };

  ReadingKeyedDictionaryCodec(SectionNames names, stored_text::ByteForm value_form,
                              bool pos_before_cost)
      : names_(names), value_form_(value_form), pos_before_cost_(pos_before_cost) {}

 private:
  void EncodeToken(const std::vector<TokenInfo>& tokens, size_t index, std::string* output) const;

  const SectionNames names_;
  const stored_text::ByteForm value_form_;
  const bool pos_before_cost_;
};

class SystemDictionaryCodec : public ReadingKeyedDictionaryCodec {
 public:
  SystemDictionaryCodec();
};

class InternalSystemDictionaryCodec : public ReadingKeyedDictionaryCodec {
 public:
  InternalSystemDictionaryCodec();
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_H_
