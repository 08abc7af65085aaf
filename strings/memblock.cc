/*
 * Memory blocks of several origins behind MemBlock. Each subclass sets its region once through
 * SetRegion; DiscardPrefix and DiscardSuffix narrow the visible bytes, while the orig_ values keep
 * the whole region for freeing, locking and stats. MLockGeneral locks from the region start in
 * page-rounded chunks and MUnlock undoes it; the owning subclasses shown here call MUnlock before
 * freeing. MMappedMemBlock adds its length to a mutex-guarded global and, when destroyed, advises
 * its pages away and then unmaps them, in chunks set by two flags. CordFromMemBlock passes a
 * block's ownership to a Cord.
 */
#include "strings/memblock.h"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "absl/base/const_init.h"
#include "absl/base/thread_annotations.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"

// 0 advises the whole region in one madvise call.
ABSL_FLAG(uint64_t, mmappedmemblock_madvdontneed_pages_per_call, 0,
          "Pages per madvise call when a mapped memory block is released (0: all at once).");
ABSL_FLAG(uint64_t, mmappedmemblock_munmap_pages_per_call, 0,
          "Pages per munmap call when releasing a mapped memory block after failed advice "
          "(0: all at once).");

namespace NUVIOx_strings {
namespace {

// Bytes of bookkeeping that every block accounts for beyond its region.
constexpr size_t kBlockOverhead = 48;
// A shrinking ENOMEM retry gives up after this many retries or below this many pages.
constexpr int kMaxLockRetries = 8;
constexpr int64_t kMinRetryPages = 10;

// With 4096-byte pages, 5000 bytes round to 8192; 0 stays 0.
int64_t RoundUpToPages(int64_t bytes, int64_t page) { return (bytes + page - 1) / page * page; }

size_t SystemPageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Constant-initialized, so it is usable before any dynamic initialization runs.
ABSL_CONST_INIT absl::Mutex mapped_bytes_mutex(absl::kConstInit);
size_t mapped_bytes ABSL_GUARDED_BY(mapped_bytes_mutex) = 0;

// A block whose bytes follow it in the same allocation, for sizes whose header and bytes fit
// below the next multiple of 1024 bytes.
class SwissMemblock final : public MemBlock {
 public:
  static std::unique_ptr<MemBlock> Create(size_t size) {
    // (size + 63) & ~15 is the 48-byte header plus size, rounded up to 16: size 100 gives 160,
    // never less than 64.
    const size_t allocation = std::max<size_t>(64, (size + 63) & ~size_t{15});
    void* memory = ::operator new(allocation);
    // Placement new builds the header at the front of raw memory; the class's operator delete
    // releases it with the matching ::operator delete.
    return std::unique_ptr<MemBlock>(new (memory) SwissMemblock(size));
  }
  ~SwissMemblock() override { MUnlock(); }

  // The bytes go with the object's own allocation.
  static void operator delete(void* memory) { ::operator delete(memory); }

  std::pair<int32_t, size_t> GetStats() const override {
    // Counts at least 8 data bytes plus the header.
    return {-1, std::max<size_t>(orig_length(), 8) + kBlockOverhead};
  }

