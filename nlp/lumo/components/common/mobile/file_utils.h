// Small file helpers of the text-analysis runtime: whole-file reads, existence checks and
// read-only memory mappings. Failures are logged through the lite logging at ERROR (with the
// system's error text) and reported by the result; nothing ends the process. Thread-safe.
//
//   ScopedMmap mapping(MmapFile(path));
//   if (!mapping.handle().ok()) ...
//   absl::string_view bytes = mapping.handle().to_string_view();
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FILE_UTILS_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FILE_UTILS_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"

namespace nlp_lumo {
namespace mobile {

namespace file_utils {

// Copies the bytes of `file_name` into `content`; false for a file that cannot be mapped
// (including an empty one).
bool GetFileContent(const std::string& file_name, std::string* content);
// True for an existing regular file.
bool FileExists(const std::string& path);
// True for an existing directory.
bool DirectoryExists(const std::string& path);

}  // namespace file_utils

// A read-only mapping of a file range: `start` is the first byte of the requested range (null when
// the mapping failed), `num_bytes` its size.
class MmapHandle {
 public:
  MmapHandle() = default;
  MmapHandle(void* start, size_t num_bytes, void* mapping_start, size_t mapping_size)
      : start_(start), num_bytes_(num_bytes), mapping_start_(mapping_start),
        mapping_size_(mapping_size) {}

  void* start() const { return start_; }
  size_t num_bytes() const { return num_bytes_; }
  bool ok() const { return start_ != nullptr; }
  absl::string_view to_string_view() const {
    return ok() ? absl::string_view(static_cast<const char*>(start_), num_bytes_)
                : absl::string_view();
  }

  // The page-aligned mapping the range lies in, which Unmap releases as a whole.
  void* mapping_start() const { return mapping_start_; }
  size_t mapping_size() const { return mapping_size_; }

 private:
  void* start_ = nullptr;
  size_t num_bytes_ = 0;
  void* mapping_start_ = nullptr;
  size_t mapping_size_ = 0;
};

// Maps the whole file `file_name` (the descriptor is closed afterwards).
MmapHandle MmapFile(const std::string& file_name);
// Maps the whole file open on `fd`; the descriptor stays the caller's.
MmapHandle MmapFile(int fd);
// Maps `num_bytes` from `offset` of the file open on `fd`. The mapping is read-only and private;
// an empty range is refused.
MmapHandle MmapFile(int fd, size_t offset, size_t num_bytes);

// Releases the mapping of `handle`; true for an invalid handle.
bool Unmap(MmapHandle handle);

// Owns a mapping and releases it when destroyed.
class ScopedMmap {
 public:
  explicit ScopedMmap(MmapHandle handle) : handle_(handle) {}
  explicit ScopedMmap(const std::string& file_name) : handle_(MmapFile(file_name)) {}
  ScopedMmap(const ScopedMmap&) = delete;
  ScopedMmap& operator=(const ScopedMmap&) = delete;
  ~ScopedMmap() { Unmap(handle_); }

  const MmapHandle& handle() const { return handle_; }

 private:
  MmapHandle handle_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FILE_UTILS_H_
