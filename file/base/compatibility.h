// The legacy style of the file API on top of the current one. Legacy calls take a
// `file::Operation*` record instead of `file::Options`, store a failure in it (or log it when
// there is none) and return a bool; they work with `FileStat` records instead of stat messages.
//
// Each legacy call with a record runs inside a `file::WithOperation` scope, so that the current
// operation sees the record's deadline, builds its options from the record
// (`file::OptionsFromOperation`) and reports through `HandleStatus`.
#ifndef FILE_BASE_COMPATIBILITY_H_
#define FILE_BASE_COMPATIBILITY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "base/context.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/filestat.h"
#include "file/base/operation.h"
#include "file/base/options.h"
#include "file/base/request_priority.h"
#include "file/base/resources.pb.h"
#include "file/base/set_stat_options.pb.h"
#include "file/base/stat.pb.h"

namespace file {

// The options a record stands for: its credentials, explicit priority, traffic class, data CRC
// and opaque flag. Empty for a null record. Deadline and status are not carried.
Options OptionsFromOperation(const Operation* op);

// The calling thread's current context with the earlier of its deadline and the record's.
base::Context ContextFromOperation(const Operation* op);
std::unique_ptr<base::Context> NewContextFromOperation(const Operation* op);
std::unique_ptr<base::Context> NewContextFromOperation(const Operation& op);

// The stat message and mask that carry the present fields of `options`. `expiration_time` and
// `extended_attributes` are not carried.
void SetStatOptionsToStatProtoAndStatMask(const SetStatOptions& options,
                                          tech::file::StatProto* stat,
                                          tech::file::StatMask* mask);

// Hands a census id to the trace context; request tracing is not part of this library, so this
// does nothing (as `CidToContext`).
void CIDToContext(const stats_census::CID& cid, TraceContext* trace,
                  base::ContextBuilder* builder);

// The options that the legacy create record `f` stands for (its record's options first). Only
// what `f` sets is carried: a default record gives no `open_file`.
Options OptionsFromFileOpenOptions(const FileOpenOptions& f);
// Copies the present fields of `e` into `open_file` and its stat's encryption properties, which
// exist afterwards in every case.
void EncryptionOptionsToOptions(const EncryptionOptions& e, Options* options);
// The disk-time priority of a request class; an unknown class is logged and gives UNSPECIFIED.
tech::file::DiskTimeBucket_Priority RequestPriorityToDiskTimePriority(base::RequestPriority p);

// The settings of RecursivelyCreateDirWithOptions.
struct RecursiveCreateOptions {
  Attr_t attributes = kUnsetAttributes;
  unsigned short mode = 0;
  std::string group;
  Operation* operation = nullptr;
};

// The scope of one legacy call: makes the record's context current until destroyed.
class WithOperation {
 public:
  explicit WithOperation(Operation* op);
  WithOperation(const WithOperation&) = delete;
  WithOperation& operator=(const WithOperation&) = delete;
  ~WithOperation() = default;

  // True for OK; otherwise stores `status` in the record (or logs it) and returns false.
  bool HandleStatus(const absl::Status& status);

 private:
  Operation* op_;
  std::unique_ptr<base::Context> context_;
  base::WithContext scope_;  // destroyed before `context_`
};

// A stat message for a call to fill, converted into `target` (when not null) on destruction,
// whatever the call's outcome.
class StatProtoConverter {
 public:
  explicit StatProtoConverter(FileStat* target) : target_(target) {}
  StatProtoConverter(const StatProtoConverter&) = delete;
  StatProtoConverter& operator=(const StatProtoConverter&) = delete;
  ~StatProtoConverter();

  // The message to fill; null when there is no target.
  tech::file::StatProto* proto() { return target_ != nullptr ? &proto_ : nullptr; }

