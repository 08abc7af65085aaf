/*
 * Holds a word-to-annotation table copied out of a binary image of length-prefixed, 8-byte-aligned
 * string pieces, and writes the table back in the same piece format. LoadFromMemoryChunk parses
 * records into the hash map. GetSerializedSizeInBytes predicts the bytes that Persist writes, so
 * the two must agree on the piece layout.
 */
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_format.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr size_t kAlignment = 8;

// A piece is a 4-byte length, the text, and zeros up to the next multiple of 8: "a" takes 4 + 1 +
// 3 = 8 bytes, and an empty text takes 4 + 4 = 8.
size_t PieceSize(const std::string& text) {
  return 4 + text.size() + buffer_utils::PaddingSize(4 + text.size(), kAlignment);
}

}  // namespace

AnnotationDictionary::AnnotationDictionary() = default;
AnnotationDictionary::~AnnotationDictionary() = default;

absl::StatusOr<size_t> AnnotationDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                 const std::string& /*options*/) {
  table_.clear();
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  while (offset < size) {
    // Reads into a scratch position and commits it to offset only after both key and value are
    // read, so a half record is neither stored nor counted.
    size_t position = offset;
    std::string key;
    std::string value;
    if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, kAlignment, &position,
                                                                &key) ||
        !buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(base, size, kAlignment, &position,
                                                                &value)) {
      break;
    }
    // Assignment rather than insertion, so a repeated key takes the later value.
    table_[std::move(key)] = std::move(value);
    offset = position;
  }
  // The padding of the last piece may be missing at the end of the chunk.
  return std::min(offset, size);
}

absl::optional<std::string> AnnotationDictionary::LookUp(absl::string_view word) const {
  const auto it = table_.find(word);
  if (it == table_.end()) return absl::nullopt;
  return it->second;
}

size_t AnnotationDictionary::GetSerializedSizeInBytes() const {
  size_t size = 0;
  // Must match the padding that PersistStringAligned writes in Persist.
  for (const auto& entry : table_) size += PieceSize(entry.first) + PieceSize(entry.second);
  return size;
}

bool AnnotationDictionary::Persist(StoragePersisterInterface* persister) const {
  for (const auto& entry : table_) {
    if (!buffer_utils::PersistStringAligned(entry.first, kAlignment, persister) ||
        !buffer_utils::PersistStringAligned(entry.second, kAlignment, persister)) {
      return false;
    }
  }
  return true;
}

std::string RangeLoggingString(const lib::lattice::Range& range) {
  return absl::StrFormat("[%d, %d]", range.start, range.end);
}

// Makes the class creatable by the name "AnnotationDictionary" through the data model factory.
REGISTER_DATA_MODEL("AnnotationDictionary", AnnotationDictionary, "AnnotationDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
