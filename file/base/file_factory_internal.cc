// The defaults of FileFactory's legacy operations, built on the ones every driver implements, and
// the legacy opens and lookups by path.
#include <algorithm>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "file/base/compatibility.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/filesystem.h"
#include "file/base/glob.h"
#include "util/task/status.h"

namespace {

// The stat fields of the three attribute bits: immutable, protected and sticky.
constexpr tech::file::StatMask kAttributeMask = static_cast<tech::file::StatMask>(
    tech::file::STAT_IMMUTABLE | tech::file::STAT_PROTECTED | tech::file::STAT_STICKY);

// The legacy bulk loop: `single(path, record)` for each path with a private copy of `op` (or a
// fresh record), cleared before each path. `results` (when given) gets one entry per path and
// `op` keeps the first failure. True when every path succeeded (also for none).
template <typename Single>
bool LegacyBulkLoop(const std::vector<std::string>& paths, std::vector<bool>* results,
                    file::Operation* op, Single single) {
  // Clearing first makes `results` hold exactly one entry per path, in `paths` order, whatever it
  // held before; with no paths it ends empty.
  if (results != nullptr) results->clear();
  // Each single call writes into this private record, never into `op`, so a later path cannot
  // overwrite the failure kept there; with no `op` a default record is used.
  file::Operation private_op;
  if (op != nullptr) private_op.CopyFrom(*op);
  bool all_ok = true;
  for (const std::string& path : paths) {
    // Without this, a failure of one path would still show in the record when the next path is
    // tried.
    private_op.ClearError();
    const bool ok = single(path, &private_op);
    if (results != nullptr) results->push_back(ok);
    all_ok = all_ok && ok;
    // Copies only while `op` is still ok, so `op` keeps the first failure: for paths a, b, c where
    // b and c fail, results become true, false, false and `op` holds b's error. An `op` that
    // already held an error is left as it was.
    if (op != nullptr && op->status().ok() && !private_op.status().ok()) op->CopyFrom(private_op);
  }
  return all_ok;
}

// SetStat of one stat field for each path, without any record.
bool BulkSetStatField(const std::vector<std::string>& paths, tech::file::StatMask mask,
                      const tech::file::StatProto& stat, std::vector<bool>* results) {
  // Unlike LegacyBulkLoop, no failure is kept anywhere; a caller learns only the per-path booleans
  // and the overall result.
  if (results != nullptr) results->clear();
  bool all_ok = true;
  for (const std::string& path : paths) {
    // `mask` limits the write to the one field set in `stat`, so the other stat fields of each
    // path are left alone.
    const bool ok = file::SetStat(path, mask, stat, file::Defaults()).ok();
    if (results != nullptr) results->push_back(ok);
    all_ok = all_ok && ok;
  }
  return all_ok;
}

// Logs at info level and changes nothing; the callers then report success.
void LogIgnoredDefault(const char* path, const char* what) {
  LOG(INFO) << "Ignored attempts to set \"" << path << "\" to default " << what;
}

}  // namespace

bool FileFactory::MatchWithOp(const char* pattern, std::vector<std::string>* results,
                              file::MatchType type, file::Operation* op) {
  // Match returns only a boolean, so a failure leaves just an unknown status with an empty message
  // in `op`.
  const bool matched = Match(pattern, results, type);
  if (!matched) file::SetOpStatus(absl::UnknownError(""), op);
  return matched;
}

// ----- Legacy bulk operations -----

bool FileFactory::BulkDeleteWithOp(const std::vector<std::string>& paths,
                                   std::vector<bool>* results, file::Operation* op) {
  if (results != nullptr) results->clear();
  file::WithOperation scope(op);
  // Options are taken from `op` once and reused for every path.
  const file::Options options = file::OptionsFromOperation(op);
  bool all_ok = true;
  for (const std::string& path : paths) {
    const absl::Status status = file::Delete(path, options);
    if (results != nullptr) results->push_back(status.ok());
    all_ok = all_ok && status.ok();
    // The first failing Delete's status goes into `op`; later failures show only in `results` and
    // the return value.
    if (op != nullptr && op->status().ok() && !status.ok()) op->set_status(status);
  }
  return all_ok;
}

bool FileFactory::BulkDeleteDir(const std::vector<std::string>& paths,
                                std::vector<bool>* results) {
  file::Operation op;
  // The record is local and fresh, so the result is true only when every directory was deleted and
  // no error was kept.
  return BulkDeleteDirWithOp(paths, results, &op) && op.status().ok();
}

