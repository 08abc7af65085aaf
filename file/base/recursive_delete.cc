// Recursive deletion through any driver: the legacy FileFactory::DeleteRecursivelyWithOp and
// file::RecursivelyDeleteWithFactory with its generic walk.
#include <sys/stat.h>

#include <deque>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/substitute.h"
#include "compat/proto2/bridge/message_set.pb.h"
#include "file/base/bulk.h"
#include "file/base/compatibility.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/file_properties.pb.h"
#include "file/base/filesystem.h"
#include "file/base/glob.h"
#include "file/base/operation.h"
#include "file/base/options.h"
#include "file/base/path.h"
#include "util/task/error_space_payload.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"

namespace {

using Level = std::vector<std::string>;

// Whether the last component of `path` is "." or "..".
bool IsDotOrDotDot(absl::string_view path) {
  // Only the last component is checked, so "a/." and "a/.." match but ".x" does not. A trailing
  // slash gives an empty basename, and so false.
  const absl::string_view base = file::Basename(path);
  return base == "." || base == "..";
}

// Sorts the matches of `pattern` into files and directories (without "." and ".."), in order.
bool MatchFileAndDirs(FileFactory* factory, absl::string_view pattern, file::MatchType type,
                      std::vector<std::string>* files, std::vector<std::string>* dirs,
                      file::Operation* op) {
  std::vector<std::string> names;
  std::vector<FileStat> stats;
  // One match with a file-type stat for each name. On failure nothing is appended, and the caller
  // decides how to count it.
  if (!factory->MatchStatWithOp(pattern, &names, &stats, type, tech::file::STAT_FILE_TYPE, op)) {
    return false;
  }
  // The loop below indexes both vectors together, so a driver that returns a different number of
  // stats than names stops the process here.
  CHECK(names.size() == stats.size()) << "list.size() == stats.size()";
  for (size_t i = 0; i < names.size(); ++i) {
    if (stats[i].IsDirectory()) {
      // Entries named "." or ".." are dropped, because otherwise the level walk would list the
      // directory itself or its parent again.
      if (!IsDotOrDotDot(names[i])) dirs->push_back(names[i]);
    } else {
      files->push_back(names[i]);
    }
  }
  return true;
}

// The common ending: logs a summary when something failed (or at verbosity 1), stores the
// failure in the record and sets the counters.
void FinishDeleteRecursively(const std::string& path, int bad_filenames, int delete_dir_failures,
                             int delete_file_failures, int other_failures, int dirs_deleted,
                             int files_deleted, int* dirs_not_deleted, int* files_not_deleted,
                             file::Operation* op) {
  if (bad_filenames != 0 || delete_dir_failures != 0 || delete_file_failures != 0 ||
      other_failures != 0 || VLOG_IS_ON(1)) {
    LOG(INFO) << "Delete recursively " << path << ": #files-deleted=" << files_deleted
              << " #dirs-deleted=" << dirs_deleted << " #bad-filenames=" << bad_filenames
              << " #delete-file-failures=" << delete_file_failures
              << " #delete-dir-failures=" << delete_dir_failures
              << " #other-failures=" << other_failures;
  }
  if (op != nullptr) {
    // Only one status is stored, chosen by precedence: delete failures first, then bad filenames,
    // then other failures. With no failures the record is left as it was.
    if (delete_dir_failures > 0 || delete_file_failures > 0) {
      op->set_status(absl::PermissionDeniedError(absl::Substitute(
          "Deletion failed, $0 files could not be deleted (permissions) and $1 directories could "
          "not be deleted (notempty or permissions)",
          delete_file_failures, delete_dir_failures)));
    } else if (bad_filenames > 0) {
      op->set_status(absl::NotFoundError(absl::Substitute(
          "Deletion failed, $0 filenames appear malformed.  (Probably bad input or something "
          "else deleted these after they were identified as candidates for deletion.",
          bad_filenames)));
    } else if (other_failures > 0) {
      op->set_status(absl::UnknownError(absl::Substitute(
          "Deletion failed, $0 filenames failed Stat().  Probably bad input.", other_failures)));
    }
  }
  if (dirs_not_deleted != nullptr) *dirs_not_deleted = delete_dir_failures;
  // Bad filenames count as files not deleted. For example, DeleteLevelWise passes a failed first
  // listing as one bad filename, which reports files_not_deleted = 1.
  if (files_not_deleted != nullptr) *files_not_deleted = bad_filenames + delete_file_failures;
}

// BulkDelete of `names` under the record's context and options. Counts the deleted names and
// the failures; true when the bulk call returned OK.
bool BulkDeleteWithRecord(FileFactory* factory, const std::vector<std::string>& names,
                          file::Operation* op, int* deleted, int* failed) {
  file::WithOperation scope(op);
  const std::vector<absl::string_view> views(names.begin(), names.end());
  std::vector<absl::Status> results;
  const absl::Status status = factory->BulkDelete(views, &results, file::OptionsFromOperation(op));
  // The counting below relies on one result per name, so a mismatch stops the process.
  CHECK(names.size() == results.size()) << "files.size() == results.size()";
  for (const absl::Status& result : results) {
    if (result.ok()) {
      ++*deleted;
    } else {
      ++*failed;
    }
  }
  // The bulk status can fail even when some names were deleted; the counters are updated either
  // way.
  return status.ok();
}

// Levels of directories, listed with bulk-friendly matches and deleted with BulkDelete.
void DeleteLevelWise(FileFactory* factory, const std::string& path, int* dirs_not_deleted,
                     int* files_not_deleted, file::Operation* op) {
  // levels[0] holds the directories that `path` itself matches, and each later level holds the
  // subdirectories of the level before it. Files are deleted as soon as a round has listed them.
  std::vector<Level> levels(1);
  std::vector<std::string> files;
  // `path` is used directly as the pattern. A failed first listing ends with one bad filename and
  // nothing deleted.
  if (!MatchFileAndDirs(factory, path, file::MATCH_DOT_FILES, &files, &levels[0], op)) {
    FinishDeleteRecursively(path, 1, 0, 0, 0, 0, 0, dirs_not_deleted, files_not_deleted, op);
    return;
  }
  int bad_filenames = 0, file_failures = 0, dir_failures = 0;
  int files_deleted = 0, dirs_deleted = 0;
  // Files gathered in one round are deleted at the start of the next round, so the round that
  // yields an empty level still deletes its files before the loop breaks.
  while (true) {
    if (!files.empty()) {
      BulkDeleteWithRecord(factory, files, op, &files_deleted, &file_failures);
      files.clear();
    }
    if (levels.back().empty()) break;
    levels.emplace_back();
    // The reference is taken after emplace_back, which may reallocate `levels`. The matches below
    // append only to levels.back(), not to `levels`, so `previous` stays valid.
    const Level& previous = levels[levels.size() - 2];
    for (const std::string& dir : previous) {
      if (!MatchFileAndDirs(factory, dir + "/*", file::MATCH_DOT_FILES, &files, &levels.back(),
                            op)) {
        // A directory that cannot be listed counts as a bad filename, and its contents are not
        // walked. It stays in its level and is still tried in the directory pass.
        ++bad_filenames;
      }
    }
  }
  // Levels are deleted deepest first, so each directory is deleted after its subdirectories. For
  // a/b/c, c's level goes before b's, and b's before a's.
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (level->empty()) continue;
    int deleted = 0, failed = 0;
    // When the bulk call succeeds, the whole level counts as deleted; only a failed call uses the
    // per-name counts.
    if (BulkDeleteWithRecord(factory, *level, op, &deleted, &failed)) {
      dirs_deleted += static_cast<int>(level->size());
    } else {
      dirs_deleted += deleted;
      dir_failures += failed;
    }
  }
  // Listing failures are passed in as bad filenames, and the count of other failures is always 0
  // on this path.
  FinishDeleteRecursively(path, bad_filenames, dir_failures, file_failures, 0, dirs_deleted,
                          files_deleted, dirs_not_deleted, files_not_deleted, op);
}

