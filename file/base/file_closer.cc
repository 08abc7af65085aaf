/*
 * Implements the owning file handles: moves, release by close or by close-then-delete, and opening
 * a path straight into a handle.
 */
#include "file/base/file_closer.h"

#include <string>

#include "file/base/filesystem.h"
#include "file/base/open.h"

namespace file {
namespace internal {

template <Release kRelease>
FileHandle<kRelease>::FileHandle(File* f, const Options& options) : file_(f) {
  // This compares addresses, so only the Defaults() object itself skips the copy; an equal but
  // separate Options object is still stored.
  if (&options != &Defaults()) options_ = std::make_unique<Options>(options);
}

template <Release kRelease>
FileHandle<kRelease>& FileHandle<kRelease>::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset(nullptr, StoredOptions()).IgnoreError();
    file_ = other.file_;
    other.file_ = nullptr;
    options_ = std::move(other.options_);
  }
  return *this;
}

template <Release kRelease>
absl::Status FileHandle<kRelease>::reset(File* f, const Options& options) {
  File* held = file_;
  // The handle takes `f` before the old file is released, so it never points at a closed file,
  // even when Close fails.
  file_ = f;
  if (held == nullptr) return absl::OkStatus();
  if constexpr (kRelease == Release::kClose) {
    return held->Close(options);
  } else {
    // Close ends the file's life: take its name first.
    const std::string name = held->filename();
    absl::Status closed = held->Close(options);
    absl::Status deleted = Delete(name, options);
    return closed.ok() ? deleted : closed;
  }
}

template class FileHandle<Release::kClose>;
template class FileHandle<Release::kCloseAndDelete>;

}  // namespace internal

absl::StatusOr<FileCloser> MakeFileCloser(absl::string_view path, absl::string_view mode,
                                          const Options& options) {
  File* f = nullptr;
  absl::Status status = Open(path, mode, &f, options);
  if (!status.ok()) return status;
  // The handle gets no options, so it later closes with Defaults(), not with `options`.
  return FileCloser(f);
}

}  // namespace file
