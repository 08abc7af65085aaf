// A directory of its own for one test, removed with everything in it when the object goes.
#ifndef TESTING_PODVAULT_TEMP_DIRECTORY_H_
#define TESTING_PODVAULT_TEMP_DIRECTORY_H_

#include <string>

#include "absl/strings/string_view.h"

namespace podvault_testing {

class TempDirectory {
 public:
  // Makes a fresh directory under $TEST_TMPDIR, or /tmp. Aborts the test binary when it cannot.
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // The absolute, symlink-free path of the directory.
  const std::string& path() const { return path_; }
  // `path()` + "/" + `relative`.
  std::string Join(absl::string_view relative) const;

 private:
  std::string path_;
};

// Writes `contents` to `path`, replacing it; aborts on failure.
void WriteFileOrDie(const std::string& path, absl::string_view contents);
// The contents of `path`, or "<missing>" when it cannot be read.
std::string ReadFileOrMissing(const std::string& path);

}  // namespace podvault_testing

#endif  // TESTING_PODVAULT_TEMP_DIRECTORY_H_