 private:
  // this + 1 is the first byte past the 48-byte header, where the data begins.
  explicit SwissMemblock(size_t size) { SetRegion(reinterpret_cast<char*>(this + 1), size); }
};

static_assert(sizeof(SwissMemblock) == kBlockOverhead,
              "the single-allocation sizes assume a 48-byte header");

// Advises [start, start + size) as not needed; true on success. `error_text` names the call in
// the log line of a failure; null logs nothing.
bool AdviseDontNeed(char* start, size_t size, const char* error_text) {
  if (madvise(start, size, MADV_DONTNEED) == 0) return true;
  // errno is saved before logging and restored afterwards, since the caller reads it.
  const int error = errno;
  if (error_text != nullptr) LOG(ERROR) << error_text << ": " << strerror(error);
  errno = error;
  return false;
}

// The page size of the mapping at [start, start + size), found by probing `probe` on the second
// piece of each candidate size, from the system page size up, while the region holds two pieces.
// The probe that succeeds has done its work on that second piece. Returns 0 when no probe
// succeeded.
template <typename Probe>
size_t ProbeMappingPageSize(char* start, size_t size, Probe probe) {
  // For size 16384 and page 4096, [4096, 8192) is probed first, then [8192, 16384); page 16384
  // stops the loop because 16384 < 32768.
  for (size_t page = SystemPageSize(); size >= 2 * page; page *= 2) {
    if (probe(start + page, page)) return page;
  }
  return 0;
}

// Advises the whole region as not needed, in chunks of `pages_per_call` pages when that is not 0.
// Returns whether every call succeeded.
bool ReleasePages(char* start, size_t size, uint64_t pages_per_call) {
  bool advised = true;
  char* rest = start;
  size_t rest_size = size;
  if (pages_per_call > 0) {
    const size_t page = ProbeMappingPageSize(start, size, [](char* piece, size_t length) {
      return madvise(piece, length, MADV_DONTNEED) == 0;
    });
    if (page != 0) {
      // The second piece was already handled by the probe, so the first is advised here and the
      // rest starts two pieces in.
      advised &= AdviseDontNeed(start, page, "madvise(MADV_DONT_NEED)");
      rest = start + 2 * page;
      rest_size = size - 2 * page;
      const size_t chunk = static_cast<size_t>(pages_per_call) * page;
      // Whole chunks go while more than one chunk is left, with a yield between calls; the
      // remainder goes in the final call.
      while (rest_size > chunk) {
        advised &= AdviseDontNeed(rest, chunk, "madvise()");
        rest += chunk;
        rest_size -= chunk;
        if (sched_yield() != 0) LOG(ERROR) << "sched_yield(): " << strerror(errno);
      }
    }
  }
  // EINVAL is not logged but still counts as a failure.
  if (rest_size > 0 && !AdviseDontNeed(rest, rest_size, nullptr)) {
    if (errno != EINVAL) LOG(ERROR) << "madvise(MADV_DONTNEED): " << strerror(errno);
    advised = false;
  }
  return advised;
}

// Unmaps the whole region, in chunks of `pages_per_call` pages when that is not 0.
void Unmap(char* start, size_t size, uint64_t pages_per_call) {
  if (pages_per_call == 0) {
    CHECK(munmap(start, size) == 0) << strerror(errno);
    return;
  }
  const size_t page = ProbeMappingPageSize(start, size, [](char* piece, size_t length) {
    if (munmap(piece, length) == 0) return true;
    // EINVAL just rejects this piece size; any other munmap error is fatal.
    CHECK(errno == EINVAL) << strerror(errno);
    return false;
  });
  if (page != 0) {
    // The probe already unmapped the second piece, so only the first is unmapped here.
    CHECK(munmap(start, page) == 0) << strerror(errno);
    start += 2 * page;
    size -= 2 * page;
    const size_t chunk = static_cast<size_t>(pages_per_call) * page;
    while (size > chunk) {
      CHECK(munmap(start, chunk) == 0) << strerror(errno);
      start += chunk;
      size -= chunk;
    }
  }
  if (size > 0) CHECK(munmap(start, size) == 0) << strerror(errno);
}

}  // namespace

std::unique_ptr<MemBlock> MemBlock::New(size_t size) {
  // Size 0 gets a block with no bytes and nothing to free.
  if (size == 0) return std::make_unique<NoCleanupMemBlock>(nullptr, 0);
  // Uses the single allocation when header and bytes fit below the next multiple of 1024: size 100
  // gives 99 < 976; size 1000 gives 999 and goes to NewedMemBlock; size 1025 gives 0 and is single
  // again.
  if ((size - 1) % 1024 < 1024 - kBlockOverhead) return SwissMemblock::Create(size);
  return std::make_unique<NewedMemBlock>(size);
}

void MemBlock::SetRegion(char* data, size_t length) {
  // The orig_ values keep the whole region once discards have narrowed data_ and length_.
  data_ = orig_data_ = data;
  length_ = orig_length_ = length;
}

void MemBlock::DiscardPrefix(size_t n) {
  // Discarding more than remains is fatal.
  CHECK(n <= length());
  data_ += n;
  length_ -= n;
}

void MemBlock::DiscardSuffix(size_t n) {
  CHECK(n <= length());
  length_ -= n;
}

bool MemBlock::MLockGeneral(bool retry_on_no_memory, size_t chunk_bytes, int64_t max_bytes) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  // A chunk_bytes of 0 stays 0, meaning one request for everything left.
  int64_t chunk = RoundUpToPages(static_cast<int64_t>(chunk_bytes), page);
  const int64_t whole = static_cast<int64_t>(orig_length_);
  // max_bytes of -1 locks the whole region; the limit never exceeds orig_length_.
  const int64_t limit = (max_bytes != -1 && max_bytes < whole) ? max_bytes : whole;
  int retries = 0;
  // Stops once less than a page is left: a 10000-byte region with 4096-byte chunks locks 8192
  // bytes, and 8192 + 4096 exceeds 10000.
  while (static_cast<int64_t>(locked_) + page <= limit) {
    const int64_t left = limit - static_cast<int64_t>(locked_);
    const int64_t len = (chunk != 0 && chunk < left) ? chunk : left;
    // Locking resumes at orig_data_ + locked_, so discarded prefixes are covered too.
    const int r = mlock(orig_data_ + locked_, static_cast<size_t>(len));
    const int error = errno;
    VLOG(1) << "mlock: " << len << ": " << r;
    if (r == 0) {
      locked_ += static_cast<size_t>(len);
      continue;
    }
    // An error other than ENOMEM, or ENOMEM with retries off, unlocks everything and fails.
    if (!retry_on_no_memory || error != ENOMEM) {
      VLOG(1) << "mlock error: " << strerror(error);
      MUnlock();
      return false;
    }
    // After too many shrinks, or when a request under ten pages fails, a partial lock still counts
    // as success.
    if (retries > kMaxLockRetries || len < kMinRetryPages * page) return locked_ > 0;
    ++retries;
    // The next request is nine tenths of the failed one, page-rounded: 40 pages become 36.
    chunk = RoundUpToPages(len / 10 * 9, page);
    VLOG(3) << "Reducing mlock amount to " << chunk;
  }
  VLOG(3) << "Mlocked " << locked_;
  return true;
}

