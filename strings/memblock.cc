#include "strings/memblock.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace NUVIOx_strings {
namespace {

// Bytes of bookkeeping that every block accounts for beyond its region.
constexpr size_t kBlockOverhead = 48;
// A shrinking ENOMEM retry gives up after this many retries or below this many pages.
constexpr int kMaxLockRetries = 8;
constexpr int64_t kMinRetryPages = 10;

int64_t RoundUpToPages(int64_t bytes, int64_t page) { return (bytes + page - 1) / page * page; }

}  // namespace

void MemBlock::SetRegion(char* data, size_t length) {
  data_ = orig_data_ = data;
  length_ = orig_length_ = length;
}

void MemBlock::DiscardPrefix(size_t n) {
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
  int64_t chunk = RoundUpToPages(static_cast<int64_t>(chunk_bytes), page);
  const int64_t whole = static_cast<int64_t>(orig_length_);
  const int64_t limit = (max_bytes != -1 && max_bytes < whole) ? max_bytes : whole;
  int retries = 0;
  while (static_cast<int64_t>(locked_) + page <= limit) {
    const int64_t left = limit - static_cast<int64_t>(locked_);
    const int64_t len = (chunk != 0 && chunk < left) ? chunk : left;
    const int r = mlock(orig_data_ + locked_, static_cast<size_t>(len));
    const int error = errno;
    VLOG(1) << "mlock: " << len << ": " << r;
    if (r == 0) {
      locked_ += static_cast<size_t>(len);
      continue;
    }
    if (!retry_on_no_memory || error != ENOMEM) {
      VLOG(1) << "mlock error: " << strerror(error);
      MUnlock();
      return false;
    }
    if (retries > kMaxLockRetries || len < kMinRetryPages * page) return locked_ > 0;
    ++retries;
    chunk = RoundUpToPages(len / 10 * 9, page);
    VLOG(3) << "Reducing mlock amount to " << chunk;
  }
  VLOG(3) << "Mlocked " << locked_;
  return true;
}

void MemBlock::MUnlock() {
  if (locked_ == 0) return;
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

NewedMemBlock::NewedMemBlock(size_t size) { SetRegion(new char[size], size); }

NewedMemBlock::NewedMemBlock(char* buffer, size_t size) { SetRegion(buffer, size); }

NewedMemBlock::~NewedMemBlock() {
  MUnlock();
  delete[] orig_data();
}

NoCleanupMemBlock::NoCleanupMemBlock(char* data, size_t length) { SetRegion(data, length); }

StringDataMemBlock::StringDataMemBlock(std::unique_ptr<std::string> data)
    : data_(std::move(data)) {
  SetRegion(data_->data(), data_->size());
}

StringDataMemBlock::~StringDataMemBlock() { MUnlock(); }

}  // namespace NUVIOx_strings
