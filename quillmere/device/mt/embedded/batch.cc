/*
 * Packs tokenised sentences into fixed-size id and padding matrices, one slot per sentence, laid
 * out as CellIndex computes. AddSequence cuts each sentence's ids, optionally reverses them and
 * writes them into the next free slot; AddSequencesFromText parses tab-separated lines and feeds
 * each one to AddSequence.
 */
#include "quillmere/device/mt/embedded/batch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

Batch::Batch(int sequence_length_ub, int batch_size_ub, bool reverse_ids, bool time_major)
    : sequence_length_ub_(sequence_length_ub),
      batch_size_ub_(batch_size_ub),
      reverse_ids_(reverse_ids),
      time_major_(time_major) {
  CHECK(sequence_length_ub_ > 0);
  CHECK(batch_size_ub_ > 0);
  // Cells are counted in size_t, so the product of the two bounds is not computed in int.
  const size_t cells = static_cast<size_t>(sequence_length_ub_) * batch_size_ub_;
  tokens_.resize(batch_size_ub_);
  ids_.assign(cells, 0);
  padding_.assign(cells, 1.0f);
  lengths_.assign(batch_size_ub_, 0);
}

size_t Batch::CellIndex(int position, int slot) const {
  // Time-major with 2 slots puts position 1 of slot 1 in cell 1 * 2 + 1 = 3; otherwise, with 4
  // positions, it is in cell 1 * 4 + 1 = 5.
  if (time_major_) return static_cast<size_t>(position) * batch_size_ub_ + slot;
  return static_cast<size_t>(slot) * sequence_length_ub_ + position;
}

bool Batch::AddSequence(std::vector<std::string> tokens, std::vector<int32_t> ids) {
  if (size_ == batch_size_ub_ || tokens.empty() || ids.empty()) return false;
  tokens_[size_] = std::move(tokens);
  if (ids.size() > static_cast<size_t>(sequence_length_ub_)) {
    // With bound 3, ids a b c d e become a b e, because the last id overwrites position 2 before
    // the resize.
    ids[sequence_length_ub_ - 1] = ids.back();
    ids.resize(sequence_length_ub_);
  }
  const int length = static_cast<int>(ids.size());
  // The last id stays in place, so a b e reverses to b a e; a single id is left unchanged.
  if (reverse_ids_) std::reverse(ids.begin(), ids.end() - 1);
  for (int position = 0; position < length; ++position) {
    ids_[CellIndex(position, size_)] = ids[position];
    padding_[CellIndex(position, size_)] = 0.0f;
  }
  lengths_[size_] = length;
  max_length_ = std::max(max_length_, length);
  ++size_;
  return true;
}

bool Batch::AddSequencesFromText(absl::string_view text) {
  for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
    const std::vector<absl::string_view> parts = absl::StrSplit(line, '\t');
    // A line without exactly one tab fails, and earlier lines stay in the batch.
    if (parts.size() != 2) return false;
    std::vector<std::string> tokens = absl::StrSplit(parts[0], ' ', absl::SkipEmpty());
    std::vector<int32_t> ids;
    for (absl::string_view piece : absl::StrSplit(parts[1], ' ', absl::SkipEmpty())) {
      int32_t id;
      if (!absl::SimpleAtoi(piece, &id)) return false;
      ids.push_back(id);
    }
    if (!AddSequence(std::move(tokens), std::move(ids))) return false;
  }
  return true;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
