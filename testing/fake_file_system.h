// A small in-memory file-system driver for tests of the file API: `FakeFileFactory` keeps named
// byte strings and serves them as `StringFile`s, and may hold directories. Test-only,
// header-only.
//
//   file_testing::FakeFileFactory fs;
//   fs.files["/fake/a"] = "hello";
//   fs.dirs = {"/fake", "/fake/d"};
//   FileFactory::RegisterFactoryPrefix(&fs, "/fake/");  // the test keeps `fs` alive
//
// The driver's operations may run concurrently (the default bulk operations run them on fibers);
// the test itself reads and changes the public members only while no operation runs.
#ifndef TESTING_FAKE_FILE_SYSTEM_H_
#define TESTING_FAKE_FILE_SYSTEM_H_

#include <fnmatch.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "file/base/compatibility.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/path.h"
#include "file/base/stat.pb.h"

namespace file_testing {

// An open file over a string owned by someone else. Reads and writes go straight to the string.
class StringFile : public File {
 public:
  using File::PRead;
  using File::PWrite;
  using File::Read;
  using File::Stat;
  using File::Write;

  StringFile(absl::string_view name, std::string* contents) : File(name), contents_(contents) {}

  absl::Status Close(const file::Options&) override {
    delete this;
    return absl::OkStatus();
  }
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    const size_t before = out->size();
    const absl::Status status = PRead(position_, out, length, options);
    position_ += static_cast<int64_t>(out->size() - before);
    return status;
  }
  absl::Status Write(const absl::Cord& data, int64_t* written,
                     const file::Options& options) override {
    int64_t count = 0;
    const absl::Status status = PWrite(position_, data, &count, options);
    if (count > 0) position_ += count;
    if (written != nullptr) *written = count;
    return status;
  }
  absl::Status Flush(const file::Options&) override { return absl::OkStatus(); }
  absl::Status Seek(int64_t position, const file::Options&) override {
    position_ = position;
    return absl::OkStatus();
  }
  absl::Status Tell(int64_t* position, const file::Options&) override {
    *position = position_;
    return absl::OkStatus();
  }
  bool eof() override { return position_ >= size(); }
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override {
    int64_t available = 0;
    const absl::Status status = ValidatePReadBounds(offset, length, size(), &available, options);
    if (available > 0) out->Append(absl::string_view(*contents_).substr(offset, available));
    return status;
  }
  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const file::Options& options) override {
    const absl::Status status = ValidatePWriteBounds(offset, size(), data, written, options);
    if (!status.ok() || data.empty()) return status;
    const std::string bytes(data);
    contents_->replace(offset, bytes.size(), bytes);
    if (written != nullptr) *written = bytes.size();
    return absl::OkStatus();
  }
  absl::Status Truncate(int64_t length, const file::Options&) override {
    contents_->resize(length);
    return absl::OkStatus();
  }
  // The file's own status, without going through the driver registry.
  absl::Status Stat(tech::file::StatProto* stat, const file::Options&) override {
    if (stat != nullptr) {
      stat->set_length(size());
      stat->set_file_type(tech::file::FILE);
    }
    return absl::OkStatus();
  }
  absl::Status Stat(FileStat* stat, const file::Options& options) override {
    return file::compatibility::Stat(this, stat, options);
  }

 private:
  int64_t size() const { return static_cast<int64_t>(contents_->size()); }

  std::string* contents_;
  int64_t position_ = 0;
};

// A driver over `files` (path -> contents) and `dirs` (directory paths). Paths are used exactly
// as given. Modes "r" (the file must exist), "w" (truncates or creates) and "a" (appends or
// creates) are understood. Matching is `fnmatch` over files and directories (a wildcard matches
// a leading '.' only with MATCH_DOT_FILES); a pattern in `failing_patterns` fails. CreateDir
// needs the parent in `dirs` (NOT_FOUND otherwise) and refuses an existing name
// (ALREADY_EXISTS); every call is recorded in `create_dir_calls`. Delete refuses a name in
// `undeletable` (PERMISSION_DENIED) and a directory that still holds a name below it
// (FAILED_PRECONDITION).
class FakeFileFactory : public FileFactory {
 public:
  using FileFactory::Match;
  using FileFactory::Stat;

  absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                    const file::Options&) override {
    absl::MutexLock lock(&mu);
    ++opens;
    const std::string key(path);
    if (mode == "r" && files.count(key) == 0) return NotFound(path);
    if (mode == "w") files[key].clear();
    std::string* contents = &files[key];
    auto* opened = new StringFile(path, contents);
    if (mode == "a") {
      opened->Seek(static_cast<int64_t>(contents->size()), file::Defaults()).IgnoreError();
    }
    *file = opened;
    return absl::OkStatus();
  }
  absl::Status Rename(absl::string_view from, absl::string_view to,
                      const file::Options&) override {
    absl::MutexLock lock(&mu);
    const auto it = files.find(std::string(from));
    if (it == files.end()) return NotFound(from);
    files[std::string(to)] = it->second;
    files.erase(std::string(from));
    return absl::OkStatus();
  }
  absl::Status CreateDir(absl::string_view path, const file::Options&) override {
    absl::MutexLock lock(&mu);
    const std::string key(path);
    create_dir_calls.push_back(key);
    if (files.count(key) != 0 || dirs.count(key) != 0) {
      return absl::AlreadyExistsError(absl::StrCat(path, " already exists"));
    }
    if (dirs.count(std::string(file::Dirname(path))) == 0) return NotFound(file::Dirname(path));
    dirs.insert(key);
    return absl::OkStatus();
  }
  bool Match(const char* pattern, std::vector<std::string>* results,
             file::MatchType type) override {
    absl::MutexLock lock(&mu);
    if (failing_patterns.count(pattern) != 0) return false;
    const int flags = FNM_PATHNAME | ((type & file::MATCH_DOT_FILES) != 0 ? 0 : FNM_PERIOD);
    std::set<std::string> names;
    for (const auto& [name, contents] : files) names.insert(name);
    names.insert(dirs.begin(), dirs.end());
    for (const std::string& name : names) {
      if (fnmatch(pattern, name.c_str(), flags) == 0) results->push_back(name);
    }
    return true;
  }
  absl::Status Stat(absl::string_view path, tech::file::StatProto* stat,
                    const file::Options&) override {
    absl::MutexLock lock(&mu);
    ++stats;
    if (dirs.count(std::string(path)) != 0) {
      if (stat != nullptr) {
        stat->set_file_type(tech::file::DIRECTORY);
        stat->set_mode(0755);
      }
      return absl::OkStatus();
    }
    const auto it = files.find(std::string(path));
    if (it == files.end()) return NotFound(path);
    if (stat != nullptr) {
      stat->set_length(static_cast<int64_t>(it->second.size()));
      stat->set_file_type(tech::file::FILE);
      stat->set_mode(0644);
    }
    return absl::OkStatus();
  }
  absl::Status FSStat(absl::string_view, tech::file::FSStat*, const file::Options&) override {
    return absl::UnimplementedError("FSStat");
  }
  absl::Status Delete(absl::string_view path, const file::Options&) override {
    absl::MutexLock lock(&mu);
    const std::string key(path);
    if (files.count(key) == 0 && dirs.count(key) == 0) return NotFound(path);
    if (undeletable.count(key) != 0) {
      return absl::PermissionDeniedError(absl::StrCat(path, " may not be deleted"));
    }
    if (dirs.count(key) != 0) {
      const std::string below = key + "/";
      const auto file_below = files.lower_bound(below);
      const auto dir_below = dirs.lower_bound(below);
      if ((file_below != files.end() && file_below->first.compare(0, below.size(), below) == 0) ||
          (dir_below != dirs.end() && dir_below->compare(0, below.size(), below) == 0)) {
        return absl::FailedPreconditionError(absl::StrCat(path, " is not empty"));
      }
    }
    files.erase(key);
    dirs.erase(key);
    return absl::OkStatus();
  }
  File* Create(const char* path, const char* mode) override {
    File* file = nullptr;
    return Open(path, mode, &file, file::Defaults()).ok() ? file : nullptr;
  }

  static absl::Status NotFound(absl::string_view path) {
    return absl::NotFoundError(absl::StrCat(path, " not found"));
  }

  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  std::set<std::string> failing_patterns;
  std::set<std::string> undeletable;
  std::vector<std::string> create_dir_calls;
  int opens = 0;
  int stats = 0;
  absl::Mutex mu;  // held by every driver operation
};

}  // namespace file_testing

#endif  // TESTING_FAKE_FILE_SYSTEM_H_
