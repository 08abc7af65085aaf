// File::DFListFileAndDir: the depth-first listing of a directory tree through the drivers of its
// paths.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/substitute.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/glob.h"
#include "file/base/path.h"

namespace {

// Stat options of the listing without a record. Directory bits come from the file type, so the
// type is asked for with the mode: a driver that honours the mask would otherwise report every
// entry as a file and the walk would never descend.
const file::Options& ModeAndTypeOptions() {
  static const file::Options* const options = [] {
    auto* o = new file::Options;
    o->mutable_stat()->set_stat_mask(tech::file::STAT_MODE | tech::file::STAT_FILE_TYPE);
    return o;
  }();
  return *options;
}

// One walk over a tree. The record's status is reset by every driver call that starts it, so the
// walk keeps the first failure itself and leaves it in the record at the end.
class TreeLister {
 public:
  TreeLister(file::MatchType type, std::vector<std::string>* files,
             std::vector<std::string>* dirs, int* bad_count, file::Operation* op,
             bool track_visited)
      : type_(type),
        files_(files),
        dirs_(dirs),
        bad_count_(bad_count),
        op_(op),
        track_visited_(track_visited) {}

  void Run(const std::string& dir) {
    Visit(dir);
    if (op_ != nullptr && !first_failure_.ok()) op_->set_status(first_failure_);
  }

 private:
  void Visit(std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return BadName(path);

    FileStat stat;
    if (!StatPath(path, &stat)) return BadName(path);
    if (!stat.IsDirectory()) {
      if (files_ != nullptr) files_->push_back(path);
      return;
    }
    if (track_visited_) {
      struct stat posix_stat;
      if (::stat(path.c_str(), &posix_stat) != 0) {
        if (bad_count_ != nullptr) ++*bad_count_;
        return;
      }
      if (!visited_.emplace(posix_stat.st_dev, posix_stat.st_ino).second) {
        if (dirs_ != nullptr) dirs_->push_back(path);
        return;
      }
    }
    ListDirectory(path);
    if (dirs_ != nullptr) dirs_->push_back(path);
  }

  bool StatPath(const std::string& path, FileStat* stat) {
    std::string canonical;
    FileFactory* factory = StatPrepare(path, &canonical);
    if (factory == nullptr) {
      const absl::Status status = UnknownFileFactoryError(path);
      NoteFailure(status);
      if (op_ == nullptr) file::SetOpStatus(status, nullptr);
      return false;
    }
    if (op_ == nullptr) return factory->Stat(canonical, stat, ModeAndTypeOptions()).ok();
    const bool ok = factory->StatWithOp(canonical.c_str(), stat, op_);
    NoteRecord();
    return ok;
  }

  void ListDirectory(const std::string& path) {
    const std::string pattern = util::GlobEscape(path) + "/*";
    std::vector<std::string> entries;
    const bool listed = File::ExtendedMatchWithOp(pattern, &entries, type_, op_);
    NoteRecord();
    if (!listed) {
      NoteFailure(absl::UnknownError(
          absl::Substitute("Error in ExtendedMatch '$0' on dir '$1'", pattern, path)));
      return;
    }
    for (std::string& entry : entries) {
      const absl::string_view last = file::Basename(entry);
      if (last == "." || last == "..") continue;
      Visit(std::move(entry));
    }
  }

  void BadName(const std::string& path) {
    NoteFailure(absl::UnknownError(absl::Substitute("Error trying to stat '$0'", path)));
    if (bad_count_ != nullptr) ++*bad_count_;
    VLOG(2) << "Listing found bad filename of " << path;
  }

  // Keeps the record's failure, if it shows one and none was kept yet.
  void NoteRecord() {
    if (op_ != nullptr && !op_->status().ok()) NoteFailure(op_->status());
  }
  // Keeps `status` as the walk's failure unless one was kept already.
  void NoteFailure(const absl::Status& status) {
    if (op_ != nullptr && first_failure_.ok()) first_failure_ = status;
  }

  const file::MatchType type_;
  std::vector<std::string>* const files_;
  std::vector<std::string>* const dirs_;
  int* const bad_count_;
  file::Operation* const op_;
  const bool track_visited_;
  absl::Status first_failure_;
  absl::flat_hash_set<std::pair<uint64_t, uint64_t>> visited_;  // (device, inode)
};

}  // namespace

void File::DFListFileAndDir(const std::string& dir, file::MatchType type,
                            std::vector<std::string>* files, std::vector<std::string>* dirs,
                            int* bad_count) {
  DFListFileAndDirWithOp(dir, type, files, dirs, bad_count, nullptr);
}

void File::DFListFileAndDirWithOp(const std::string& dir, file::MatchType type,
                                  std::vector<std::string>* files,
                                  std::vector<std::string>* dirs, int* bad_count,
                                  file::Operation* op) {
  // Only the default (local) driver can lead back into a directory through a symbolic link.
  const bool local =
      absl::IsNotFound(FileFactory::FindFactory(dir, nullptr, nullptr, file::Defaults()));
  TreeLister(type, files, dirs, bad_count, op, local).Run(dir);
}
