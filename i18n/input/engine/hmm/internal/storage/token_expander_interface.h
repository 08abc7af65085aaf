// TokenExpanderInterface: a data model that maps one token to a scored list of other tokens of one
// expansion type (the tokens an initial stands for, fuzzy variants of a token, ...). Expanders are
// loaded by type name like every data model, or built in memory; TokenExpanderManager chains them.
//
//   std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
//       expander.GetIterator());
//   if (it != nullptr && it->Reset(token)) {
//     for (; !it->Done(); it->Next()) it->Get(&expanded, &score);   // score: a log weight <= 0
//   }
//
// Every stored expander starts with its TokenExpanderMetaData: the expansion type, the category
// and language the expander applies to (-1 and 26 for any) and whether a token it applies to but
// has no entry for passes through unchanged. A token outside the expander's category or language
// is not its business: Reset answers false and the caller keeps the token as it was.
//
// Errors: loads answer statuses; stored images are outside data and are checked before use.
// Ownership: iterators belong to the caller, are released with Destroy and must not outlive their
// expander. Thread-safety: a loaded expander may be read from several threads, each with its own
// iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander.pb.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenExpanderInterface : public DataModelInterface {
 public:
  class Iterator {
   public:
    // Starts the expansion of `token`. False when the expander does not apply to it (another
    // category or language); the iterator is then done.
    virtual bool Reset(const TokenValue& token) = 0;
    // The current expansion and its score; false when done. Either output may be null.
    virtual bool Get(TokenValue* value, float* score) const = 0;
    virtual void Next() = 0;
    virtual bool Done() const = 0;
    // Deletes the iterator.
    virtual void Destroy() = 0;
    virtual ~Iterator() = default;
  };

  // The registered type name.
  virtual std::string GetClassName() const = 0;
  // Writes the stored form; false when there is nothing to write or a write fails.
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  // The bytes Persist writes (0 when it would write nothing).
  virtual size_t GetSerializedSizeInBytes() const = 0;
  // The meta data's type (UNDEFINED when none was loaded).
  virtual proto::TokenExpansionType GetExpansionType() const = 0;
  // A new iterator owned by the caller, or null when the expander cannot expand yet.
  virtual Iterator* GetIterator() const = 0;
};

// The input of the in-memory expander: one source token and its targets with their conditional
// scores (log weights), one score per target.
class TokenExpanderBuilderInterface {
 public:
  struct Entry {
    uint64_t source_id = 0;
    std::vector<uint64_t> target_ids;
    std::vector<float> scores;
  };
};

// A deleter for std::unique_ptr that releases expander iterators through their Destroy.
struct TokenExpanderIteratorDeleter {
  void operator()(TokenExpanderInterface::Iterator* iterator) const {
    if (iterator != nullptr) iterator->Destroy();
  }
};

// The pieces both stored expander kinds share.
namespace token_expander_utils {

// Whether an expander with `meta_data` applies to `token`: the token's category (bits 29 to 31)
// matches unless the expander's is -1, and its language matches unless either is 26.
bool AppliesTo(const proto::TokenExpanderMetaData& meta_data, const TokenValue& token);

// The meta-data piece: u32 length L, the serialized message, zeros up to a multiple of 8.
bool PersistMetaData(const proto::TokenExpanderMetaData& meta_data,
                     StoragePersisterInterface* persister);
size_t MetaDataSerializedSize(const proto::TokenExpanderMetaData& meta_data);
// Reads the meta-data piece at `*offset` and moves past it; false (offset unchanged) when it is
// cut short or does not parse.
bool ReadMetaData(const MemoryChunk& chunk, size_t* offset, proto::TokenExpanderMetaData* meta_data);

}  // namespace token_expander_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_INTERFACE_H_
