/*
 * Walks an image once, front to back: LowLevelMemReader keeps a cursor with the bytes remaining
 * and consumed, and the GeneralMemoryImageReader constructor runs ReadMemoryImage over it.
 * ReadMemoryImage checks the signature, parses the header, checks byte order, records the trimmed
 * message's bytes, and records one view per blob at its aligned offset. Each size is checked
 * before the cursor moves past the bytes it needs, so no recorded view reaches past the block.
 * Views point into the caller's bytes, and success_ records whether the whole walk finished.
 */
#include "nlp/lumo/components/common/mobile/memory_image_reader.h"

#include <cstring>

#include "absl/base/config.h"

namespace nlp_lumo {
namespace mobile {

const char MemoryImageConstants::kSignature[] = "Memory image $5%1#o3-1x32";

// sizeof counts the terminating NUL, which the image does not store.
static_assert(sizeof(MemoryImageConstants::kSignature) == MemoryImageConstants::kSignatureSize + 1,
              "the signature is 25 bytes");

bool LowLevelMemReader::Read(void* dst, uint64_t n) {
  if (remaining_ < n) {
    LOG(WARNING) << "Not enough bytes: available " << remaining_ << " < required " << n;
    return false;
  }
  // memcpy is skipped for zero bytes, so a null dst or pos_ is never passed to it.
  if (n > 0) std::memcpy(dst, pos_, n);
  return Advance(n);
}

bool LowLevelMemReader::Advance(uint64_t n) {
  if (remaining_ < n) return false;
  pos_ += n;
  remaining_ -= n;
  // consumed_ counts from the reader's start, and ReadMemoryImage uses it as the offset for
  // alignment.
  consumed_ += n;
  return true;
}

bool LowLevelMemReader::ReadString(DataBlobView* view) {
  uint32_t length = 0;
  // The length is copied raw, so it is in host byte order. When the following check fails, these
  // four bytes stay consumed.
  if (!Read(&length, sizeof(length))) {
    LOG(ERROR) << "Unable to read string size";
    return false;
  }
  if (remaining_ < length) {
    LOG(WARNING) << "Not enough bytes: " << remaining_ << " available < " << length
                 << " required ";
    return false;
  }
  *view = DataBlobView(pos_, length);
  return Advance(length);
}

bool LowLevelMemReader::ReadString(std::string* out) {
  DataBlobView view;
  if (!ReadString(&view)) return false;
  out->assign(view.data, view.size);
  return true;
}

GeneralMemoryImageReader::GeneralMemoryImageReader(const void* start, uint64_t num_bytes)
    : start_(static_cast<const char*>(start)), num_bytes_(start == nullptr ? 0 : num_bytes) {
  success_ = ReadMemoryImage();
}

DataBlobView GeneralMemoryImageReader::data_blob_view(int i) const {
  if (i < 0 || i >= num_data_blobs()) {
    LOG(ERROR) << "Blob index " << i << " outside range [0, " << num_data_blobs()
               << "); will return empty data chunk";
    return DataBlobView();
  }
  return blobs_[i];
}

bool GeneralMemoryImageReader::ReadMemoryImage() {
  LowLevelMemReader reader(start_, num_bytes_);
  if (reader.remaining() < MemoryImageConstants::kSignatureSize) {
    LOG(ERROR) << "Not enough bytes to check signature";
    return false;
  }
  // The earlier size check makes the next Advance succeed. Comparing with the array stops at its
  // NUL, so exactly the 25 copied bytes are matched.
  const std::string signature(reader.pos(), MemoryImageConstants::kSignatureSize);
  if (!reader.Advance(MemoryImageConstants::kSignatureSize)) {
    LOG(ERROR) << "Failed to advance past signature";
    return false;
  }
  if (signature != MemoryImageConstants::kSignature) {
    LOG(ERROR) << "Different signature: actual \"" << signature << "\" != expected \""
               << MemoryImageConstants::kSignature << "\"";
    return false;
  }

  std::string header_bytes;
  if (!reader.ReadString(&header_bytes)) {
    LOG(ERROR) << "Unable to read header_proto_str";
    return false;
  }
  if (!header_.ParseFromString(header_bytes)) {
    LOG(ERROR) << "Unable to parse MemoryImageHeader";
    return false;
  }

#ifdef ABSL_IS_LITTLE_ENDIAN
  constexpr bool kHostIsLittleEndian = true;
#else
  constexpr bool kHostIsLittleEndian = false;
#endif
  // Lengths and blob contents are used as stored, so an image whose byte order differs from the
  // host's is refused.
  if (header_.is_little_endian() != kHostIsLittleEndian) {
    LOG(ERROR) << "Memory image is " << (header_.is_little_endian() ? "little" : "big")
               << " endian. " << "Local system is different and we don't currently support "
               << "conversion between the two.";
    return false;
  }

  if (!reader.ReadString(&trimmed_view_)) {
    LOG(ERROR) << "Unable to read trimmed proto binary serialization";
    return false;
  }

  const int64_t alignment = header_.alignment();
  blobs_.reserve(static_cast<size_t>(header_.blob_info_size()));
  for (int i = 0; i < header_.blob_info_size(); ++i) {
    // A non-positive alignment cannot be met; it is refused before any remainder is taken.
    if (alignment <= 0) {
      LOG(ERROR) << "Unable to align for blob #" << i;
      return false;
    }
    // Alignment is counted from the image start: with 37 bytes consumed and alignment 16,
    // misalignment is 5, and 11 padding bytes move the blob to offset 48.
    const uint64_t misalignment = reader.consumed() % static_cast<uint64_t>(alignment);
    if (misalignment != 0 && !reader.Advance(static_cast<uint64_t>(alignment) - misalignment)) {
      LOG(ERROR) << "Unable to align for blob #" << i;
      return false;
    }
    const int64_t num_bytes = header_.blob_info(i).num_bytes();
    // A negative size is as unreadable as one past the end.
    if (num_bytes < 0 || reader.remaining() < static_cast<uint64_t>(num_bytes)) {
      LOG(ERROR) << "Not enough bytes for blob #" << i;
      return false;
    }
    blobs_.emplace_back(reader.pos(), static_cast<uint64_t>(num_bytes));
    // This cannot fail after the check above, so its result is not tested.
    reader.Advance(static_cast<uint64_t>(num_bytes));
  }
  return true;
}

}  // namespace mobile
}  // namespace nlp_lumo
