// Small helpers for tests that open files through the file API: an owning pointer that closes the
// file, opening for reading without a status, and reading a whole file.
#ifndef TESTING_FILE_HANDLES_H_
#define TESTING_FILE_HANDLES_H_

#include <memory>
#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "gtest/gtest.h"

namespace file_testing {

// Closes the file (ignoring the status) instead of deleting it.
struct FileDeleter {
  void operator()(File* file) const { file->Close(file::Defaults()).IgnoreError(); }
};
using FilePtr = std::unique_ptr<File, FileDeleter>;

// Opens `path` for reading; null when the open fails.
inline FilePtr OpenOrNull(absl::string_view path) {
  File* file = nullptr;
  if (!file::Open(path, "r", &file, file::Defaults()).ok()) return nullptr;
  return FilePtr(file);
}

// Reads `file` from its current position to its size; a failed read fails the test.
inline std::string ReadAll(File* file, const file::Options& options = file::Defaults()) {
  absl::Cord out;
  EXPECT_TRUE(file->Read(&out, file->Size(), options).ok());
  return std::string(out);
}

}  // namespace file_testing

#endif  // TESTING_FILE_HANDLES_H_