// Deletes names as files; what does not go is taken for a directory and listed.
void DeletePerName(FileFactory* factory, const std::string& path, bool is_quob,
                   int* dirs_not_deleted, int* files_not_deleted, file::Operation* op,
                   file::Operation* record) {
  // quob names match dot files only; all other names also match recovery files.
  const file::MatchType type = is_quob
                                   ? file::MATCH_DOT_FILES
                                   : static_cast<file::MatchType>(file::MATCH_DOT_FILES |
                                                                  file::MATCH_RECOVERY_FILES);
  // The walk goes in rounds. Each pending name is first tried as a file; a name that does not go
  // is listed as a directory, and its children form the next round.
  std::vector<std::string> pending = {path};
  std::deque<std::string> dirs;  // deepest first
  int files_deleted = 0;
  while (!pending.empty()) {
    std::vector<bool> results;
    factory->BulkDeleteWithOp(pending, &results, record);
    std::vector<std::string> next;
    for (size_t i = 0; i < pending.size(); ++i) {
      // A result vector shorter than `pending` counts the missing entries as not deleted.
      if (i < results.size() && results[i]) {
        ++files_deleted;
        continue;
      }
      std::vector<std::string> children;
      const std::string pattern = util::GlobEscape(pending[i]) + "/*";
      // A failed listing is not counted here. The name is still queued as a directory, and what
      // happens to it shows up in the directory pass.
      if (factory->MatchWithOp(pattern.c_str(), &children, type, record)) {
        for (std::string& child : children) {
          if (!IsDotOrDotDot(child)) next.push_back(std::move(child));
        }
      }
      // push_front puts names from later, deeper rounds ahead of earlier ones. For a path p with
      // child directory d, the order ends as d, then p.
      dirs.push_front(pending[i]);
    }
    pending = std::move(next);
  }
  const std::vector<std::string> dir_list(dirs.begin(), dirs.end());
  std::vector<bool> results;
  // Without a caller record, the plain BulkDeleteDir is used. The copied `record` serves the file
  // deletes and listings in both cases.
  if (op != nullptr) {
    factory->BulkDeleteDirWithOp(dir_list, &results, record);
  } else {
    factory->BulkDeleteDir(dir_list, &results);
  }
  std::vector<absl::string_view> failed;
  int dirs_deleted = 0;
  for (size_t i = 0; i < dir_list.size(); ++i) {
    if (i < results.size() && results[i]) {
      ++dirs_deleted;
    } else {
      failed.push_back(dir_list[i]);
    }
  }
  // Failure statuses come only from a stat of the leftovers, so with no leftovers the record gets
  // no error.
  if (failed.empty()) {
    FinishDeleteRecursively(path, 0, 0, 0, 0, dirs_deleted, files_deleted, dirs_not_deleted,
                            files_not_deleted, op);
    return;
  }
  file::Options options = file::OptionsFromOperation(op);
  options.MergeFrom(file::StatMask(tech::file::STAT_FILE_TYPE));
  std::vector<absl::Status> statuses;
  std::vector<FileStat> stats;
  // The bulk status is dropped. The loop reads the per-name statuses and stops at the shortest of
  // the three vectors.
  factory->BulkStat(failed, &statuses, &stats, options).IgnoreError();
  int other_failures = 0, dir_failures = 0, file_failures = 0;
  for (size_t i = 0; i < failed.size() && i < statuses.size() && i < stats.size(); ++i) {
    if (absl::IsNotFound(statuses[i])) continue;  // gone meanwhile
    if (!statuses[i].ok()) {
      LOG(INFO) << "Failed to stat pathname " << failed[i];
      ++other_failures;
    } else if (stats[i].IsDirectory()) {
      LOG(INFO) << "Failed to delete directory " << failed[i];
      ++dir_failures;
    } else {
      LOG(INFO) << "Failed to delete file " << failed[i];
      ++file_failures;
    }
  }
  FinishDeleteRecursively(path, 0, dir_failures, file_failures, other_failures, dirs_deleted,
                          files_deleted, dirs_not_deleted, files_not_deleted, op);
}

