// Fuzz target: extraction of an arbitrary archive. Each input is written as an archive into a
// fresh temporary tree and unzipped into a destination three levels down that already holds a
// symbolic link leading out of it. Whatever the archive holds, nothing may appear outside the
// destination (the directories above it, and the directory the link points to, keep exactly what
// they held), nothing below it may be anything but a directory or a regular file besides the
// planted link, and an extraction reported as done has every file entry it names in place. The
// size and entry limits are set low, so that refusals are reached; a refused archive leaves
// nothing behind in the destination.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "translating/offline/podvault/file_utils.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Children(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  [[maybe_unused]] static const bool limits_set = [] {
    absl::SetFlag(&FLAGS_unzip_max_total_bytes, 1 << 20);
    absl::SetFlag(&FLAGS_unzip_max_entries, 64);
    return true;
  }();
  // In memory when it can be: a disk-backed directory makes each run several times slower.
  const char* tmpdir = getenv("TMPDIR");
  std::error_code shm_error;
  const std::string parent = tmpdir != nullptr && *tmpdir != '\0'      ? tmpdir
                             : fs::is_directory("/dev/shm", shm_error) ? "/dev/shm"
                                                                       : "/tmp";
  std::string pattern = parent + "/zip_extractor_fuzzer.XXXXXX";
  CHECK(mkdtemp(pattern.data()) != nullptr) << "cannot make a temporary directory";
  const fs::path root(pattern);
  const fs::path destination = root / "a" / "b" / "dest";
  const fs::path outside = root / "outside";
  fs::create_directories(destination);
  fs::create_directory(outside);
  fs::create_directory_symlink("../../../outside", destination / "escape");
  const fs::path archive = root / "archive.zip";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CHECK(out.good());
  }

  absl::StatusOr<std::vector<std::string>> names =
      translating::offline::podvault::FileUtils::GetInstance()->Unzip(archive.string(),
                                                                      destination.string());

  CHECK(Children(root) == (std::set<std::string>{"a", "archive.zip", "outside"}));
  CHECK(Children(root / "a") == std::set<std::string>{"b"});
  CHECK(Children(root / "a" / "b") == std::set<std::string>{"dest"});
  CHECK(Children(outside).empty()) << "an entry was written through the planted link";
  for (auto it = fs::recursive_directory_iterator(destination);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      CHECK(it->path() == destination / "escape") << it->path() << " is a new symbolic link";
      continue;
    }
    CHECK(fs::is_directory(status) || fs::is_regular_file(status))
        << it->path() << " is neither a directory nor a regular file";
  }
  const bool refused =
      absl::IsResourceExhausted(names.status()) &&
      (absl::StrContains(names.status().message(), " expands to ") ||
       absl::StrContains(names.status().message(), " holds more "));
  if (refused) {
    CHECK(Children(destination) == std::set<std::string>{"escape"})
        << "a refused archive left files behind: " << names.status();
  }
  if (names.ok()) {
    // Directories come into being only as parents of files; every file entry is in place.
    for (const std::string& name : *names) {
      if (name.empty() || name.back() == '/') continue;
      std::error_code error;
      const fs::file_status status = fs::symlink_status(destination / name, error);
      CHECK(!error && fs::is_regular_file(status)) << "entry " << name << " reported but missing";
    }
  }

  std::error_code error;
  fs::remove_all(root, error);
  CHECK(!error) << "cannot remove " << root << ": " << error.message();
  return 0;
}
