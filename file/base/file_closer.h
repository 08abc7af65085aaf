// Owning handles of open files. A `FileCloser` closes the file it holds when it goes out of
// scope; a `file::FileRemover` closes it and deletes its path. Both drop the statuses of closes
// made by their destructors and assignments: callers that care call Close or Remove first.
//
//   ASSIGN_OR_RETURN(FileCloser file, file::MakeFileCloser(path, "r", file::Defaults()));
//   RETURN_IF_ERROR(file->Read(&cord, 100, file::Defaults()));
//   RETURN_IF_ERROR(file.Close(file::Defaults()));
#ifndef FILE_BASE_FILE_CLOSER_H_
#define FILE_BASE_FILE_CLOSER_H_

#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/options.h"

namespace file {
namespace internal {

// What happens to a held file when its handle lets go of it.
enum class Release { kClose, kCloseAndDelete };

// A handle that holds at most one open file and the options to release it with (a private copy,
// or none for file::Defaults()).
template <Release kRelease>
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(File* f) : file_(f) {}
  // Keeps a copy of `options`, unless they are file::Defaults() itself.
  FileHandle(File* f, const Options& options);
  FileHandle(FileHandle&& other) noexcept
      : file_(other.file_), options_(std::move(other.options_)) {
    other.file_ = nullptr;
  }
  // Releases the held file with this handle's options, then takes the other's file and options.
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(nullptr, StoredOptions()).IgnoreError(); }

  File* get() const { return file_; }
  File& operator*() const { return *file_; }
  File* operator->() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  bool operator!() const { return file_ == nullptr; }
  friend bool operator==(const FileHandle& handle, std::nullptr_t) { return !handle; }
  friend bool operator!=(const FileHandle& handle, std::nullptr_t) { return !!handle; }

  // Gives up the file without releasing it.
  File* release() {
    File* f = file_;
    file_ = nullptr;
    return f;
  }
  // Releases the held file with `options` (the stored ones stay), then holds `f`.
  absl::Status reset(File* f, const Options& options);
  // The same with the stored options; true when the release was OK.
  bool reset(File* f) { return reset(f, StoredOptions()).ok(); }

 protected:
  const Options& StoredOptions() const { return options_ != nullptr ? *options_ : Defaults(); }

 private:
  File* file_ = nullptr;
  std::unique_ptr<Options> options_;
};

}  // namespace internal
}  // namespace file

// Closes the held file when destroyed.
class FileCloser : public file::internal::FileHandle<file::internal::Release::kClose> {
 public:
  using FileHandle::FileHandle;
  FileCloser(FileCloser&&) = default;
  FileCloser& operator=(FileCloser&&) = default;

  // Closes the held file (OK when empty) and empties the handle.
  absl::Status Close(const file::Options& options) { return reset(nullptr, options); }
  bool Close() { return reset(nullptr); }
};

namespace file {

// Closes the held file and deletes its path when destroyed. The path is deleted even when the
// close fails; the close failure is then the result.
class FileRemover : public internal::FileHandle<internal::Release::kCloseAndDelete> {
 public:
  using FileHandle::FileHandle;
  FileRemover(FileRemover&&) = default;
  FileRemover& operator=(FileRemover&&) = default;

  absl::Status Remove(const Options& options) { return reset(nullptr, options); }
  bool Remove() { return reset(nullptr); }
};

// Opens `path` into a handle that closes with file::Defaults(); the open status on failure.
absl::StatusOr<FileCloser> MakeFileCloser(absl::string_view path, absl::string_view mode,
                                          const Options& options);

}  // namespace file

#endif  // FILE_BASE_FILE_CLOSER_H_
