// KoreanTokenData: the syllable being composed while Korean is typed letter by letter. It holds
// the jamo indices of one syllable (token 0) and of a lead consonant that may instead begin the
// next syllable (token 1), the input edges each covers, and the codecs between a token, its
// 64-bit token id and its encoded string (" " followed by the token's conjoining jamo).
//
//   KoreanTokenData data(&leads, &vowels, &tails, category, proto::KoreanSMTokenDictionaryMetaData::GENERAL);
//   data.PushInput(edge);                 // one input edge at a time
//   data.GetTokenID(0);                   // the syllable's id
//   data.GetEncodedString(1);             // the noted next-syllable lead, " " + U+11xx
//
// Token id: bit 0 marks a single (archaic) jamo, whose index is bits 1..16; otherwise tail bits
// 1..5, vowel 6..10, lead 11..15; bit 23 when lead and vowel are both present, else bit 21;
// bit 24 marks a raw one-character token (bits 0..20 its code point); category from bit 29.
//
// Errors: every operation answers false or "" for input of the wrong kind; nothing is logged. A
// push that cannot extend the syllable restarts it with the new letter. Not thread-safe; the
// combiners are not owned and must outlive the token data.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DATA_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanTokenData {
 public:
  using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
  using InputMode = proto::KoreanSMTokenDictionaryMetaData_KoreanInputMode;

  static constexpr char kTokenSeparator[] = " ";
  static constexpr int kTokenSeparatorSize = 1;
  static constexpr uint16_t kEmptyJamoIndex = 0;
  static constexpr uint16_t kSpecialLeadJamo = 12;     // U+110B
  static constexpr uint16_t kSpecialVowelIndex = 19;   // U+1173
  static constexpr int kSingleBits = 1;
  static constexpr int kTailIndexBits = 5;
  static constexpr int kVowelIndexBits = 5;
  static constexpr int kLeadIndexBits = 5;
  static constexpr int kTailIndexOffset = 1;
  static constexpr int kVowelIndexOffset = 6;
  static constexpr int kLeadIndexOffset = 11;
  static constexpr uint64_t kTailIndexMast = 31;
  static constexpr uint64_t kVowelIndexMast = 31;
  static constexpr uint64_t kLeadIndexMast = 31;

  explicit KoreanTokenData(int32_t category);
  KoreanTokenData(const KoreanJamoCombiner* lead_combiner,
                  const KoreanJamoCombiner* vowel_combiner,
                  const KoreanJamoCombiner* tail_combiner, int32_t category, InputMode input_mode);
  KoreanTokenData(int32_t category, uint16_t lead, uint16_t vowel, uint16_t tail,
                  uint16_t second_lead, uint16_t single);

  // Clears the jamo fields; Reset also empties both edge lists; Reset2ndToken forgets token 1.
  void ResetState();
  void Reset();
  void Reset2ndToken();

  // Pushes the edge's text, then records the edge under token 0 (and token 1 when a next lead
  // is noted). Answers whether the text was taken.
  bool PushInput(const Input& input);
  bool PushInputString(absl::string_view text);
  bool PushInputHangul(absl::string_view text);
  bool PushInputJamo(absl::string_view text);

  // Token 0 is the syllable, token 1 the noted next-syllable lead.
  std::string GetEncodedString(int token) const;
  uint64_t GetTokenID(int token) const;
  bool GetHangulString(int token, std::string* text) const;
  bool GetReversedLatticeEdgePath(int token, std::vector<lib::lattice::EdgeStub>* edges) const;
  // False when the token covers no edge.
  bool GetPathRange(int token, lib::lattice::Range* range) const;
  // Adds the covered edges' weights to `*weight`.
  bool GetPathWeight(int token, float* weight) const;

  static std::string GetEncodedString(uint16_t lead, uint16_t vowel, uint16_t tail);
  static KoreanTokenData GetTokenDataFromTokenID(uint64_t id);
  static std::string GetEncodedStringFromTokenID(uint64_t id);
  // The text shown to the user.
  static std::string GetTokenStringFromTokenID(uint64_t id);
  // Gives a consonant-only token the vowel U+1173; always true.
  static bool AddSpecialVowel(TokenValue* value);
  static bool HasSpecialVowel(const TokenEdge& edge);
  // Undoes AddSpecialVowel on the edge's value; answers whether anything changed.
  static bool DeleteSpecialVowel(TokenEdge* edge);
  // Token-id tests: an id with bit 0 set is a single jamo (no lead, vowel or tail); otherwise
  // tail, vowel and lead are bits 1-5, 6-10 and 11-15. A lead consonant alone (no vowel, tail or
  // single jamo), and a syllable (lead and vowel, no single jamo).
  static bool IsLeadJamo(uint64_t id);
  static bool IsHangul(uint64_t id);

  uint16_t lead_index() const { return lead_index_; }
  uint16_t vowel_index() const { return vowel_index_; }
  uint16_t tail_index() const { return tail_index_; }
  uint16_t second_lead_index() const { return second_lead_index_; }
  uint16_t single_index() const { return single_index_; }
  bool single_from_combination() const { return single_from_combination_; }
  int32_t category() const { return category_; }
  const std::vector<Input>& inputs() const { return inputs_; }
  const std::vector<Input>& second_inputs() const { return second_inputs_; }

 private:
  bool PushJamo(uint16_t index, int32_t kind);
  bool PushJamoString(absl::string_view text, int32_t kind);
  bool PushInputCompatConsonantJamo(absl::string_view letter);
  bool PushInputLeadJamo(absl::string_view text);
  bool PushInputTailJamo(absl::string_view text);
  bool PushInputVowelJamo(absl::string_view text);
  bool CombineTailJamoWithPreviousSingleJamo(absl::string_view text);
  bool SetSingleJamo(absl::string_view text, bool keep);
  void MoveToken2ToToken1();
  // The edges that token `token` covers: [*begin, *end) of its list; false for tokens >= 2.
  bool CountedInputs(int token, const Input** begin, const Input** end) const;

  uint16_t lead_index_ = kEmptyJamoIndex;
  uint16_t vowel_index_ = kEmptyJamoIndex;
  uint16_t tail_index_ = kEmptyJamoIndex;
  uint16_t second_lead_index_ = kEmptyJamoIndex;
  uint16_t single_index_ = kEmptyJamoIndex;
  bool single_from_combination_ = false;
  std::vector<Input> inputs_;
  std::vector<Input> second_inputs_;
  const KoreanJamoCombiner* lead_combiner_ = nullptr;
  const KoreanJamoCombiner* vowel_combiner_ = nullptr;
  const KoreanJamoCombiner* tail_combiner_ = nullptr;
  int32_t category_ = 0;
  InputMode input_mode_ = proto::KoreanSMTokenDictionaryMetaData::GENERAL;
  KoreanDataUtils::JamoType last_jamo_type_ = KoreanDataUtils::kInvalid;
  // Set by a compatibility consonant that noted a next-syllable lead during the current push.
  bool opened_second_lead_ = false;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DATA_H_
