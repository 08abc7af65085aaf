// One batch of source sequences for the embedded translation model: the caller adds the token
// strings and ids of each sentence; the encoder and decoder read the id and padding matrices.
//
//   Batch batch(max_sequence_length, batch_size, /*reverse_ids=*/!keep_source_order,
//               /*time_major=*/true);
//   if (!batch.AddSequence(std::move(tokens), std::move(ids))) { ... the batch is full ... }
//
// Both matrices have `sequence_length_ub()` positions for each of `batch_size_ub()` slots. Cell
// (position p, slot s) is element p * batch_size_ub() + s when the batch is time-major, else
// s * sequence_length_ub() + p. Unused cells hold id 0 and padding 1.0; a cell that holds a token
// has padding 0.0.
//
// Not thread-safe; a batch is built for one run of the model and is read-only during it.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_BATCH_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

class Batch {
 public:
  // Both bounds must be positive (fatal otherwise). `reverse_ids` reverses each sequence's ids
  // except the last one; `time_major` lays the matrices out position-major.
  Batch(int sequence_length_ub, int batch_size_ub, bool reverse_ids, bool time_major);

  // Adds one sequence in the next free slot and returns true. A sequence longer than
  // `sequence_length_ub()` keeps its first sequence_length_ub() - 1 ids and its last id, so that a
  // closing id survives the cut. Returns false, changing nothing, when the batch is full or either
  // list is empty.
  bool AddSequence(std::vector<std::string> tokens, std::vector<int32_t> ids);

  // Adds one sequence per non-empty line of `text`, each line "tokens<TAB>ids" with both parts
  // separated by spaces and the ids in decimal. Stops at the first line that does not parse or
  // does not fit and returns false; the lines before it stay added.
  bool AddSequencesFromText(absl::string_view text);

  int sequence_length_ub() const { return sequence_length_ub_; }
  int batch_size_ub() const { return batch_size_ub_; }
  bool reverse_ids() const { return reverse_ids_; }
  bool time_major() const { return time_major_; }
  // The longest sequence added, after cutting; 0 while empty.
  int max_length() const { return max_length_; }
  // The number of sequences added.
  int size() const { return size_; }
  const std::vector<std::vector<std::string>>& tokens() const { return tokens_; }
  const std::vector<int32_t>& ids() const { return ids_; }
  const std::vector<float>& padding() const { return padding_; }
  const std::vector<int32_t>& lengths() const { return lengths_; }

 private:
  size_t CellIndex(int position, int slot) const;

  int sequence_length_ub_;
  int batch_size_ub_;
  bool reverse_ids_;
  bool time_major_;
  int max_length_ = 0;
  int size_ = 0;
  std::vector<std::vector<std::string>> tokens_;
  std::vector<int32_t> ids_;
  std::vector<float> padding_;
  std::vector<int32_t> lengths_;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_BATCH_H_
