// The driver of the file API for files on the local disk: `LocalFileFactory`, registered as
// "local-file" (`FileFactory::local_file`) when the library is loaded, serves every path that no
// other driver claims, relative paths included (file_factory.h). Its open files are `LocalFile`s,
// each over one POSIX descriptor.
//
//   RETURN_IF_ERROR(file::SetContents("/tmp/notes.txt", "hello\n", file::Defaults()));
//   std::vector<std::string> names;
//   RETURN_IF_ERROR(file::Match("/tmp/*.txt", &names, file::Defaults()));
//
// The driver opens what the caller names, with the process's own rights, and follows symbolic
// links as POSIX calls do; the registry's allowed-prefix and parent-traversal checks apply before
// a path reaches it, as for every driver.
//
// Errors: every failed system call becomes a status with the canonical code of its errno
// (errors.h) and a message that names the operation and the path; interrupted calls are retried.
// Nothing here stops the process. Operations the driver does not offer keep the answers of the
// base classes (UNIMPLEMENTED or false).
//
// Thread-safety: the driver is stateless and safe from any thread. A `LocalFile` is used by one
// thread at a time.
#ifndef FILE_LOCALFILE_LOCALFILE_H_
#define FILE_LOCALFILE_LOCALFILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/errorcode.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/filestat.h"
#include "file/base/options.h"
#include "file/base/stat.pb.h"

namespace file {
namespace localfile {

// An open file on the local disk. Made by LocalFileFactory::Open; ends with Close.
//
// Reads follow the file API's rules: a read of `length` bytes that finds fewer before the end of
// the file returns what it found with OUT_OF_RANGE, or OK when the options allow partial reads;
// a read at the end finds nothing and is OUT_OF_RANGE. Writes go straight to the descriptor (the
// driver keeps no buffer), so Flush only forces the bytes to the device, and only when the flush
// options say FROM_MACHINE.
class LocalFile : public File {
 public:
  // Takes over `descriptor`. `readable`, `writable` and `append` say how it was opened.
  LocalFile(absl::string_view name, int descriptor, bool readable, bool writable, bool append);

  // Closes the descriptor and ends the file's life. The status is close(2)'s; asking for an
  // immutable file gives UNIMPLEMENTED after the close, since local files cannot be made so.
  absl::Status Close(const Options& options) override;
  absl::Status Read(absl::Cord* out, int64_t length, const Options& options) override;
  // Writes all of `data` or fails; `*written` gets the bytes written, or -1 when none were.
  absl::Status Write(const absl::Cord& data, int64_t* written, const Options& options) override;
  absl::Status Flush(const Options& options) override;
  // Positions past the end are refused (OUT_OF_RANGE) for files opened only for reading; a
  // writable file may seek past its end, and a later write leaves a hole.
  absl::Status Seek(int64_t position, const Options& options) override;
  absl::Status Tell(int64_t* position, const Options& options) override;
  // True once a read has met the end, or when the position is at or past the end of a regular
  // file with bytes in it. (Files such as those under /proc report no size, so only a read can
  // find their end.)
  bool eof() override;
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const Options& options) override;
  // FAILED_PRECONDITION for a file opened for appending, where the system would append instead.
  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const Options& options) override;
  absl::Status Truncate(int64_t length, const Options& options) override;

  // The status of the open descriptor (so also of a file renamed or deleted since it was opened).
  absl::Status Stat(tech::file::StatProto* stat, const Options& options) override;
  absl::Status Stat(FileStat* stat, const Options& options) override;
  int64_t Size() override;

  // The last failure of this file's operations, for the legacy error calls.
  std::string GetCurrentErrorMessage() override;
  ErrorCode GetCurrentErrorCode() override;
  void ClearError() override;

  int descriptor() const { return descriptor_; }

 private:
  ~LocalFile() override;

  // Reads up to `length` bytes at `offset` (at the current position when negative) into `out`
  // and sets `*count` to the bytes appended. OK at the end of the file too.
  absl::Status ReadBytes(int64_t offset, int64_t length, absl::Cord* out, int64_t* count);
  // Writes all of `data` at `offset` (at the current position when negative).
  absl::Status WriteBytes(int64_t offset, const absl::Cord& data, int64_t* written);
  // The file API's answer to a read that asked for `length` bytes at `position` and got `count`.
  absl::Status ReadResult(int64_t position, int64_t length, int64_t count,
                          const Options& options) const;
  // Keeps `status` (a failure) for the legacy error calls and returns it.
  absl::Status Fail(absl::Status status);
  absl::Status FailWithErrno(int errno_value, absl::string_view operation);

