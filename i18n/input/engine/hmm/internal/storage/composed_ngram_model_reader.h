// ComposedNGramModelReader: one main language model joined with ancillary models. Each ancillary
// model owns a contiguous range of word ids and stands behind one class word of the main model: a
// word of the range scores as the main model's score of the class word plus the ancillary model's
// score of the word, and an n-gram whose context holds a word of a range is scored by that
// ancillary model alone.
//
//   ComposedNGramModelReader lm;                     // or by type name "ComposedNGramModelReader"
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   float score = lm.LookupNGram(ids, n, nullptr, nullptr);
//
// Image (u32 fields, little-endian; the size a non-zero multiple of 8): K; the main model's offset
// and size; then per ancillary model its offset, size, first and last word id (inclusive) and
// class word id. Each model image is a model with a type-name header or a bare sparse bigram
// image; one that does not fit the chunk loads as an empty chunk and fails.
//
// Histories: the reader is never given its history width (CommonLanguageModelParams field 2), so
// IsHistorySupported() is false and callers score with LookupNGram. Lookup packs ids into a
// history of that width; with the width unset every id is too wide, which stops the process.
//
// Errors: loads fail with internal errors "[ComposedNGramModelReader] ..." or the sub-models' own;
// a failed reader is not to be used. A second load appends further ancillary models. The image is
// outside data: a header that does not fit, a sub-model that is not a language model, composed
// models nested more than 8 deep and images that make one load create more than 1,024 models
// are refused. Thread-safety: a loaded reader is read-only and
// may be looked up from several threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMPOSED_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMPOSED_NGRAM_MODEL_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class ComposedNGramModelReader : public LanguageModelReaderBase {
 public:
  // The word range of one ancillary model and the main model's word that stands for it.
  struct AncillaryModelDefinition {
    uint32_t first_word_id = 0;
    uint32_t last_word_id = 0;  // inclusive
    uint32_t class_word_id = 0;
  };

  ComposedNGramModelReader();
  ~ComposedNGramModelReader() override;

  std::string LMType() const override;
  // The main model's string, else the first ancillary model's non-empty one.
  std::string WordID2String(uint32_t id) override;
  // The main model's values.
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  uint32_t UnkID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  int StoredMaxOrder() const override;
  bool IsValidWordId(uint32_t id) const override;
  // 0, the stored sentence-start history (0), false, 0, -1; SetMaxOrder is ignored.
  uint64_t NullHistory() const override;
  uint64_t SentenceStartHistory() const override;
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override;
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override;
  int UsedMaxOrder() const override;
  void SetMaxOrder(int order) override;
  bool has_lookup_nextwords() const override;
  // Whether the parameters give a history width that fits StoredMaxOrder() - 1 words.
  bool IsHistorySupported() const override;
  // The main model's id; for its unknown word, the first ancillary model's other answer.
  uint32_t StringPiece2WordID(absl::string_view word) override;

  // See the file comment; `nwords` is at least 1.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // LookupNGram of the history's words and `word`; `new_history` keeps the newest
  // StoredMaxOrder() - 1 of them. `nwords_found` is untouched. Fatal when an id does not fit the
  // history width.
  float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
               int* nwords_found) override;
  // The list of the ancillary model of the first context id in a range (nothing when it has
  // none), else the main model's list without class word ids.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* orders) override;

  // The index of the first ancillary model whose range holds `word`, or -1.
  int GetAncillaryModelId(uint32_t word) const;
  // The answer for the first of the `nwords` ids that has one, or -1.
  int GetAncillaryModelId(const uint32_t* words, int nwords) const;

  // `options` is not used. Returns the chunk size.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Unimplemented: the model loads from chunks only.
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;

 private:
  // Creates and loads the model of the image at [offset, offset + size) of `chunk`.
  static absl::StatusOr<std::unique_ptr<LanguageModelReaderBase>> CreateModel(
      const MemoryChunk& chunk, uint32_t offset, uint32_t size);
  int WordIdBits() const;

  proto::ComposedNGramModelParams params_;
  std::unique_ptr<LanguageModelReaderBase> main_model_;
  std::vector<std::unique_ptr<LanguageModelReaderBase>> ancillary_models_;
  std::vector<AncillaryModelDefinition> definitions_;
  absl::flat_hash_set<uint32_t> class_word_ids_;
  uint64_t sentence_start_history_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMPOSED_NGRAM_MODEL_READER_H_
