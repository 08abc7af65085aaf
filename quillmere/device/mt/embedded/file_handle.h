// The read-only model file that the neural model loaders consume.
//
// Loaders receive handles as `std::shared_ptr<const FileHandle>`, usually in a map from file name
// to handle, and keep them for as long as they read the bytes: an implementation keeps the
// `length()` bytes at `data()` valid and unchanged for the handle's whole life. A loader may take
// further shared references from the handle itself (`shared_from_this`). Handles are immutable
// and may be read from any number of threads.
#ifndef QUILLMERE_DEVICE_MT_EMBEDDED_FILE_HANDLE_H_
#define QUILLMERE_DEVICE_MT_EMBEDDED_FILE_HANDLE_H_

#include <cstddef>
#include <memory>

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

class FileHandle : public std::enable_shared_from_this<FileHandle> {
 public:
  virtual ~FileHandle();

  // The first byte of the file.
  virtual const char* data() const = 0;
  // The file's size in bytes.
  virtual size_t length() const = 0;
};

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_MT_EMBEDDED_FILE_HANDLE_H_
