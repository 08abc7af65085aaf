// `Token`, one dictionary entry, and `TokenInfo`, a token together with how it is stored.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_TOKEN_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_TOKEN_H_

#include <cstdint>
#include <memory>
#include <string>

namespace i18n_kestrin {
namespace dictionary {

struct Token {
  // The looked-up text.
  std::string key;
  // The entry's other side (the reading, for the tokenizer's dictionary).
  std::string value;
  // Word cost, 0 to 0x7FFF when stored.
  int32_t cost = 0;
  // Left and right part-of-speech ids; stored ids are below 4096.
  uint32_t lid = 0;
  uint32_t rid = 0;
  // Bit 0 travels through the reading-keyed codecs.
  uint8_t attributes = 0;
};

struct TokenInfo {
  enum PosType : int32_t {
    kPosExplicit = 0,        // lid and rid stored in the token
    kPosFrequent = 1,        // stored as an index into the frequent part-of-speech table
    kPosSameAsPrevious = 2,  // the ids of the previous token of the key
  };
  enum ValueType : int32_t {
    kValueInTrie = 0,          // entry `value_id` of the value trie
    kValueSameAsPrevious = 1,  // the previous token's value
    kValueIsKey = 2,           // the key itself
    kValueIsKatakanaKey = 3,   // the key converted to katakana
  };
  enum CostType : int32_t {
    kCostFull = 0,          // two cost bytes
    kCostHighByteOnly = 1,  // one byte; the low 8 bits of the cost are dropped
  };
  enum AccentType : int32_t {
    kAccentNone = 0,
    kAccentInFlags = 1,  // `accent_type` is stored
  };

  TokenInfo() : token(std::make_unique<Token>()) {}
  explicit TokenInfo(std::unique_ptr<Token> token) : token(std::move(token)) {}

  std::unique_ptr<Token> token;
  int32_t value_id = -1;
  int32_t frequent_pos_index = -1;
  PosType pos_kind = kPosExplicit;
  ValueType value_type = kValueInTrie;
  CostType cost_kind = kCostFull;
  AccentType accent_kind = kAccentNone;
  int32_t accent_type = -1;
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_TOKEN_H_
