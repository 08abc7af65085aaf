/*
 * Wraps the marisa bit vector so that its errors become return values and its image can be stored
 * or mapped in the engine's aligned chunk format. Building goes through push_back and build, which
 * refuse once the bits are mapped. Load maps an image into a temporary vector and swaps it in only
 * when mapping succeeds. image_ caches the serialised bits: EnsureImage fills it on first need for
 * Persist and GetSerializedSizeInBytes, and every change to the bits frees it.
 */
#include "i18n/input/engine/lib/internal/bit_vector.h"

#include <sstream>
#include <string>
#include <utility>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"

namespace i18n_input {
namespace engine {
namespace {

// Load, Persist and GetSerializedSizeInBytes must all use this alignment, or the sizes they report
// and consume would not match.
constexpr size_t kAlignment = 8;

}  // namespace

bool BitVector::push_back(bool bit) {
  // Mapped bits point into image_ and cannot grow.
  if (mapped_) return false;
  try {
    bits_.push_back(bit);
  } catch (const marisa::Exception&) {
    return false;
  }
  // The cached image no longer matches the bits, so it is freed and rebuilt on the next Persist.
  image_.Free();
  return true;
}

bool BitVector::build(bool enables_select0, bool enables_select1) {
  if (mapped_) return false;
  try {
    bits_.build(enables_select0, enables_select1);
  } catch (const marisa::Exception&) {
    return false;
  }
  image_.Free();
  return true;
}

size_t BitVector::rank1(size_t i) const {
  if (!bits_.has_rank_index()) return 0;
  // The index is clamped to size(), so rank1 past the end answers num_1s(); without a rank index
  // (before build) it answers 0.
  return bits_.rank1(i < bits_.size() ? i : bits_.size());
}

size_t BitVector::select0(size_t i) const {
  // Both an out-of-range index and a missing select index answer size(), which is never a valid
  // bit position.
  if (!bits_.has_select0_index() || i >= bits_.num_0s()) return bits_.size();
  return bits_.select0(i);
}

size_t BitVector::select1(size_t i) const {
  if (!bits_.has_select1_index() || i >= bits_.num_1s()) return bits_.size();
  return bits_.select1(i);
}

// Images and mapped flags move along with the bits, so each vector's cached image still matches
// its own bits.
void BitVector::swap(BitVector& other) {
  bits_.swap(other.bits_);
  std::swap(image_, other.image_);
  std::swap(mapped_, other.mapped_);
}

size_t BitVector::Load(const MemoryChunk& chunk) {
  size_t offset = 0;
  MemoryChunk image;
  // The image sits behind a length header at the chunk's start; offset then holds the bytes
  // consumed, padding included, and an empty image is refused.
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset,
                                                              &image) ||
      image.GetSize() == 0) {
    return 0;
  }
  // Mapping into a temporary means a rejected image leaves this vector as it was.
  marisa::grimoire::vector::BitVector mapped;
  try {
    marisa::grimoire::io::Mapper mapper;
    mapper.open(image.GetConstBasePointer(), image.GetSize());
    mapped.map(mapper);
  } catch (const marisa::Exception&) {
    return 0;
  }
  bits_.swap(mapped);
  // Keeping the image keeps the mapped memory referenced for as long as bits_ points into it.
  image_ = std::move(image);
  mapped_ = true;
  return offset;
}

bool BitVector::WriteToMemoryChunk(MemoryChunk* out) const {
  if (out == nullptr) return false;
  std::ostringstream stream;
  try {
    marisa::grimoire::io::Writer writer;
    writer.open(stream);
    bits_.write(writer);
  } catch (const marisa::Exception&) {
    return false;
  }
  // The marisa writer streams into a string, which is then copied into `out`.
  const std::string bytes = stream.str();
  return memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, out);
}

bool BitVector::EnsureImage() const {
  if (image_.GetSize() != 0) return true;
  if (!WriteToMemoryChunk(&image_)) {
    // A failed write may leave a partial image, so it is freed to keep the cache empty.
    image_.Free();
    return false;
  }
  // An empty image counts as failure, matching Load, which refuses empty images.
  return image_.GetSize() != 0;
}

bool BitVector::Persist(StoragePersisterInterface* persister) const {
  // The null check comes first, so a null persister never triggers building the image.
  return persister != nullptr && EnsureImage() &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(image_, kAlignment,
                                                                       persister);
}

size_t BitVector::GetSerializedSizeInBytes() const {
  if (!EnsureImage()) return 0;
  // This is the header, the image and the padding to 8; for example, a 37-byte image gives 8 + 37
  // + 3 = 48.
  return 8 + image_.GetSize() + buffer_utils::PaddingSize(image_.GetSize(), kAlignment);
}

}  // namespace engine
}  // namespace i18n_input