 private:
  tech::file::StatProto proto_;
  FileStat* target_;
};

namespace compatibility {

// Stat of a path, of an open file and of a path on a given driver, in the legacy style.
bool StatWithOp(absl::string_view path, FileStat* stat, Operation* op);
bool StatWithOp(File* f, FileStat* stat, Operation* op);
absl::Status Stat(File* f, FileStat* stat, const Options& options);
bool StatWithOp(FileFactory* f, absl::string_view path, FileStat* stat, Operation* op);
// `stat` is filled only on OK.
absl::Status Stat(FileFactory* f, absl::string_view path, FileStat* stat,
                  const Options& options);

// The capacity, used and available KiB (rounded up) of the file system of `path`; the outputs
// are untouched on failure, which is not reported.
bool Statfs(FileFactory* f, absl::string_view path, int64_t* capacity, int64_t* used,
            int64_t* available);

// SetStat of the fields that `options` carry.
bool SetStatWithOp(FileFactory* f, absl::string_view path, const SetStatOptions& options,
                   Operation* op);

// Path calls. "No" answers (NOT_FOUND for ExistsWithOp, FAILED_PRECONDITION for ReadableWithOp
// and IsDirectoryWithOp) give false and store nothing.
bool ExistsWithOp(absl::string_view path, Operation* op);
bool ReadableWithOp(absl::string_view path, Operation* op);
bool IsDirectoryWithOp(absl::string_view path, Operation* op);
bool RenameWithOp(absl::string_view from, absl::string_view to, bool overwrite, Operation* op);
bool DeleteWithOp(absl::string_view path, Operation* op);
bool CreateDirWithOp(absl::string_view path, unsigned short mode, Operation* op);
bool CreateDirFullySpecifiedWithOp(absl::string_view path, Attr_t attributes,
                                   unsigned short mode, const char* group, Operation* op);
bool RecursivelyCreateDirWithOptions(absl::string_view path, const RecursiveCreateOptions& r);
bool SetModeWithOp(absl::string_view path, unsigned short mode, Operation* op);
// `ok` gets one entry per path: whether its stat succeeded.
bool BulkStatWithOp(const std::vector<std::string>& paths, std::vector<bool>* ok,
                    std::vector<FileStat>* stats, Operation* op);

// Calls on an open file.
bool CloseWithOp(File* f, Operation* op);
bool FlushWithOp(File* f, Operation* op);
// A flush all the way to the machine's storage.
bool SyncWithOp(File* f, Operation* op);
// Deletes the file's path; the file stays open.
bool DeleteWithOp(File* f, Operation* op);
// Writes return the count the file stored (-1 when it stored none); a negative size is refused
// with -1.
int64_t WriteWithOp(File* f, const void* buf, uint64_t n, Operation* op);
int64_t PWriteWithOp(File* f, int64_t pos, const void* buf, int64_t n, Operation* op);
// Reads return the bytes read (whatever the status, when some were read), 0 at the end of the
// file, -1 on failure.
int64_t ReadWithOp(File* f, void* buf, uint64_t n, Operation* op);
int64_t PReadWithOp(File* f, int64_t pos, void* buf, int64_t n, Operation* op);

// Calls on a given driver.
bool DeleteDirWithOp(FileFactory* f, absl::string_view path, Operation* op);
// file::RecursivelyDeleteWithFactory; a failure goes to the record.
void DeleteRecursivelyWithOp(FileFactory* f, absl::string_view path, int* dirs_not_deleted,
                             int* files_not_deleted, Operation* op);
bool ExistsWithOp(FileFactory* f, absl::string_view path, Operation* op);
// The paths matching `pattern` whose stat succeeded, appended to `results`.
bool Match(FileFactory* f, absl::string_view pattern, std::vector<std::string>* results,
           MatchType type);
bool MatchWithOp(FileFactory* f, absl::string_view pattern, std::vector<std::string>* results,
                 MatchType type, Operation* op);
// Appends the matches and their stats; a failed stat ends the match, restores both lists and
// fails with "Individual Stat() failed.".
bool MatchStatWithOp(FileFactory* f, absl::string_view pattern,
                     std::vector<std::string>* results, std::vector<FileStat>* stats,
                     MatchType type, tech::file::StatMask mask, Operation* op);
// Calls `callback` with each match and its stat (null for a failed stat).
absl::Status Match(FileFactory* f, absl::string_view pattern,
                   std::function<void(absl::string_view, FileStat*, bool*)> callback,
                   const Options& options);
// Unset attributes (0x7fffffff) succeed without a change; unsupported bits are INVALID_ARGUMENT.
bool SetAttributes(FileFactory* f, absl::string_view path, Attr_t a);
bool SetAttributesWithOp(FileFactory* f, absl::string_view path, Attr_t a, Operation* op);
bool SetMode(FileFactory* f, absl::string_view path, unsigned short mode);
bool SetModeWithOp(FileFactory* f, absl::string_view path, unsigned short mode, Operation* op);
bool SetMtime(FileFactory* f, absl::string_view path, long seconds);
bool SetOwner(FileFactory* f, absl::string_view path, const char* owner);
// A null or empty group succeeds without a change.
bool SetGroup(FileFactory* f, absl::string_view path, const char* group);
bool SetGroupWithOp(FileFactory* f, absl::string_view path, const char* group, Operation* op);
bool Snapshot(FileFactory* f, absl::string_view from, absl::string_view to,
              unsigned short first_mode, unsigned short second_mode);
bool SnapshotWithOptions(FileFactory* f, absl::string_view from, absl::string_view to,
                         const tech::file::SnapshotOptions& so, Operation* op);
bool SnapshotWithOp(FileFactory* f, absl::string_view from, absl::string_view to,
                    unsigned short first_mode, unsigned short second_mode, Operation* op);

// Opens the canonical form of `path` with the options `f` stands for, under the context of its
// record. The outcome (OK too) goes to the record. Null on failure.
File* OpenWithOptions(absl::string_view path, const char* mode, const FileOpenOptions& f);

}  // namespace compatibility
}  // namespace file

#endif  // FILE_BASE_COMPATIBILITY_H_