// Lists `pattern` into files and directories for the generic walk. On the default driver a
// directory entry that is a symbolic link goes to the files, so that the link is removed rather
// than followed.
absl::Status RecursiveDeleteMatch(FileFactory* factory, absl::string_view pattern,
                                  std::vector<std::string>* files,
                                  std::vector<std::string>* dirs, const file::Options& options) {
  // Whether this is the default factory decides both the recovery-file match and the symbolic-link
  // check below.
  const bool is_default = factory == FileFactory::GetDefaultFactory();
  file::Options match_options = options;
  match_options.mutable_match()->set_match_dot_files(true);
  if (is_default) match_options.mutable_match()->set_match_recovery_files(true);
  match_options.mutable_stat()->set_stat_mask(tech::file::STAT_FILE_TYPE);
  // The callback appends each match as it arrives and sorts it by its stat. It captures the output
  // vectors and `is_default` by reference.
  std::function<void(absl::string_view, FileStat*, bool*)> sort =
      [&](absl::string_view name, FileStat* stat, bool*) {
        // An entry with no stat counts as a file.
        bool is_dir = stat != nullptr && stat->IsDirectory();
        if (is_dir && is_default) {
          struct stat st;
          const std::string local(name);
          // lstat does not follow links, so a link to a directory is not S_ISDIR and goes to the
          // files. An lstat failure also sends the name to the files.
          is_dir = lstat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        (is_dir ? dirs : files)->emplace_back(name);
      };
  return factory->Match(pattern, sort, match_options);
}

// Counts the entries of `statuses` that are neither OK nor NOT_FOUND; the first of them goes to
// `*first` when it is not null.
int CountRealFailures(const std::vector<absl::Status>& statuses, absl::Status* first) {
  int count = 0;
  for (const absl::Status& status : statuses) {
    // NOT_FOUND is not a real failure here, because a name that is already gone needs no deleting.
    if (status.ok() || absl::IsNotFound(status)) continue;
    if (count == 0 && first != nullptr) *first = status;
    ++count;
  }
  return count;
}

}  // namespace

