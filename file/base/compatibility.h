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
#include <memory>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "base/context.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/filestat.h"
#include "file/base/operation.h"
#include "file/base/options.h"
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

}  // namespace compatibility
}  // namespace file

#endif  // FILE_BASE_COMPATIBILITY_H_
