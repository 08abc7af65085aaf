/*
 * Makes a fresh directory per test with `mkdtemp` under $TEST_TMPDIR (an empty value counts as
 * unset) or /tmp, keeps its `realpath`-resolved form, and deletes the whole tree in the
 * destructor. The two free helpers write and read whole files in binary mode.
 */
#include "testing/podvault/temp_directory.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"

namespace podvault_testing {

TempDirectory::TempDirectory() {
  const char* base = getenv("TEST_TMPDIR");
  std::string pattern =
      absl::StrCat(base != nullptr && *base != '\0' ? base : "/tmp", "/podvault_test.XXXXXX");
  // `mkdtemp` overwrites the six X's in place, so it needs the string's writable buffer; on
  // success `pattern` holds the created name.
  CHECK(mkdtemp(&pattern[0]) != nullptr) << "mkdtemp " << pattern;
  char resolved[PATH_MAX];
  CHECK(realpath(pattern.c_str(), resolved) != nullptr) << "realpath " << pattern;
  path_ = resolved;
}

TempDirectory::~TempDirectory() {
  std::error_code error;
  // The `error_code` overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, error);
}

std::string TempDirectory::Join(absl::string_view relative) const {
  return absl::StrCat(path_, "/", relative);
}

void WriteFileOrDie(const std::string& path, absl::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), contents.size());
  out.close();
  // Checking after `close` also catches errors raised while flushing.
  CHECK(out.good()) << "writing " << path;
}

std::string ReadFileOrMissing(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace podvault_testing