bool FileFactory::BulkDeleteDirWithOp(const std::vector<std::string>& paths,
                                      std::vector<bool>* results, file::Operation* op) {
  return LegacyBulkLoop(paths, results, op, [](const std::string& path, file::Operation* record) {
    return File::DeleteDirWithOp(path.c_str(), record);
  });
}

bool FileFactory::BulkSetAttributes(const std::vector<std::string>& paths, Attr_t attributes,
                                    std::vector<bool>* results) {
  file::Operation op;
  // The record here is discarded, so only the boolean result reaches the caller.
  return BulkSetAttributesWithOp(paths, attributes, results, &op);
}

bool FileFactory::BulkSetAttributesWithOp(const std::vector<std::string>& paths,
                                          Attr_t attributes, std::vector<bool>* results,
                                          file::Operation* op) {
  return LegacyBulkLoop(paths, results, op,
                        [attributes](const std::string& path, file::Operation* record) {
                          return File::SetAttributesWithOp(path, attributes, record);
                        });
}

bool FileFactory::BulkSetOwner(const std::vector<std::string>& paths, const char* owner,
                               std::vector<bool>* results) {
  tech::file::StatProto stat;
  stat.set_owner(owner);
  // Every path gets the same owner, and only STAT_OWNER is written.
  return BulkSetStatField(paths, tech::file::STAT_OWNER, stat, results);
}

bool FileFactory::BulkSetGroup(const std::vector<std::string>& paths, const char* group,
                               std::vector<bool>* results) {
  tech::file::StatProto stat;
  stat.set_group(group);
  return BulkSetStatField(paths, tech::file::STAT_GROUP, stat, results);
}

bool FileFactory::BulkSetStatWithOp(const std::vector<std::string>& paths,
                                    const file::SetStatOptions& options,
                                    std::vector<bool>* results, file::Operation* op) {
  return LegacyBulkLoop(paths, results, op,
                        [&options](const std::string& path, file::Operation* record) {
                          return File::SetStatWithOp(path, options, record);
                        });
}

// ----- Legacy path operations -----

bool FileFactory::ExistsWithOp(const char* path, file::Operation* op) {
  std::vector<std::string> results;
  // Escaping the path makes glob characters in it match themselves, so "a*" asks about a file
  // literally named "a*", not every name starting with "a". A failed match counts as absent, with
  // its error in `op`.
  if (!File::MatchWithOp(util::GlobEscape(path), &results, op)) return false;
  // The match must return the path itself, compared exactly, before it counts as existing.
  return std::find(results.begin(), results.end(), path) != results.end();
}

bool FileFactory::Statfs(const char* path, int64_t* capacity, int64_t* used,
                         int64_t* available) {
  return file::compatibility::Statfs(this, path, capacity, used, available);
}

bool FileFactory::SetAttributes(const char* path, Attr_t attributes) {
  return SetAttributesWithOp(path, attributes, nullptr);
}

bool FileFactory::SetAttributesWithOp(const char* path, Attr_t attributes, file::Operation* op) {
  // The unset value means leave attributes alone: it is logged and reported as success without
  // touching the file.
  if (attributes == file::kUnsetAttributes) {
    LogIgnoredDefault(path, " attributes");
    return true;
  }
  // Attributes that normalization would change are refused, with their numeric value in the
  // message, rather than written in altered form.
  if (file::NormalizeAttributes(attributes) != attributes) {
    file::SetOpStatus(absl::InvalidArgumentError(absl::StrCat(
                          "Cannot set \"", path, "\" with unsupported attributes: ",
                          static_cast<unsigned>(attributes))),
                      op);
    return false;
  }
  tech::file::StatProto stat;
  file::SetStatProtoAttributes(attributes, &stat);
  // kAttributeMask writes only the three attribute bits, leaving mode, owner and the other fields
  // as they were.
  const absl::Status status = SetStat(path, kAttributeMask, stat, file::Defaults());
  if (!status.ok()) file::SetOpStatus(status, op);
  return status.ok();
}

bool FileFactory::SetMtime(const char* path, time_t seconds) {
  tech::file::StatProto stat;
  // Seconds become nanoseconds through absl::Time: 2 seconds gives 2000000000.
  stat.set_mtime_nsecs(absl::ToUnixNanos(absl::FromTimeT(seconds)));
  const absl::Status status = SetStat(path, tech::file::STAT_MTIME_NSECS, stat, file::Defaults());
  // There is no record here, so a failure is only logged at error level.
  if (!status.ok()) LOG(ERROR) << util::StatusToString(status);
  return status.ok();
}