void FileFactory::DeleteRecursivelyWithOp(const std::string& path, int* dirs_not_deleted,
                                          int* files_not_deleted, file::Operation* op) {
  // `record` is a copy of the caller's record, used by the per-name walk for its deletes and
  // listings. The caller's own `op` receives the final summary status.
  file::Operation record;
  if (op != nullptr) record.CopyFrom(*op);
  const file::FileName name(path);
  // A path that ExistsWithOp does not find reports no directories and one file not deleted, and
  // nothing is tried.
  if (!File::ExistsWithOp(path, op)) {
    if (dirs_not_deleted != nullptr) *dirs_not_deleted = 0;
    if (files_not_deleted != nullptr) *files_not_deleted = 1;
    return;
  }
  // bwfs and vessick names take the level-wise walk with bulk listings; all other names are
  // deleted name by name.
  if (name.is_bwfs || name.is_vessick) {
    DeleteLevelWise(this, path, dirs_not_deleted, files_not_deleted, op);
  } else {
    DeletePerName(this, path, name.is_quob(), dirs_not_deleted, files_not_deleted, op, &record);
  }
}

namespace file {

absl::Status RecursivelyDeleteWithFactory(FileFactory* factory, absl::string_view path,
                                          int* dirs_not_deleted, int* files_not_deleted,
                                          const Options& options) {
  Options recursive = options;
  // First the driver is asked to delete recursively by itself, through the recursive flag of the
  // delete options.
  recursive.mutable_delete_()->set_recursive(true);
  const absl::Status status = factory->Delete(path, recursive);
  if (status.ok()) {
    if (dirs_not_deleted != nullptr) *dirs_not_deleted = 0;
    if (files_not_deleted != nullptr) *files_not_deleted = 0;
    return status;
  }
  // A failure that carries a DeleteRecursed payload is the driver's own report. Its counts are
  // passed out, and the returned status keeps the error space, code, message and other payloads
  // but drops that payload.
  if (util::HasPayloadWithType<DeleteRecursed>(status, DeleteRecursed::message_set_extension)) {
    proto2::bridge::MessageSet payloads = util::MakePayloadsSet(status);
    const DeleteRecursed report = payloads.GetExtension(DeleteRecursed::message_set_extension);
    payloads.ClearExtension(DeleteRecursed::message_set_extension);
    if (dirs_not_deleted != nullptr) *dirs_not_deleted = report.dirs_not_deleted();
    if (files_not_deleted != nullptr) *files_not_deleted = report.files_not_deleted();
    const util::status_internal::ErrorSpaceAndCode space_and_code =
        util::status_internal::ErrorSpacePayload::Retrieve(status);
    return util::MakeStatus(space_and_code.GetErrorSpace(), space_and_code.code(),
                            status.message(), &payloads);
  }
  // Any other failure falls back to the generic walk, which starts again from a new listing of
  // `path`.
  return RecursivelyDeleteSlow(factory, path, dirs_not_deleted, files_not_deleted, options);
}

absl::Status RecursivelyDeleteSlow(FileFactory* factory, absl::string_view path,
                                   int* dirs_not_deleted, int* files_not_deleted,
                                   const Options& options) {
  std::vector<Level> levels(1);
  std::vector<std::string> files;
  const absl::Status listed =
      RecursiveDeleteMatch(factory, util::GlobEscape(path), &files, &levels[0], options);
  if (!listed.ok() || (files.empty() && levels[0].empty())) {
    if (dirs_not_deleted != nullptr) *dirs_not_deleted = 0;
    if (files_not_deleted != nullptr) *files_not_deleted = 0;
    return listed.ok() ? absl::NotFoundError(path) : listed;
  }
  // `result` keeps the first failing status: the bulk status for files, or the first real per-name
  // failure for directories. Later failures only add to the counts.
  absl::Status result;
  int failed_listings = 0, file_failures = 0, dir_failures = 0;
  while (true) {
    if (!files.empty()) {
      const std::vector<absl::string_view> views(files.begin(), files.end());
      std::vector<absl::Status> statuses;
      const absl::Status status = factory->BulkDelete(views, &statuses, options);
      if (result.ok()) result = status;
      if (!status.ok()) file_failures += CountRealFailures(statuses, nullptr);
      files.clear();
    }
    if (levels.back().empty()) break;
    levels.emplace_back();
    const Level& previous = levels[levels.size() - 2];
    for (const std::string& dir : previous) {
      const absl::Status status = RecursiveDeleteMatch(
          factory, JoinPath(util::GlobEscape(dir), "*"), &files, &levels.back(), options);
      // A directory that is gone before its listing (NOT_FOUND) is not counted. Other listing
      // failures count as files not deleted.
      if (!status.ok() && !absl::IsNotFound(status)) ++failed_listings;
    }
  }
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (level->empty()) continue;
    const std::vector<absl::string_view> views(level->begin(), level->end());
    std::vector<absl::Status> statuses;
    const absl::Status status = factory->BulkDelete(views, &statuses, options);
    // A level whose bulk call returns OK adds nothing. In a failed call, NOT_FOUND entries are not
    // counted.
    if (status.ok()) continue;
    absl::Status first;
    dir_failures += CountRealFailures(statuses, &first);
    if (result.ok()) result = first;
  }
  if (files_not_deleted != nullptr) *files_not_deleted = failed_listings + file_failures;
  if (dirs_not_deleted != nullptr) *dirs_not_deleted = dir_failures;
  return result;
}

absl::Status RecursivelyDelete(absl::string_view path, int* dirs_not_deleted,
                               int* files_not_deleted, const Options& options) {
  FileFactory* factory = nullptr;
  // When no driver is found for the path, that error is returned and the counters are left
  // untouched.
  const absl::Status found = FileFactory::Find(path, &factory, options);
  if (!found.ok()) return found;
  return RecursivelyDeleteWithFactory(factory, path, dirs_not_deleted, files_not_deleted,
                                      options);
}

absl::Status RecursivelyDelete(absl::string_view path, const Options& options) {
  return RecursivelyDelete(path, nullptr, nullptr, options);
}

absl::Status DeleteMatching(absl::string_view pattern, const Options& options) {
  std::vector<std::string> paths;
  // A matching error is returned before anything is deleted. The matches go to bulk::Delete in one
  // call, with no recursion into directories here.
  const absl::Status matched = Match(pattern, &paths, options);
  if (!matched.ok()) return matched;
  return bulk::Delete(paths, nullptr, options);
}

}  // namespace file