  const int descriptor_;
  const bool readable_;
  const bool writable_;
  const bool append_;
  bool at_end_ = false;  // a read met the end of the file
  ErrorCode last_error_code_ = ErrorCode::kNoError;
  std::string last_error_message_;
};

// The driver. Paths are used as given: relative paths are relative to the working directory.
class LocalFileFactory : public FileFactory {
 public:
  // Modes "r", "w", "a", "r+", "w+" and "a+" as for fopen(3), each optionally with 'b' or 't'
  // (which change nothing). The open options' `no_overwrite` makes the creating modes exclusive
  // (ALREADY_EXISTS when the file exists); `open_file.stat` gives the permission bits of a new
  // file (0666 by default; the process's umask applies), its group, and a sticky bit. Immutable
  // or protected files are UNIMPLEMENTED. A directory cannot be opened (FAILED_PRECONDITION).
  absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                    const Options& options) override;
  // Moves `from` to `to`, which the options' `rename_options.overwrite` lets replace an existing
  // file atomically; without it an existing `to` is ALREADY_EXISTS. `to` must be served by this
  // driver (INVALID_ARGUMENT otherwise) and lie on the same file system (FAILED_PRECONDITION).
  absl::Status Rename(absl::string_view from, absl::string_view to,
                      const Options& options) override;
  // Creates one directory with the mode of `create_dir.stat` (0777 by default, less the umask):
  // ALREADY_EXISTS when the path exists, NOT_FOUND when its parent is missing.
  absl::Status CreateDir(absl::string_view path, const Options& options) override;
  // Appends the paths matching the glob `pattern` (glob(3)), without the names that the match
  // type filters out (FileFactory::FilterMatches). A pattern that matches nothing is a success
  // with no names; a directory that cannot be read is a failure.
  bool Match(const char* pattern, std::vector<std::string>* results,
             MatchType type) override;
  // Match, with the failure's status in the record.
  bool MatchWithOp(const char* pattern, std::vector<std::string>* results, MatchType type,
                   Operation* op) override;
  // Calls `callback` with each match and its stat (or the stat's failure) as the options ask.
  absl::Status Match(
      absl::string_view pattern,
      const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                               bool*)>& callback,
      const Options& options) override;
  using FileFactory::Match;
  // stat(2) of `path` (links followed), with the fields of the options' stat mask.
  absl::Status Stat(absl::string_view path, tech::file::StatProto* stat,
                    const Options& options) override;
  using FileFactory::Stat;
  // statvfs(3) of the file system that holds `path`.
  absl::Status FSStat(absl::string_view path, tech::file::FSStat* fsstat,
                      const Options& options) override;
  // Removes a file, a symbolic link (not what it points to) or an empty directory. A directory
  // with entries is FAILED_PRECONDITION; recursive deletion lists and removes the tree through
  // the generic walk of the file API.
  absl::Status Delete(absl::string_view path, const Options& options) override;
  // Removes an empty directory; anything else fails.
  bool DeleteDirWithOp(const std::string& path, Operation* op) override;
  // Changes the mode, sticky bit, owner, group, modification and access times that `mask`
  // selects. Making a file immutable or protected, and every other field, is UNIMPLEMENTED;
  // nothing is changed then.
  absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                       const tech::file::StatProto& stat, const Options& options) override;

  // The legacy opens: Open with default options, or with the permissions, group and attributes
  // given. Failures are logged (or stored in the create options' record) and give null.
  File* Create(const char* path, const char* mode) override;
  File* CreateFullySpecified(const char* path, const char* mode, Attr_t attributes,
                             unsigned short permissions, const char* group) override;
  File* CreateWithOptions(const char* path, const char* mode,
                          const FileOpenOptions& options) override;
};

// Fills `stat` from `info` with the fields `mask` selects.
void StatToStatProto(const struct stat& info, uint64_t mask, tech::file::StatProto* stat);

}  // namespace localfile
}  // namespace file

#endif  // FILE_LOCALFILE_LOCALFILE_H_
