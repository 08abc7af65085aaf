/*
 * A Bloom-style filter whose probe positions come from one 64-bit key, rotated a byte at a time
 * and reduced modulo the bit count. Initialize and InitializeWithOptimalParameters give the filter
 * its own bit array, while Load points bits_ at a window of the given chunk instead of copying it.
 * Persist writes the hash count, the bit count and the bit array as three 8-aligned pieces, which
 * Load reads back in that order. A hash count of zero or less turns the filter off: Insert sets
 * nothing and Exists reports every key.
 */
#include "i18n/input/engine/lib/internal/existence_filter.h"

#include <cmath>
#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace {

constexpr size_t kAlignment = 8;
// Rotating a 64-bit key right by 8 bits eight times gives the key back, so probes after the
// eighth repeat earlier positions: capping the loop there changes no answer and bounds the work
// a filter with a huge stored num_hashes can cause.
constexpr int kDistinctProbes = 8;

uint64_t RotateRightByOneByte(uint64_t key) { return (key >> 8) | (key << 56); }

bool IsPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// 255 = 3 * 5 * 17, so this tests for any common factor with 255.
bool SharesFactorWith255(size_t n) { return n % 3 == 0 || n % 5 == 0 || n % 17 == 0; }

int ProbeCount(int num_hashes) {
  return num_hashes < kDistinctProbes ? num_hashes : kDistinctProbes;
}

}  // namespace

void ExistenceFilter::Initialize(int num_hashes, size_t num_bytes) {
  // A filter that probes needs at least one bit, because probing takes the key modulo num_bits_.
  CHECK(num_hashes <= 0 || num_bytes > 0) << "A filter with hashes needs bits";
  num_hashes_ = num_hashes;
  // The multiplication is done in 64 bits.
  num_bits_ = uint64_t{8} * num_bytes;
  bits_.Free();
  if (num_bytes > 0) {
    CHECK(bits_.Resize(num_bytes)) << "Cannot allocate " << num_bytes << " filter bytes";
  }
  initialized_ = true;
}

void ExistenceFilter::InitializeWithOptimalParameters(int num_entries, double false_positive_rate) {
  // An empty key set still gets a working filter of one byte and one hash.
  if (num_entries == 0) {
    Initialize(1, 1);
    return;
  }
  int best_hashes = 1;
  double best_bits = 0;
  // For k from 1 to 7, the bit count needed is -k * n / ln(1 - p^(1/k)); the loop keeps the k that
  // needs the fewest bits.
  for (int k = 1; k <= 7; ++k) {
    const double bits = num_entries * static_cast<double>(-k) /
                        std::log(1 - std::pow(false_positive_rate, 1.0 / k));
    if (k == 1 || bits < best_bits) {
      best_bits = bits;
      best_hashes = k;
    }
  }
  size_t bytes = static_cast<size_t>(std::ceil(best_bits / 8));
  // For example, 300 bytes share the factors 3 and 5, so the size is rounded up to the next
  // multiple of 255, 510, plus 1, giving 511.
  if (SharesFactorWith255(bytes)) bytes = (bytes + 254) / 255 * 255 + 1;
  // For example, 64 moves in steps of 4, past 68 (a multiple of 17) and 72 (a multiple of 3), to
  // 76.
  if (IsPowerOfTwo(bytes)) {
    bytes += 4;
    while (IsPowerOfTwo(bytes) || SharesFactorWith255(bytes)) bytes += 4;
  }
  Initialize(best_hashes, bytes);
}

void ExistenceFilter::Insert(uint64_t key) {
  if (num_hashes_ <= 0) return;
  char* data = bits_.GetBasePointer();
  CHECK(data != nullptr) << "Cannot make the filter's bits writable";
  for (int i = 0; i < ProbeCount(num_hashes_); ++i) {
    // Initialize and Load both keep num_bits_ within the array, so bit / 8 stays in bounds.
    const uint64_t bit = key % num_bits_;
    data[bit / 8] = static_cast<char>(data[bit / 8] | (1 << (bit % 8)));
    key = RotateRightByOneByte(key);
  }
}

bool ExistenceFilter::Exists(uint64_t key) const {
  // A disabled filter never rejects a key.
  if (num_hashes_ <= 0) return true;
  const char* data = bits_.GetConstBasePointer();
  for (int i = 0; i < ProbeCount(num_hashes_); ++i) {
    const uint64_t bit = key % num_bits_;
    if ((data[bit / 8] & (1 << (bit % 8))) == 0) return false;
    key = RotateRightByOneByte(key);
  }
  return true;
}

size_t ExistenceFilter::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  uint64_t hashes_field = 0;
  // Persist writes an int32 followed by 4 zero bytes. Reading the whole 8-byte slot and keeping
  // the low 32 bits recovers it.
  if (!buffer_utils::ReadFromPtrAligned(base, size, 8, kAlignment, &offset, &hashes_field)) {
    LOG(ERROR) << "Failed to read num_hashes";
    return 0;
  }
  uint64_t num_bits = 0;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 8, kAlignment, &offset, &num_bits)) {
    LOG(ERROR) << "Failed to read bit vector length";
    return 0;
  }
  MemoryChunk bits;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset, &bits)) {
    LOG(ERROR) << "Failed to load bit vector chunk";
    return 0;
  }
  int32_t num_hashes;
  const uint32_t low_bits = static_cast<uint32_t>(hashes_field);
  // memcpy reinterprets the bits as signed, so a stored negative count comes back negative and
  // leaves the filter disabled.
  std::memcpy(&num_hashes, &low_bits, sizeof(num_hashes));
  // Probing takes positions modulo num_bits inside the bit array: both must hold for any image.
  if (num_hashes > 0 && (num_bits == 0 || num_bits > uint64_t{8} * bits.GetSize())) {
    LOG(ERROR) << "Bit vector of " << bits.GetSize() << " bytes cannot hold " << num_bits
               << " bits";
    return 0;
  }
  // Members change only after every check has passed, so a failed Load leaves the filter as it
  // was.
  num_hashes_ = num_hashes;
  num_bits_ = num_bits;
  bits_ = bits;
  initialized_ = true;
  // Returns the number of bytes consumed; 0 means failure.
  return offset;
}

bool ExistenceFilter::Persist(StoragePersisterInterface* persister) const {
  // Narrowed to the 4-byte field that Load reads back.
  const int32_t num_hashes = num_hashes_;
  return buffer_utils::PersistAligned(&num_hashes, sizeof(num_hashes), kAlignment, persister) &&
         buffer_utils::PersistAligned(&num_bits_, sizeof(num_bits_), kAlignment, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(bits_, kAlignment,
                                                                       persister);
}

size_t ExistenceFilter::GetSerializedSizeInBytes() const {
  // 24 = 8 for the hash count and its padding, 8 for the bit count and 8 for the length header,
  // all at alignment 8.
  return 24 + bits_.GetSize() + buffer_utils::PaddingSize(bits_.GetSize(), kAlignment);
}

}  // namespace engine
}  // namespace i18n_input
