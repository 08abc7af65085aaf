/*
 * Serves "fd:<n>" URIs by working on descriptors the host already holds. GetFd turns the URI's
 * opaque part into an int. Streams and random reads go through DupFd, whose ScopedFd closes the
 * duplicate on any failure until ownership is released to the FILE or file object that takes it.
 * Statistics, size and memory maps use the host's descriptor directly with fstat and mmap, so none
 * of these paths closes it.
 */
#include "podvault/file/backends/file_descriptor_backend.h"

#include <errno.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "podvault/file/backends/posix/error.h"
#include "podvault/file/backends/posix_backend.h"
#include "podvault/file/backends/posix_streams.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {
namespace {

using search_common::vorpex_uri::Uri;

// Owns one duplicate descriptor and closes it unless released.
class ScopedFd {
 public:
  // A negative descriptor is logged but kept as given.
  explicit ScopedFd(int fd) : fd_(fd) {
    if (fd < 0) LOG(ERROR) << "ScopedFd ctor with invalid descriptor: " << fd;
  }
  // The source is marked released so that only one of the two objects closes the descriptor; this
  // is what lets a ScopedFd travel inside a StatusOr.
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = kReleased; }
  ScopedFd& operator=(ScopedFd&&) = delete;
  ~ScopedFd() {
    if (fd_ != kReleased) close(fd_);
  }

  int get() const {
    if (fd_ == kReleased) LOG(ERROR) << "get after release()";
    return fd_;
  }
  // Hands the descriptor to the caller, who must close it from then on; the destructor no longer
  // will.
  int release() {
    if (fd_ == kReleased) LOG(ERROR) << "repeated release()";
    const int fd = fd_;
    fd_ = kReleased;
    return fd;
  }

 private:
  // A marker distinct from every valid descriptor, since valid descriptors are never negative.
  static constexpr int kReleased = -2;
  int fd_;
};

absl::StatusOr<int> GetFd(const Uri& uri) {
  if (uri.scheme() != "fd") return absl::InvalidArgumentError("Expected fd URI");
  int fd;
  // SimpleAtoi fails on empty text, non-digits and values outside int, giving "Bad fd URI". A
  // negative number such as -1 is accepted here and fails later in dup or fstat.
  if (!absl::SimpleAtoi(uri.opaque_part(), &fd)) return absl::InvalidArgumentError("Bad fd URI");
  return fd;
}

absl::StatusOr<ScopedFd> DupFd(const Uri& uri) {
  ASSIGN_OR_RETURN(const int fd, GetFd(uri));
  // The duplicate shares the file position and flags with the host's descriptor, but closing it
  // leaves the host's descriptor open.
  const int duplicate = dup(fd);
  if (duplicate < 0) return IOError("Failed to dup", errno);
  return ScopedFd(duplicate);
}

// A C stream that owns a duplicate of the host's descriptor.
absl::StatusOr<FILE*> GetFile(const Uri& uri, const char* mode) {
  ASSIGN_OR_RETURN(ScopedFd duplicate, DupFd(uri));
  // If fdopen fails, `duplicate` still owns the descriptor and closes it on return. After success
  // the FILE owns it, so ownership is released.
  FILE* file = fdopen(duplicate.get(), mode);
  if (file == nullptr) return IOError("Failed to fdopen", errno);
  duplicate.release();
  return file;
}

// Uses the host's descriptor without duplicating it; fstat neither moves nor closes it.
absl::StatusOr<struct stat> FstatHostFd(const Uri& uri) {
  ASSIGN_OR_RETURN(const int fd, GetFd(uri));
  struct stat st;
  if (fstat(fd, &st) != 0) return IOError("Failed to fstat", errno);
  return st;
}

}  // namespace

absl::StatusOr<std::unique_ptr<InputStream>> FileDescriptorBackend::OpenForRead(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(FILE* const file, GetFile(uri, "r"));
  return std::make_unique<PosixInputStream>(uri, file);
}

absl::StatusOr<std::unique_ptr<RandomAccessFile>> FileDescriptorBackend::OpenForRandomRead(
    const Uri& uri) const {
  // The duplicate is taken before the size is read. If Stat fails, ScopedFd closes the duplicate;
  // on success the random-access file receives it.
  ASSIGN_OR_RETURN(ScopedFd duplicate, DupFd(uri));
  ASSIGN_OR_RETURN(const uint64_t size, GetFileSize(uri));
  return std::make_unique<PosixRandomAccessFile>(uri, duplicate.release(), size);
}

absl::StatusOr<std::unique_ptr<OutputStream>> FileDescriptorBackend::OpenForWrite(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(FILE* const file, GetFile(uri, "w"));
  return std::make_unique<PosixOutputStream>(uri, file);
}

absl::StatusOr<std::unique_ptr<OutputStream>> FileDescriptorBackend::OpenForAppend(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(FILE* const file, GetFile(uri, "a"));
  return std::make_unique<PosixOutputStream>(uri, file);
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>>
FileDescriptorBackend::OpenForReadOnlyMemoryMap(const Uri& uri) const {
  // Maps the host's descriptor directly: a mapping stays valid after its descriptor is closed, so
  // no duplicate is needed.
  ASSIGN_OR_RETURN(const int fd, GetFd(uri));
  struct stat st;
  if (fstat(fd, &st) != 0) return IOError("Failed to fstat", errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Covers the whole file from offset 0, read-only and private, whatever the descriptor's
  // position.
  void* start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (start == MAP_FAILED) return IOError("Failed to mmap", errno);
  // No descriptor is passed, so the region has none to report or close.
  return std::make_unique<PosixReadOnlyMemoryRegion>(start, size, absl::nullopt);
}

absl::StatusOr<FileStatistics> FileDescriptorBackend::Stat(const Uri& uri) const {
  ASSIGN_OR_RETURN(const struct stat st, FstatHostFd(uri));
  return FileStatisticsFromStat(st);
}

// Goes through Stat, so the size is st_size from fstat of the host's descriptor.
absl::StatusOr<uint64_t> FileDescriptorBackend::GetFileSize(const Uri& uri) const {
  ASSIGN_OR_RETURN(const FileStatistics statistics, Stat(uri));
  return statistics.size;
}

}  // namespace backends
}  // namespace podvault