bool FileFactory::SetGroupWithOp(const char* path, const char* group, file::Operation* op) {
  // A null or empty group is treated like the unset default: logged and reported as success.
  if (group == nullptr || *group == '\0') {
    LogIgnoredDefault(path, "group");
    return true;
  }
  tech::file::StatProto stat;
  stat.set_group(group);
  const absl::Status status = SetStat(path, tech::file::STAT_GROUP, stat, file::Defaults());
  if (!status.ok()) file::SetOpStatus(status, op);
  return status.ok();
}

bool FileFactory::SetStatWithOp(const std::string& path, const file::SetStatOptions& options,
                                file::Operation* op) {
  return file::compatibility::SetStatWithOp(this, path, options, op);
}

// ----- Legacy opens and lookups by path -----

File* FileFactory::LegacyCreateFullySpecified(const char* path, const char* mode,
                                              Attr_t attributes, unsigned short permissions,
                                              const char* group) {
  FileOpenOptions options;
  options.attributes = attributes;
  options.permissions = permissions;
  // A null group is stored as an empty string, so the options never hold a null group.
  options.group = group != nullptr ? group : "";
  return LegacyCreateWithOptions(path, mode, options);
}

File* FileFactory::LegacyCreateWithOptions(const char* path, const char* mode,
                                           const FileOpenOptions& options) {
  // Without a path there is nothing to look up; the error goes to the record carried in the
  // options.
  if (path == nullptr) {
    file::SetOpStatus(absl::InvalidArgumentError("CreateWithOptions called with nullptr filename"),
                      options.operation);
    return nullptr;
  }
  const std::string canonical = File::CanonicalizeFileName(path);
  VLOG(3) << "LegacyCreateWithOptions(" << canonical << ", " << mode << ")";
  FileFactory* factory = nullptr;
  // The driver is found by the canonical name, and that same name, not the caller's spelling, is
  // passed on; the open is done by the driver found, which need not be this one.
  const absl::Status status = Find(canonical, &factory, file::Defaults());
  if (!status.ok()) {
    file::SetOpStatus(status, options.operation);
    return nullptr;
  }
  return factory->CreateWithOptions(canonical.c_str(), mode, options);
}

File* FileFactory::LegacyOpenAsync(const char* path, const char* mode, AsyncIO* io) {
  // A null or empty path yields null without writing any status.
  if (path == nullptr || *path == '\0') return nullptr;
  // Opens with unset attributes, the 0xFFFF permissions and no group.
  File* file = LegacyCreateFullySpecified(path, mode, file::kUnsetAttributes, 0xFFFF, nullptr);
  if (file == nullptr) return nullptr;
  if (file->OpenAsync(io)) return file;
  // A file that opened but could not start asynchronous use is closed, its close result dropped,
  // so the caller sees only null.
  file->Close(file::Defaults()).IgnoreError();
  return nullptr;
}

std::shared_ptr<FileFactory> FileFactory::Find(absl::string_view path) {
  FileFactory* factory = nullptr;
  const absl::Status status =
      Find(File::CanonicalizeFileName(path), &factory, file::Defaults());
  if (!status.ok()) {
    LOG(ERROR) << "FileFactory::Find failed for file '" << path
               << "': " << util::StatusToString(status);
    return nullptr;
  }
  // The no-op deleter means the shared_ptr never frees the driver; dropping the last copy leaves
  // the registered driver alive.
  return std::shared_ptr<FileFactory>(factory, [](FileFactory*) {});
}

FileFactory* StatPrepare(absl::string_view path, std::string* canonical) {
  // Only a string_view with a null data pointer is caught here; an empty but non-null path goes on
  // to canonicalization. A null `canonical` aborts at the CHECK.
  if (path.data() == nullptr) {
    LOG(ERROR) << "Null filename passed to File::StatAsync or Stat";
    return nullptr;
  }
  CHECK(canonical != nullptr);
  *canonical = File::CanonicalizeFileName(path);
  // When no driver claims the canonical name it is logged as unsupported and null is returned,
  // with `canonical` still filled.
  FileFactory* factory = FindFactoryOrNull(*canonical);
  if (factory == nullptr) file::LogUnsupportedFile(*canonical);
  return factory;
}

FileFactory* ExtendedMatchPrepare(absl::string_view pattern, std::string* canonical) {
  if (pattern.data() == nullptr) {
    LOG(ERROR) << "Null pattern passed to ExtendedMatch, " << "ExtendedMatchAsync, or MatchStat";
    return nullptr;
  }
  CHECK(canonical != nullptr);
  *canonical = File::CanonicalizeFileName(pattern);
  // Unlike StatPrepare, a pattern no driver claims returns null without any log.
  return FindFactoryOrNull(*canonical);
}
