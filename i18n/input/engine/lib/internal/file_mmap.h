// Memory maps of files: a whole named file (FileMMap) or a byte range of a descriptor the caller
// owns (FileMMapByFileDescriptor), and FileMMapFactory, which creates, opens and maps them.
//
//   FileMMapFactory::Status status;
//   MemoryChunk chunk(FileMMapFactory::Create(path, MMap::READ_ONLY, false, 0, &status));
//
// Map lengths pass through 32-bit signed integers: a file of 2^31 bytes or more, or a descriptor
// range whose mapped length does not fit, fails with MMAP_FAILED. A descriptor range that runs
// past the end of a regular file is refused the same way, since touching such pages would stop
// the process. Nothing here logs or throws. A map is used by one thread at a time.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_FILE_MMAP_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_FILE_MMAP_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/mmap.h"

namespace i18n_input {
namespace engine {

// The system page size, read once when the library is loaded.
extern const int kPageSize;

class FileMMap;
class FileMMapByFileDescriptor;

class FileMMapFactory {
 public:
  // The outcome of a factory call. The values are fixed.
  enum Status {
    CREATED = 0,                    // the missing file was created with the requested size
    OPENED = 1,                     // an existing file or descriptor range was mapped
    CREATE_FAILED = 3,              // creating, sizing or closing the new file failed
    EMPTY_OR_UNREADABLE_FILE = 7,   // the file's size cannot be read, or it is 0
    FILE_NOT_FOUND = 9,             // missing, and creation was not requested
    EMPTY_FILE_NAME = 10,           // the file name is empty
    NO_SIZE_FOR_NEW_FILE = 11,      // missing, and creation was requested with size 0
    MMAP_FAILED = 12,               // the mapping call failed or the range cannot be mapped
    OPEN_FAILED = 13,               // the file cannot be opened
    INVALID_OFFSET = 15,            // negative offset (descriptor variant)
    INVALID_LENGTH = 16,            // negative length (descriptor variant)
  };

  // Maps the whole file `file_name`. A missing file is created first, `size` zero bytes with
  // permissions 0600, when `create_if_missing` is set. Returns a new map owned by the caller, or
  // null; `*status` (when given) says which.
  static FileMMap* Create(const std::string& file_name, MMap::AccessAttribute access,
                          bool create_if_missing, size_t size, Status* status);

  // Maps `length` bytes of `fd` from byte `offset`. The descriptor stays the caller's and must
  // stay open while the map lives. Returns a new map or null.
  static FileMMapByFileDescriptor* CreateByFileDescriptor(int fd, int offset, int length,
                                                          MMap::AccessAttribute access,
                                                          Status* status);
};

// Maps a whole named file. The descriptor stays open while the mapping exists.
class FileMMap : public MMapBase {
 public:
  explicit FileMMap(absl::string_view file_name);
  ~FileMMap() override;
  FileMMap(const FileMMap&) = delete;
  FileMMap& operator=(const FileMMap&) = delete;

  // Opens (read-write for READ_WRITE, read-only otherwise) and maps the file, dropping any
  // previous mapping. On failure sets `*status` (when given) and holds nothing.
  bool Initialize(MMap::AccessAttribute access, FileMMapFactory::Status* status);
  // Unmaps and closes.
  void Reset();

 private:
  std::string file_name_;
  int fd_ = -1;
};

// Maps a byte range of a descriptor. The mapping starts at the page boundary at or below the
// offset; the map exposes exactly the requested range.
class FileMMapByFileDescriptor : public MMapBase {
 public:
  FileMMapByFileDescriptor(int fd, int offset, int length);
  ~FileMMapByFileDescriptor() override;
  FileMMapByFileDescriptor(const FileMMapByFileDescriptor&) = delete;
  FileMMapByFileDescriptor& operator=(const FileMMapByFileDescriptor&) = delete;

  // Maps the range, dropping any previous mapping. On failure sets `*status` to MMAP_FAILED
  // (when given) and holds nothing.
  bool Initialize(MMap::AccessAttribute access, FileMMapFactory::Status* status);
  // Unmaps; the descriptor is the caller's and stays open.
  void Reset();

 private:
  int fd_;
  int offset_;
  int length_;
  void* map_address_ = nullptr;
  int map_length_ = 0;
};

// One mapping call of `length` bytes of `fd` at `offset` with the protection and sharing of
// `access`; stores the address on success.
bool CreateMMapWithFileDescriptor(int fd, int offset, int length, MMap::AccessAttribute access,
                                  void** address);

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_FILE_MMAP_H_