void MemBlock::MUnlock() {
  if (locked_ == 0) return;
  // One call unlocks the whole locked prefix; a failure is fatal.
  const int r = munlock(orig_data_, locked_);
  const int error = errno;
  VLOG(1) << "munlock: " << locked_ << ": " << r;
  CHECK(r == 0) << " Could not unlock memory " << static_cast<const void*>(orig_data_) << " "
                << locked_ << " " << strerror(error);
  VLOG(3) << "Unlocked memory at " << static_cast<const void*>(orig_data_) << " " << locked_;
  locked_ = 0;
}

std::pair<int32_t, size_t> MemBlock::GetStats() const {
  return {-1, orig_length_ + kBlockOverhead};
}

MallocedMemBlock::MallocedMemBlock(size_t size) {
  SetRegion(static_cast<char*>(std::malloc(size)), size);
}

MallocedMemBlock::MallocedMemBlock(char* buffer, size_t size) { SetRegion(buffer, size); }

MallocedMemBlock::~MallocedMemBlock() {
  MUnlock();
  // Freed with free, so a buffer given to the two-argument constructor must come from malloc and
  // becomes the block's.
  std::free(orig_data());
}

NewedMemBlock::NewedMemBlock(size_t size) { SetRegion(new char[size], size); }

NewedMemBlock::NewedMemBlock(char* buffer, size_t size) { SetRegion(buffer, size); }

