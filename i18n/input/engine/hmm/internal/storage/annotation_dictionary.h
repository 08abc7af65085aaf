// AnnotationDictionary: maps a word (a candidate's text) to an annotation, a second text the
// candidate list shows beside the candidate. A data model registered as "AnnotationDictionary";
// the whole table is copied into a hash map at load, so the image may go away afterwards.
//
//   AnnotationDictionary dictionary;
//   absl::StatusOr<size_t> used = dictionary.LoadFromMemoryChunk(image, "");   // always OK
//   absl::optional<std::string> note = dictionary.LookUp(candidate_text);
//
// Image: records up to the end of the chunk, each a key piece (the word) and a value piece (its
// annotation); a piece is a u32 little-endian length n, n bytes and zeros up to a multiple of 8
// counted from the piece's start. A later record with the same key replaces the earlier value.
//
// Errors: a load never fails. It stops at the first piece that does not fit (fewer than 4 bytes
// left, or a length past the end), keeps the records before it and answers the offset after the
// last complete record. Thread-safety: lookups may run on several threads; a load needs
// exclusive access.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ANNOTATION_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ANNOTATION_DICTIONARY_H_

#include <cstddef>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class AnnotationDictionary : public DataModelInterface {
 public:
  AnnotationDictionary();
  ~AnnotationDictionary() override;

  // Replaces the table by the records of `chunk`; `options` is not used. Always OK, with the
  // offset after the last complete record (0 for an empty chunk).
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;

  // The annotation of `word`, or none.
  absl::optional<std::string> LookUp(absl::string_view word) const;
  // The number of words in the table.
  size_t size() const { return table_.size(); }

  // The sum of the padded key and value pieces of every entry.
  size_t GetSerializedSizeInBytes() const;
  // Writes every entry, key piece then value piece, in the table's order; false as soon as a
  // write fails.
  bool Persist(StoragePersisterInterface* persister) const;

 private:
  absl::flat_hash_map<std::string, std::string> table_;
};

// "[start, end]" of `range`, for log lines.
std::string RangeLoggingString(const lib::lattice::Range& range);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ANNOTATION_DICTIONARY_H_
