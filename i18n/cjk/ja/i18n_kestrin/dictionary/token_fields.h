// The cost and part-of-speech fields that every token codec stores the same way, and a reader
// that never passes the end of a token record.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_TOKEN_FIELDS_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_TOKEN_FIELDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"

namespace i18n_kestrin {
namespace dictionary {
namespace token_fields {

constexpr int32_t kCostMax = 0x7FFF;
constexpr uint32_t kMaxPosId = 4095;

// How a token stores its part-of-speech ids; the codecs shift it into their flag byte.
enum PosField : uint8_t {
  kPosFieldFrequent = 0,       // one byte: frequent_pos_index
  kPosFieldThreeBytes = 1,     // lid and rid in three bytes
  kPosFieldLidEqualsRid = 2,   // lid in two bytes, rid = lid
  kPosFieldSameAsPrevious = 3, // nothing stored
};

// Reads the bytes of one token; past the end of the record it gives 0 and remembers the overrun.
class TokenReader {
 public:
  explicit TokenReader(absl::string_view record) : record_(record) {}

  uint8_t Next() {
    if (position_ >= record_.size()) {
      overrun_ = true;
      return 0;
    }
    return static_cast<uint8_t>(record_[position_++]);
  }
  // False once a read passed the end of the record.
  bool ok() const { return !overrun_; }
  // Bytes read so far, or 0 after an overrun.
  int read_bytes() const { return overrun_ ? 0 : static_cast<int>(position_); }

 private:
  absl::string_view record_;
  size_t position_ = 0;
  bool overrun_ = false;
};

// The part-of-speech field of token `index` of a key; fatal for ids above 4095 and for a first
// token marked as same-as-previous.
PosField ChoosePosField(const std::vector<TokenInfo>& tokens, size_t index);
void WritePos(PosField field, const TokenInfo& token_info, std::string* output);
void ReadPos(PosField field, TokenReader* reader, TokenInfo* token_info);
// The number of bytes of a stored part-of-speech field.
int PosFieldSize(PosField field);

// Writes the cost in one byte ((cost >> 8) | 0x80) when `high_byte_only`, else in two, high byte
// first; fatal above kCostMax.
void WriteCost(int32_t cost, bool high_byte_only, std::string* output);
int32_t ReadCost(TokenReader* reader);
// Skips a stored cost.
void SkipCost(TokenReader* reader);

}  // namespace token_fields
}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_TOKEN_FIELDS_H_
