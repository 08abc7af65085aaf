/*
 * Reads, queries and writes a blacklist made of four existence filters keyed by the
 * Fingerprint2011 of a word. LoadFromMemoryChunk checks an 8-byte-aligned magic and version, then
 * loads the gate, first-level, second-level and extra filters in that order and hands them to
 * InitializeWithFilters. Persist writes the same fields in the same order, and
 * GetSerializedSizeInBytes predicts the length of that output.
 */
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every field of the image, on read and on write, starts at a multiple of 8; changing this changes
// the image format.
constexpr size_t kAlignment = 8;

}  // namespace

// The filters are non-null from construction on, so GetSensitiveFlag, Persist and
// GetSerializedSizeInBytes dereference them without checks.
BloomFilterBlacklist::BloomFilterBlacklist()
    : gate_filter_(std::make_unique<ExistenceFilter>()),
      first_level_filter_(std::make_unique<ExistenceFilter>()),
      second_level_filter_(std::make_unique<ExistenceFilter>()),
      extra_filter_(std::make_unique<ExistenceFilter>()) {}

BloomFilterBlacklist::~BloomFilterBlacklist() = default;

absl::StatusOr<size_t> BloomFilterBlacklist::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                 const std::string& /*options*/) {
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  uint32_t magic = 0;
  // The 4-byte magic is read and the offset moves on to the next multiple of 8, so it is 8
  // afterwards; a chunk shorter than that fails the read.
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, kAlignment, &offset, &magic) ||
      magic != kMagicNumber) {
    return absl::InvalidArgumentError(
        "Failed to read and verify magic number from given memory chunk.");
  }
  // Starting at -1 makes an image that ends before the version report "Unsupported file version:
  // -1."; after this read the offset is 16.
  int32_t version = -1;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, kAlignment, &offset, &version) ||
      version != static_cast<int32_t>(kFileVersion)) {
    return absl::InvalidArgumentError(absl::StrFormat("Unsupported file version: %d.", version));
  }
  // Filters are loaded into locals and installed only after all four load, so a refused image
  // leaves the current filters in place.
  std::unique_ptr<ExistenceFilter> filters[4];
  for (std::unique_ptr<ExistenceFilter>& filter : filters) {
    filter = std::make_unique<ExistenceFilter>();
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset, filter.get()) ==
        0) {
      return absl::InvalidArgumentError("Failed to load bloom filter.");
    }
  }
  InitializeWithFilters(std::move(filters[0]), std::move(filters[1]), std::move(filters[2]),
                        std::move(filters[3]));
  // The offset after the fourth filter is the number of bytes the blacklist used; any bytes after
  // it are left to the caller.
  return offset;
}

int BloomFilterBlacklist::GetSensitiveFlag(absl::string_view word) const {
  const uint64_t fingerprint = Fingerprint2011(word.data(), word.size());
  // The gate is asked first, so a word it lacks gets 0 whatever the other filters hold.
  if (!gate_filter_->Exists(fingerprint)) return 0;
  int flags = 0;
  // Second level is tested before first level, so a word in both gets 2, not 3; a word in the
  // gate, both levels and extra yields 2 | 4 = 6.
  if (second_level_filter_->Exists(fingerprint)) {
    flags = 2;
  } else if (first_level_filter_->Exists(fingerprint)) {
    flags = 1;
  }
  if (extra_filter_->Exists(fingerprint)) flags |= 4;
  return flags;
}

void BloomFilterBlacklist::InitializeWithFilters(std::unique_ptr<ExistenceFilter> gate,
                                                 std::unique_ptr<ExistenceFilter> first_level,
                                                 std::unique_ptr<ExistenceFilter> second_level,
                                                 std::unique_ptr<ExistenceFilter> extra) {
  // A null filter aborts the process instead of returning an error.
  CHECK(gate != nullptr && first_level != nullptr && second_level != nullptr && extra != nullptr);
  gate_filter_ = std::move(gate);
  first_level_filter_ = std::move(first_level);
  second_level_filter_ = std::move(second_level);
  extra_filter_ = std::move(extra);
}

bool BloomFilterBlacklist::Persist(StoragePersisterInterface* persister) const {
  const uint32_t magic = kMagicNumber;
  const uint32_t version = kFileVersion;
  // The && chain stops at the first failed write; fields go out in the order LoadFromMemoryChunk
  // reads them, so the image reloads.
  return buffer_utils::PersistAligned(&magic, sizeof(magic), kAlignment, persister) &&
         buffer_utils::PersistAligned(&version, sizeof(version), kAlignment, persister) &&
         storage_utils::PersistModelAligned(*gate_filter_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*first_level_filter_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*second_level_filter_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*extra_filter_, kAlignment, persister);
}

// 16 counts the magic and the version, each 4 bytes padded to 8; four filters of 40 bytes each
// would give 16 + 160 = 176.
size_t BloomFilterBlacklist::GetSerializedSizeInBytes() const {
  // Filter images are multiples of 8 already, so the padding after each is empty.
  return 16 + gate_filter_->GetSerializedSizeInBytes() +
         first_level_filter_->GetSerializedSizeInBytes() +
         second_level_filter_->GetSerializedSizeInBytes() +
         extra_filter_->GetSerializedSizeInBytes();
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kBloomFilterBlacklistRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDataModel<BloomFilterBlacklist>(
            "BloomFilterBlacklist", "PostprocesseTable",
            "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
