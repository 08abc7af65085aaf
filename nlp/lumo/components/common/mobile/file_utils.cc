/*
 * Maps files read-only into memory, reads whole files through such a mapping and checks what kind
 * of file a path names. The name overload opens and closes its own descriptor, the descriptor
 * overload maps the whole file, and the three-argument overload does the page alignment. Each
 * failure logs the error and gives an empty MmapHandle, which Unmap accepts and returns true for.
 */
#include "nlp/lumo/components/common/mobile/file_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {
namespace {

size_t PageSize() {
  // Computed on the first call only, as a function-local static.
  static const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page_size;
}

}  // namespace

MmapHandle MmapFile(const std::string& file_name) {
  const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LUMO_LITE_LOG(ERROR) << "Error opening " << file_name << ": " << std::strerror(errno);
    return MmapHandle();
  }
  const MmapHandle handle = MmapFile(fd);
  // Closing the descriptor does not end the mapping, so the handle stays usable.
  if (close(fd) != 0) {
    LUMO_LITE_LOG(ERROR) << "Error closing file descriptor: " << std::strerror(errno);
  }
  return handle;
}

MmapHandle MmapFile(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    LUMO_LITE_LOG(ERROR) << "Unable to stat fd: " << std::strerror(errno);
    return MmapHandle();
  }
  return MmapFile(fd, 0, static_cast<size_t>(info.st_size));
}

MmapHandle MmapFile(int fd, size_t offset, size_t num_bytes) {
  // mmap needs a page-aligned file offset: with 4096-byte pages and offset 10000, delta is 1808,
  // so the mapping starts at file offset 8192 and is 1808 bytes longer, and the handle's start
  // skips those bytes.
  const size_t delta = offset % PageSize();
  const size_t mapping_size = num_bytes + delta;
  // Read-only and private: model files are never changed through a mapping.
  const bool mappable = num_bytes != 0 && num_bytes <= SIZE_MAX - delta;
  void* mapping = !mappable ? MAP_FAILED
                                 : mmap(nullptr, mapping_size, PROT_READ, MAP_PRIVATE, fd,
                                        static_cast<off_t>(offset - delta));
  if (mapping == MAP_FAILED) {
    // mmap refuses an empty range with EINVAL; report it the same way without asking.
    LUMO_LITE_LOG(ERROR) << "Error while mmapping: " << std::strerror(mappable ? errno : EINVAL);
    return MmapHandle();
  }
  return MmapHandle(static_cast<char*>(mapping) + delta, num_bytes, mapping, mapping_size);
}

bool Unmap(MmapHandle handle) {
  if (!handle.ok()) return true;
  if (munmap(handle.mapping_start(), handle.mapping_size()) != 0) {
    LUMO_LITE_LOG(ERROR) << "Error during Unmap / munmap: " << std::strerror(errno);
    return false;
  }
  return true;
}

namespace file_utils {

bool GetFileContent(const std::string& file_name, std::string* content) {
  const MmapHandle handle = MmapFile(file_name);
  // An empty file has nothing to map, so it fails here rather than giving an empty string.
  if (!handle.ok()) {
    LUMO_LITE_LOG(ERROR) << "Error opening " << file_name;
    return false;
  }
  content->assign(static_cast<const char*>(handle.start()), handle.num_bytes());
  Unmap(handle);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts; directories and other kinds
  // give false.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace file_utils
}  // namespace mobile
}  // namespace nlp_lumo
