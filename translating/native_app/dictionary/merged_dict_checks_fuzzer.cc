// Runs every merged dictionary check over arbitrary bytes: as one file, and as the same bytes
// given twice (so the cross-file checks and the segment limit over several files run too). The
// checks run in the loader's order and also, as the loader does for diagnostics, after an
// earlier check failed. A second pass first completes every checksum it can find, so that mutated
// layouts get past the checksums and reach the layout bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "translating/native_app/dictionary/merged_dict_checks.h"

namespace md = translating::native_app::mergeddict;

namespace {

void RunChecks(const std::vector<md::MemoryArea>& files) {
  md::SanityCheckFiles(files);
  md::SanityCrossCheckFiles(files);
  std::vector<md::SegmentArea> segments;
  md::ExtractSegments(files, &segments);
  md::SanityCheckSegments(segments);
  md::SanityCrossCheckSegments(segments);
}

void StoreChecksum(uint8_t* region, uint32_t length, uint32_t checksum_offset) {
  std::memset(region + checksum_offset, 0, 4);
  const uint32_t checksum = md::CreateChecksum(region, length);
  std::memcpy(region + checksum_offset, &checksum, 4);
}

// Completes the checksums of the segments along the chain, then of the file.
void CompleteChecksums(uint8_t* file, uint32_t size) {
  if (size < md::kFileHeaderSize) return;
  uint32_t length;
  std::memcpy(&length, file + 8, 4);
  if (length > size || length < md::kFileHeaderSize) return;
  uint32_t offset = md::kFileHeaderSize;
  while (length - offset >= md::kShortSegmentHeaderSize) {
    uint32_t segment_length;
    std::memcpy(&segment_length, file + offset + 8, 4);
    if (segment_length < md::kShortSegmentHeaderSize || segment_length % 4 != 0 ||
        segment_length > length - offset) {
      break;
    }
    StoreChecksum(file + offset, segment_length, 12);
    offset += segment_length;
  }
  StoreChecksum(file, length, 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Loaded files start 4-byte aligned, as package files read into heap buffers do.
  std::vector<uint32_t> buffer((size + 3) / 4);
  if (size > 0) std::memcpy(buffer.data(), data, size);
  const md::MemoryArea file = {reinterpret_cast<const uint8_t*>(buffer.data()),
                               static_cast<uint32_t>(size)};
  RunChecks({file});
  RunChecks({file, file});
  CompleteChecksums(reinterpret_cast<uint8_t*>(buffer.data()), static_cast<uint32_t>(size));
  RunChecks({file});
  return 0;
}
