// BasePolyphoneWordDictionary: the polyphone word dictionary of the input engine, a data model
// registered as "BasePolyphoneWordDictionary" that reads its three tables in place from the
// image (no copy).
//
//   BasePolyphoneWordDictionary dictionary;
//   absl::StatusOr<size_t> used = dictionary.LoadFromMemoryChunk(image, "");
//   if (dictionary.IsPolyphoneCharacter(word_id)) {
//     absl::optional<float> score =
//         dictionary.GetGenerationScore(word_id, token, /*index=*/0, base_score, {w1, w2, w3});
//   }
//
// Tables (little-endian):
//   character record (12 bytes): word id, index of its first word record, byte offset of its
//     token block. A word's records run from its first index to the next character's (to M for
//     the last character).
//   word record (20 bytes): token index, three context word ids, probability x 10,000 (u32).
//     Its token is the 8 bytes at the character's token offset + 8 x token index, read up to
//     the first zero byte.
// Image: the serialized PolyphoneWordDictionaryMetaData as a string piece (N characters, M word
// records), then the character, word and token tables as length-prefixed chunks, all aligned
// to 8.
//
// Errors: loads fail with internal errors "[BasePolyphoneWordDictionary] ..." and keep what was
// loaded before. The image is outside data: a load also refuses tables shorter than N x 12 and
// M x 20 bytes and first indices that fall or leave [0, M], and a token outside its table
// gives no score. GetGenerationScore's preconditions (a polyphone word, an index other than -1,
// three context ids) are the caller's and stop the process when broken.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BASE_POLYPHONE_WORD_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BASE_POLYPHONE_WORD_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary.pb.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class BasePolyphoneWordDictionary : public PolyphoneWordDictionaryInterface {
 public:
  static constexpr size_t kCharacterRecordSize = 12;
  static constexpr size_t kWordRecordSize = 20;
  static constexpr size_t kTokenSize = 8;

  // Empty tables, fallback factor 0.3.
  BasePolyphoneWordDictionary();
  // Shares the three tables (as a builder makes them); fallback factor 0.3. The tables must
  // agree with `metadata`.
  BasePolyphoneWordDictionary(const proto::PolyphoneWordDictionaryMetaData& metadata,
                              const MemoryChunk& characters, const MemoryChunk& words,
                              const MemoryChunk& tokens);
  ~BasePolyphoneWordDictionary() override;

  // "BasePolyphoneWordDictionary".
  std::string GetClassName() const override;
  // `options` is not used. Returns the bytes the dictionary occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;

  bool IsPolyphoneCharacter(int32_t word_id) const override;
  // The index of the character record of `word_id`, or -1.
  int32_t GetPolyphoneCharacterIndex(int32_t word_id) const;
  // The first record of the word's whose three context ids equal context[0..2] decides: ln of
  // its probability when its token equals `token` (exactly 0.0 for 10,000); otherwise, once
  // such a record was seen, ln(fallback factor) + `score`; none without one.
  absl::optional<float> GetGenerationScore(int32_t word_id, const std::string& token, int32_t index,
                                           float score,
                                           const std::vector<int32_t>& context) const override;
  void SetFallbackFactor(float factor) override;

  // Logs the table sizes and writes the image; false at the first failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  // Equal to what Persist writes.
  size_t GetSerializedSizeInBytes() const override;
  // 3.
  int32_t GetNgramOrder() const override;
  // 1.
  int32_t BeginOfSentence() const override;
  int32_t GetSentenceBegineID() const;

 private:
  // Field `field` (0-based) of character record `record`.
  int32_t CharacterField(int32_t record, int field) const;
  // Field `field` of word record `record`.
  uint32_t WordField(int32_t record, int field) const;
  // The token string of word record `record` of the character with token block `offset`;
  // false when its 8 bytes lie outside the token table.
  bool TokenAt(int32_t offset, uint32_t token_index, absl::string_view* token) const;

  proto::PolyphoneWordDictionaryMetaData metadata_;
  MemoryChunk characters_chunk_;
  const char* characters_ = nullptr;
  MemoryChunk words_chunk_;
  const char* words_ = nullptr;
  MemoryChunk src_tokens_chunk_;
  float fallback_factor_ = 0.3f;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BASE_POLYPHONE_WORD_DICTIONARY_H_
