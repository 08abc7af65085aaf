// GenerationModelInterface: the word dictionaries of one engine (system, user and optional
// dictionaries) presented as one source of words. Its iterators merge the matches of every member
// dictionary, collapse the matches that spell one word into one entry and attach each kind of
// dictionary's score to it.
//
//   std::unique_ptr<GenerationModelInterface::TokenIterator, DestroyDeleter> it(
//       model->GetTokenIterator(DictionaryInterface::PREFIX_MATCH));
//   if (it->PushTokenString(-1, encoded_tokens)) {
//     for (; !it->Done(); it->Next()) it->GetEntryData(&entry);
//   }
//
// Iterators are released with Destroy(), never with delete. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_INTERFACE_H_

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_factory_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class GenerationModelInterface {
 public:
  // One merged entry. Scores are log probabilities; kInvalidScore marks a slot no dictionary
  // filled.
  struct EntryData {
    static constexpr float kInvalidScore = -100.0f;
    static constexpr uint64_t kInvalidEntryId = std::numeric_limits<uint64_t>::max();

    // (member entry id << 8) | member index, of the entry's representative match.
    uint64_t entry_id = kInvalidEntryId;
    // Breadth-first only: the input path chosen for the entry.
    uint64_t status_id = 0;
    uint32_t word_id = 0;
    uint32_t aux_id = 0;
    uint32_t data_source_mask = 0;
    float token_score = 0.0f;
    float system_score = kInvalidScore;
    float user_score = kInvalidScore;
    float user_token_score = kInvalidScore;
    float optional_score = kInvalidScore;
    float optional_token_score = kInvalidScore;
    float word_score = kInvalidScore;
    // Breadth-first only: input weight of the chosen path.
    float path_weight = 0.0f;
    uint32_t flags = 0;
    // The user member that last gave a user score, or -1.
    int32_t user_dictionary_index = -1;
    bool single_source = true;
    bool exact_match = true;
    bool full_word = true;
    // Breadth-first only.
    bool dictionary_mark = false;
  };

  // The members' breadth-first options, plus a cap on the entries of one PrepareEntries (0 or
  // less: none; in token mode a cap also ranks the entries best first).
  struct BFSIteratorOptions : DictionaryInterface::BFSIteratorOptions {
    int32_t max_entry_count = 0;
  };

  class TokenIterator {
   public:
    virtual bool PushTokenString(int32_t category, absl::string_view token) = 0;
    virtual bool Pop() = 0;
    virtual bool GetTokenIds(std::vector<uint64_t>* ids) const = 0;
    virtual bool GetWord(std::string* word) const = 0;
    virtual bool GetEntryData(EntryData* data) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;
    virtual ~TokenIterator() = default;
  };

  class WordIterator {
   public:
    virtual bool PushWord(absl::string_view word) = 0;
    virtual bool Pop() = 0;
    virtual bool GetTokenIds(std::vector<uint64_t>* ids) const = 0;
    virtual bool GetWord(std::string* word) const = 0;
    virtual bool GetEntryData(EntryData* data) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;
    virtual ~WordIterator() = default;
  };

  class BFSIterator {
   public:
    virtual void Add(int32_t category, const BFSIteratorInput& input) = 0;
    virtual void PrepareEntries(int32_t vertex) = 0;
    virtual void ResetFrom(int32_t vertex) = 0;
    virtual bool GetReversedLatticeEdgePath(uint64_t status_id,
                                            std::vector<lib::lattice::EdgeStub>* edges) const = 0;
    virtual bool GetPathWeight(uint64_t status_id, float* weight) const = 0;
    virtual bool GetWord(std::string* word) const = 0;
    virtual bool GetEntryData(EntryData* data) const = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual void SetPrunerFactory(BFSPrunerFactoryInterface* factory) = 0;
    virtual void Destroy() = 0;
    virtual ~BFSIterator() = default;
  };

  virtual ~GenerationModelInterface() = default;
  virtual TokenIterator* GetTokenIterator(DictionaryInterface::LookupType lookup) const = 0;
  virtual WordIterator* GetWordIterator(DictionaryInterface::LookupType lookup) const = 0;
  virtual BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& options) const = 0;
  virtual BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& options) const = 0;
  virtual bool GetWord(uint64_t entry_id, std::string* word) const = 0;
  virtual bool GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const = 0;
  virtual int GetDictionaryNumber() const = 0;
  virtual bool GetDictionaryDataId(int index, std::string* data_id) const = 0;
  virtual int32_t GetDictionaryIndex(const std::string& data_id) const = 0;
  virtual int GetPrimarySourceIndex(uint64_t entry_id) const = 0;
};

// Releases an iterator through its Destroy().
struct DestroyDeleter {
  template <typename T>
  void operator()(T* object) const {
    if (object != nullptr) object->Destroy();
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_INTERFACE_H_
