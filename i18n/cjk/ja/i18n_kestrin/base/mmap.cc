/*
 * Maps a whole file with open, fstat and mmap, logging one warning and returning false at the
 * first step that fails. A ScopedDescriptor closes the descriptor on every return, because the
 * mapping does not need it once made.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/mmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "absl/log/log.h"

namespace i18n_kestrin {
namespace {

// Closes a descriptor when it goes out of scope.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  ~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Mmap::~Mmap() { Close(); }

bool Mmap::Open(absl::string_view filename, absl::string_view mode) {
  // The old mapping is dropped first, so a failed Open leaves nothing mapped.
  Close();
  int open_flags = 0;
  int protection = 0;
  if (mode == "r") {
    open_flags = O_RDONLY;
    protection = PROT_READ;
  } else if (mode == "r+") {
    open_flags = O_RDWR;
    protection = PROT_READ | PROT_WRITE;
  } else {
    LOG(WARNING) << "unknown open mode: " << mode;
    return false;
  }
  // The view need not be NUL-terminated; the system needs a C string.
  const std::string name(filename);
  ScopedDescriptor fd(::open(name.c_str(), open_flags | O_CLOEXEC));
  if (fd.get() < 0) {
    LOG(WARNING) << "open failed: " << name;
    return false;
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) {
    LOG(WARNING) << "failed to get file size: " << name;
    return false;
  }
  const size_t size = static_cast<size_t>(status.st_size);
  // MAP_SHARED sends writes made through an "r+" mapping to the file. A zero size, as for an empty
  // file, makes mmap fail.
  void* address = ::mmap(nullptr, size, protection, MAP_SHARED, fd.get(), 0);
  if (address == MAP_FAILED) {
    LOG(WARNING) << "mmap() failed: " << name;
    return false;
  }
  mapped_ = static_cast<char*>(address);
  mapped_size_ = size;
  return true;
}

void Mmap::Close() {
  // The fields are reset so that mapped() and mapped_size() report null and 0 afterwards.
  if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
}

}  // namespace i18n_kestrin