NewedMemBlock::~NewedMemBlock() {
  MUnlock();
  // Freed with delete[], so a given buffer must come from new[].
  delete[] orig_data();
}

NoCleanupMemBlock::NoCleanupMemBlock(char* data, size_t length) { SetRegion(data, length); }

StringDataMemBlock::StringDataMemBlock(std::unique_ptr<std::string> data) : data_(std::move(data)) {
  // The region points into the owned string, which lives as long as the block.
  SetRegion(data_->data(), data_->size());
}

StringDataMemBlock::~StringDataMemBlock() { MUnlock(); }

MMappedMemBlock::MMappedMemBlock(void* address, size_t length) {
  SetRegion(static_cast<char*>(address), length);
  VLOG(3) << "Created MMappedMemBlock: address=" << address << ", length=" << length;
  absl::MutexLock lock(&mapped_bytes_mutex);
  mapped_bytes += length;
}

MMappedMemBlock::~MMappedMemBlock() {
  char* const start = orig_data();
  const size_t size = orig_length();
  // Pages are advised first; if every advise succeeded the region is unmapped in one call,
  // otherwise in chunks set by the unmap flag.
  const bool advised =
      ReleasePages(start, size, absl::GetFlag(FLAGS_mmappedmemblock_madvdontneed_pages_per_call));
  const uint64_t unmap_pages = absl::GetFlag(FLAGS_mmappedmemblock_munmap_pages_per_call);
  Unmap(start, size, advised ? 0 : unmap_pages);
  absl::MutexLock lock(&mapped_bytes_mutex);
  mapped_bytes -= size;
}

size_t MMappedMemBlock::TotalMappedBytes() {
  absl::MutexLock lock(&mapped_bytes_mutex);
  return mapped_bytes;
}

AlignedMemBlock::AlignedMemBlock(size_t size, size_t alignment) {
  // Alignment must be a nonzero power of two: 0 or 6 is fatal.
  CHECK(alignment != 0 && 0u == (alignment & (alignment - 1)))
      << " alignment (" << alignment << ") is not a power of 2.";
  // Size 0 returns before any allocation or later check.
  if (size == 0) return;
  void* memory = nullptr;
  // posix_memalign requires a power-of-two multiple of sizeof(void*); smaller alignments use plain
  // malloc.
  if (alignment > 7) {
    if (posix_memalign(&memory, alignment, size) != 0) memory = nullptr;
  } else {
    memory = std::malloc(size);
  }
  SetRegion(static_cast<char*>(memory), size);
  CHECK(orig_data() != nullptr) << "out of memory";
  // Confirms the returned pointer meets the alignment.
  CHECK(0u == (reinterpret_cast<uintptr_t>(data()) & (alignment - 1)));
}

AlignedMemBlock::~AlignedMemBlock() {
  MUnlock();
  std::free(orig_data());
}

absl::Cord CordFromMemBlock(std::unique_ptr<const MemBlock> block) {
  // A null or empty block yields an empty Cord, and unique_ptr frees the block.
  if (block == nullptr || block->length() == 0) return absl::Cord();
  const MemBlock* owned = block.release();
  // The Cord deletes the block once it no longer references these bytes.
  return absl::MakeCordFromExternal(absl::string_view(owned->data(), owned->length()),
                                    [owned] { delete owned; });
}

void NoopReleaser(void*) {}

void DeleteMemBlock(void* block) { delete static_cast<MemBlock*>(block); }

void DeleteString(void* text) { delete static_cast<std::string*>(text); }

void DeleteCharArray(void* array) { delete[] static_cast<char*>(array); }

}  // namespace NUVIOx_strings
