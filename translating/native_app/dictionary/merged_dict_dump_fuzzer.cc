// Loads arbitrary bytes as a one-file merged dictionary in both directions and, when the structure
// checks pass, dumps everything: summary, headers, every segment's listing and its hex dump, into
// a memory stream. Checksums are completed first so that mutated layouts reach the listings.
// Listings must never read outside the file, whatever the checked segments claim, and must
// finish in time proportional to the data (a claimed number range is no reason to loop).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "translating/native_app/dictionary/merged_dict_dump.h"
#include "translating/native_app/dictionary/merged_dict_format.h"

namespace md = translating::native_app::mergeddict;

namespace {

void StoreChecksum(std::string* bytes, size_t offset, uint32_t length) {
  std::memset(&(*bytes)[offset + 12], 0, 4);
  const uint32_t checksum = md::CreateChecksum(bytes->data() + offset, length);
  std::memcpy(&(*bytes)[offset + 12], &checksum, 4);
}

// Completes the checksums of the segments along the chain, then of the file.
void CompleteChecksums(std::string* bytes) {
  if (bytes->size() < md::kFileHeaderSize || bytes->size() % 4 != 0) return;
  uint32_t length;
  std::memcpy(&length, bytes->data() + 8, 4);
  if (length > bytes->size() || length < md::kFileHeaderSize || length % 4 != 0) return;
  uint32_t offset = md::kFileHeaderSize;
  while (length - offset >= md::kShortSegmentHeaderSize) {
    uint32_t segment_length;
    std::memcpy(&segment_length, bytes->data() + offset + 8, 4);
    if (segment_length < md::kShortSegmentHeaderSize || segment_length % 4 != 0 ||
        segment_length > length - offset) {
      break;
    }
    StoreChecksum(bytes, offset, segment_length);
    offset += segment_length;
  }
  StoreChecksum(bytes, 0, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  CompleteChecksums(&bytes);
  const std::map<std::string, std::string> files = {{"merged_dict.bin", bytes}};
  for (const auto& [src, trg] : {std::pair<const char*, const char*>{"en", "es"}, {"es", "en"}}) {
    std::unique_ptr<testing_mergeddict::LoadedDictionary> dict =
        testing_mergeddict::LoadedDictionary::Load(src, trg, files);
    if (dict == nullptr) continue;
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    CHECK(stream != nullptr);
    md::DumpDictionary(stream, dict->state(),
                       md::kDumpSummary | md::kDumpHeaders | md::kDumpDetails | md::kDumpHex);
    std::fclose(stream);
    CHECK_GT(length, 0u);
    std::free(buffer);
  }
  return 0;
}
