// DoubleLevelLanguageModelReader: two language models stacked into one. A high-level model
// scores whole words; a low-level model scores the units (syllables, ...) that spell a word the
// high level does not know. Such a word is entered as a begin-of-word mark, its units, then the
// low-level sentence end, which closes it. A data model registered as
// "DoubleLevelLanguageModelReader" (alias "DoubleLevelLanguageModel").
//
//   DoubleLevelLanguageModelReader lm;           // or created by type name
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   uint64_t history = lm.SentenceStartHistory();
//   float score = lm.Lookup(history, lm.StringPiece2WordID("word"), &history, nullptr);
//
// Ids carry their level in bit 0: 2w + 1 is word w of the high-level model, 2s is unit s of the
// low-level model. The begin-of-word mark is 2 x the low-level SentenceStartID, the end of a
// word 2 x the low-level SentenceEndID. A history is (high-level history << L) | low-level
// history, the high part read back as the top H bits; H + L = 64. The low part is the low-level
// NullHistory while no word is being spelled. Inner histories wider than their part lose their
// upper bits.
//
// Image (little-endian, every part aligned to 8): the serialized DoubleLevelLanguageModelParams
// as a string piece (types of the two models, H and L), then the high-level and the low-level
// model images (without type-name headers), each as a length-prefixed chunk.
//
// Errors: loads fail with internal errors "[DoubleLevelLanguageModelReader] ..." and keep the
// models held before. The image is outside data, so a load also refuses H or L outside 1 to 63
// or H + L other than 64, inner models that are not language models or do not support
// histories, and double-level models nested more than 8 deep. Lookups never fail; they log
// unexpected id sequences (INFO, first 5 each; WARNING, first 10). Calls on a reader that holds
// no models stop the process. Thread-safety: lookups change nothing; the inner models are shared
// and only read.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DOUBLE_LEVEL_LANGUAGE_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DOUBLE_LEVEL_LANGUAGE_MODEL_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DoubleLevelLanguageModelReader : public LanguageModelReaderBase {
 public:
  using ModelHandle = TaggedRefcountedPtr<DataModelInterface>;

  // No models: load before use.
  DoubleLevelLanguageModelReader();
  // Copies `params` and adopts one reference of each handle (the caller's; none is added), for
  // models loaded elsewhere. Both must hold language models with histories, and the parameters'
  // widths must be valid (fatal otherwise).
  DoubleLevelLanguageModelReader(const proto::DoubleLevelLanguageModelParams& params,
                                 ModelHandle* high, ModelHandle* low);
  // Releases the two references.
  ~DoubleLevelLanguageModelReader() override;

  // Not implemented: logs an error and answers no model.
  static std::unique_ptr<DoubleLevelLanguageModelReader> CreateModelWithParams(
      const std::string& serialized_params, ModelHandle* high, ModelHandle* low);

  // `options` is not used. Returns the bytes the model occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Unimplemented.
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;

  std::string LMType() const override;
  // 2 x the high-level id + 1.
  uint32_t UnkID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  // 0.
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  int UsedMaxOrder() const override;
  // The larger of the two models'.
  int StoredMaxOrder() const override;
  // (high NullHistory << L) | low NullHistory.
  uint64_t NullHistory() const override;
  // With the parameters' sentence-start flag, the high-level sentence-start history over the
  // low-level null history; otherwise NullHistory().
  uint64_t SentenceStartHistory() const override;
  // false, 0, ignored: histories are built only by Lookup.
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override;
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override;
  void SetMaxOrder(int order) override;
  bool IsHistorySupported() const override;
  bool has_lookup_nextwords() const override;

  // 2w + 1 for a high-level word w, else 2u for a low-level unit u, else UnkID().
  uint32_t StringPiece2WordID(absl::string_view word) override;
  // The high-level string of id >> 1 for an odd id, the low-level one for an even id.
  std::string WordID2String(uint32_t id) override;

  // Scores a word (odd id) with the high-level model, the begin-of-word mark as the high-level
  // unknown word (entering the low-level sentence-start history), and a unit with the low-level
  // model (its sentence end resets the low part to the null history).
  float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
               int* nwords_found) override;
  // The high-level model's answer for words only (all ids odd); 0.0 and a warning otherwise.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // The high-level model's next words (as odd ids) for words only; a count of 0 otherwise.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* orders) override;

 private:
  LanguageModelReaderBase* high() const;
  LanguageModelReaderBase* low() const;
  int low_bits() const { return low_bits_; }
  uint64_t HighPart(uint64_t history) const;
  uint64_t LowPart(uint64_t history) const;
  uint64_t Join(uint64_t high_history, uint64_t low_history) const;
  // Replaces both handles (each with one reference owned by this reader).
  void ResetModels(ModelHandle* high, ModelHandle* low);

  proto::DoubleLevelLanguageModelParams params_;
  // L, the width of the low-level part of a history.
  int low_bits_ = 32;
  ModelHandle* high_ = nullptr;
  ModelHandle* low_ = nullptr;
  // The handles' models as language models.
  LanguageModelReaderBase* high_model_ = nullptr;
  LanguageModelReaderBase* low_model_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DOUBLE_LEVEL_LANGUAGE_MODEL_READER_H_
