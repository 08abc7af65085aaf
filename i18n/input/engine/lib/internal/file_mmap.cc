/*
 * Maps files with POSIX mmap, for a whole named file or for a byte range of a caller's descriptor.
 * The factory checks its arguments and can create a missing file filled with zeros; it then builds
 * a map object whose Initialize opens, sizes and maps. Every mapping goes through
 * CreateMMapWithFileDescriptor, which turns the access attribute into protection and sharing
 * flags. Each Initialize calls Reset first, so initializing again releases the earlier mapping.
 * Status is reported only through SetStatus, which ignores a null pointer.
 */
#include "i18n/input/engine/lib/internal/file_mmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace i18n_input {
namespace engine {

// mmap offsets must be multiples of this; read once, during static initialization.
const int kPageSize = static_cast<int>(sysconf(_SC_PAGESIZE));

namespace {

void SetStatus(FileMMapFactory::Status* status, FileMMapFactory::Status value) {
  if (status != nullptr) *status = value;
}

// Creates `file_name` as `size` zero bytes. A file this call created but could not size is
// removed again, so that a later call does not find an empty file.
bool CreateZeroFile(const std::string& file_name, size_t size) {
  // O_EXCL makes the open fail rather than reuse a file that appeared after the caller's stat, so
  // an existing file is never truncated.
  const int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char zero = 0;
  // Seeking to size - 1 and writing one zero byte gives a file of exactly size bytes, with the
  // earlier bytes reading as zero; for 4096 it seeks to 4095. The caller guarantees size > 0, and
  // the off_t check keeps the seek target representable.
  bool sized = size - 1 <= static_cast<size_t>(std::numeric_limits<off_t>::max()) &&
               lseek(fd, static_cast<off_t>(size - 1), SEEK_SET) >= 0 &&
               write(fd, &zero, 1) == 1;
  // A failing close also counts as a failed creation, so the file is removed.
  if (close(fd) != 0) sized = false;
  if (!sized) unlink(file_name.c_str());
  return sized;
}

}  // namespace

bool CreateMMapWithFileDescriptor(int fd, int offset, int length, MMap::AccessAttribute access,
                                  void** address) {
  // A zero or negative length is refused here rather than passed to mmap.
  if (address == nullptr || offset < 0 || length <= 0) return false;
  int protection = PROT_READ;
  // READ_ONLY and READ_WRITE share pages with the file; PRIVATE_READ_WRITE maps copy-on-write, so
  // its writes never reach the file. An unknown attribute fails.
  int sharing = MAP_SHARED;
  switch (access) {
    case MMap::READ_ONLY:
      break;
    case MMap::READ_WRITE:
      protection |= PROT_WRITE;
      break;
    case MMap::PRIVATE_READ_WRITE:
      protection |= PROT_WRITE;
      sharing = MAP_PRIVATE;
      break;
    default:
      return false;
  }
  void* mapped = mmap(nullptr, static_cast<size_t>(length), protection, sharing, fd,
                      static_cast<off_t>(offset));
  // mmap signals failure with MAP_FAILED, not with null.
  if (mapped == MAP_FAILED) return false;
  *address = mapped;
  return true;
}

FileMMap::FileMMap(absl::string_view file_name) : file_name_(file_name) {}

FileMMap::~FileMMap() { Reset(); }

bool FileMMap::Initialize(MMap::AccessAttribute access, FileMMapFactory::Status* status) {
  Reset();
  access_attribute_ = access;
  // Only READ_WRITE opens read-write; a private writable mapping is allowed on a read-only
  // descriptor because its writes stay in memory.
  const int flags = (access == MMap::READ_WRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  fd_ = open(file_name_.c_str(), flags);
  if (fd_ < 0) {
    SetStatus(status, FileMMapFactory::OPEN_FAILED);
    return false;
  }
  struct stat info;
  // A zero-length file cannot be mapped, so it gets its own status before mmap is tried.
  if (fstat(fd_, &info) != 0 || info.st_size <= 0) {
    SetStatus(status, FileMMapFactory::EMPTY_OR_UNREADABLE_FILE);
    Reset();
    return false;
  }
  void* address = nullptr;
  // The size is compared with the int32 maximum before the cast, so a file of 2^31 bytes or more
  // fails with MMAP_FAILED instead of wrapping.
  if (info.st_size > std::numeric_limits<int32_t>::max() ||
      !CreateMMapWithFileDescriptor(fd_, 0, static_cast<int>(info.st_size), access, &address)) {
    SetStatus(status, FileMMapFactory::MMAP_FAILED);
    Reset();
    return false;
  }
  base_pointer_ = address;
  size_ = static_cast<size_t>(info.st_size);
  return true;
}

void FileMMap::Reset() {
  // munmap needs the length that was mapped, so size_ is cleared only afterwards.
  if (base_pointer_ != nullptr) munmap(base_pointer_, size_);
  base_pointer_ = nullptr;
  size_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

FileMMapByFileDescriptor::FileMMapByFileDescriptor(int fd, int offset, int length)
    : fd_(fd), offset_(offset), length_(length) {}

FileMMapByFileDescriptor::~FileMMapByFileDescriptor() { Reset(); }

bool FileMMapByFileDescriptor::Initialize(MMap::AccessAttribute access,
                                          FileMMapFactory::Status* status) {
  Reset();
  access_attribute_ = access;
  // delta is how far the offset lies past its page boundary: with 4096-byte pages, offset 5000
  // gives 904, the mapping starts at 4096, and it runs length + 904 bytes.
  const int delta = offset_ >= 0 ? offset_ % kPageSize : 0;
  // Computed in 64 bits so that a length near INT_MAX plus delta cannot overflow before the int32
  // check below.
  const int64_t map_length = int64_t{length_} + delta;
  // A range past the end of a regular file would map pages whose use raises SIGBUS.
  struct stat info;
  // Only regular files are measured; if fstat fails, past_end stays false and mmap decides, as
  // with descriptor -1.
  const bool past_end = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
                        int64_t{offset_} + length_ > static_cast<int64_t>(info.st_size);
  void* address = nullptr;
  // The factory already refuses negative values, but a zero length, or a map built directly, is
  // caught here.
  if (offset_ < 0 || length_ <= 0 || past_end ||
      map_length > std::numeric_limits<int32_t>::max() ||
      !CreateMMapWithFileDescriptor(fd_, offset_ - delta, static_cast<int>(map_length), access,
                                    &address)) {
    SetStatus(status, FileMMapFactory::MMAP_FAILED);
    return false;
  }
  // map_address_ and map_length_ keep the page-aligned region for munmap; base_pointer_ and size_
  // expose only the requested range.
  map_address_ = address;
  map_length_ = static_cast<int>(map_length);
  base_pointer_ = static_cast<char*>(address) + delta;
  size_ = static_cast<size_t>(length_);
  return true;
}

void FileMMapByFileDescriptor::Reset() {
  if (map_address_ != nullptr) munmap(map_address_, static_cast<size_t>(map_length_));
  map_address_ = nullptr;
  map_length_ = 0;
  base_pointer_ = nullptr;
  size_ = 0;
}

FileMMap* FileMMapFactory::Create(const std::string& file_name, MMap::AccessAttribute access,
                                  bool create_if_missing, size_t size, Status* status) {
  if (file_name.empty()) {
    SetStatus(status, EMPTY_FILE_NAME);
    return nullptr;
  }
  struct stat info;
  // The file counts as missing only when stat fails with ENOENT; any other stat error goes on to
  // open, which reports OPEN_FAILED.
  const bool missing = stat(file_name.c_str(), &info) != 0 && errno == ENOENT;
  if (missing) {
    if (!create_if_missing) {
      SetStatus(status, FILE_NOT_FOUND);
      return nullptr;
    }
    if (size == 0) {
      SetStatus(status, NO_SIZE_FOR_NEW_FILE);
      return nullptr;
    }
    if (!CreateZeroFile(file_name, size)) {
      SetStatus(status, CREATE_FAILED);
      return nullptr;
    }
  }
  // Initialize sets the failure status itself; delete runs the destructor's Reset.
  FileMMap* map = new FileMMap(file_name);
  if (!map->Initialize(access, status)) {
    delete map;
    return nullptr;
  }
  // CREATED only when this call made the file; otherwise OPENED.
  SetStatus(status, missing ? CREATED : OPENED);
  return map;
}

FileMMapByFileDescriptor* FileMMapFactory::CreateByFileDescriptor(int fd, int offset, int length,
                                                                  MMap::AccessAttribute access,
                                                                  Status* status) {
  // A zero length passes these checks and is refused by Initialize with MMAP_FAILED.
  if (offset < 0) {
    SetStatus(status, INVALID_OFFSET);
    return nullptr;
  }
  if (length < 0) {
    SetStatus(status, INVALID_LENGTH);
    return nullptr;
  }
  FileMMapByFileDescriptor* map = new FileMMapByFileDescriptor(fd, offset, length);
  if (!map->Initialize(access, status)) {
    delete map;
    return nullptr;
  }
  SetStatus(status, OPENED);
  return map;
}

}  // namespace engine
}  // namespace i18n_input
