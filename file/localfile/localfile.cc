/*
 * Implements the local-disk driver: `LocalFile` wraps one POSIX descriptor, and `LocalFileFactory`
 * opens, renames, stats, matches, deletes and changes the attributes of paths with system calls.
 * Open turns a stdio-style mode into open(2) flags and into the readable, writable and append
 * flags each `LocalFile` checks before it does I/O. Reads and writes loop over partial system
 * calls, retry on EINTR and turn errno into statuses through ErrnoToStatus. Failures that pass
 * through Fail or FailWithErrno are also kept as the file's last error code and message. Close
 * deletes the object, so it must be the last call made on a `LocalFile`.
 */
#include "file/localfile/localfile.h"

#include <fcntl.h>
#include <glob.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "absl/base/attributes.h"
#include "absl/log/log.h"
#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "base/user_names.h"
#include "file/base/compatibility.h"
#include "file/base/operation.h"
#include "file/localfile/errors.h"

namespace file {
namespace localfile {
namespace {

// The largest buffer one read step allocates, so that asking for far more than a file holds
// costs no more than this.
constexpr int64_t kMaxReadPiece = int64_t{8} << 20;
// Pieces at least this full are handed to the Cord as they are; emptier ones are copied, so
// that a short read near the end does not keep a large buffer alive.
constexpr int64_t kMinSharedPiece = 4096;

// How a mode string opens a file.
struct OpenMode {
  int flags = 0;
  bool readable = false;
  bool writable = false;
  // Besides O_APPEND, this makes Open move to the end of the file and makes PWrite refuse.
  bool append = false;
};

// "r", "w" or "a", then at most one '+', with any number of 'b' and 't' anywhere after the first
// letter.
bool ParseMode(absl::string_view mode, OpenMode* parsed) {
  // The suffix is checked before the first letter. "rb+" gives O_RDWR, readable and writable; "a"
  // gives O_WRONLY|O_CREAT|O_APPEND, writable only. A second '+' fails, because `plus` is already
  // set and '+' is neither 'b' nor 't'.
  if (mode.empty()) return false;
  bool plus = false;
  for (char c : mode.substr(1)) {
    if (c == '+' && !plus) {
      plus = true;
    } else if (c != 'b' && c != 't') {
      return false;
    }
  }
  switch (mode[0]) {
    case 'r':
      parsed->flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      parsed->flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      parsed->flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      parsed->append = true;
      break;
    default:
      return false;
  }
  // "r" alone reads, "w" and "a" alone write, and '+' adds the other direction.
  parsed->readable = mode[0] == 'r' || plus;
  parsed->writable = mode[0] != 'r' || plus;
  return true;
}

// A path for the system calls. A NUL inside would silently cut the path short, so such paths
// are refused.
absl::Status ToSystemPath(absl::string_view path, std::string* out) {
  if (path.find('\0') != absl::string_view::npos) {
    return absl::InvalidArgumentError(
        absl::StrCat("Path contains a NUL character: ", absl::CEscape(path)));
  }
  *out = std::string(path);
  return absl::OkStatus();
}

// Runs `call` until it is not interrupted; its last result.
template <typename Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  // Only a negative result with errno EINTR repeats the call. errno is looked at only after a
  // negative result, so a stale EINTR left over from a successful call does no harm.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

int64_t Nanos(const struct timespec& time) {
  // Example: 1 s and 5 ns give 1000000005.
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct timespec ToTimespec(int64_t nanos) {
  struct timespec time;
  // Division truncates toward zero, so -1 ns first gives tv_sec 0 and tv_nsec -1. The borrow below
  // turns that into tv_sec -1 and tv_nsec 999999999, which keeps tv_nsec in [0, 1e9).
  time.tv_sec = static_cast<time_t>(nanos / 1000000000);
  time.tv_nsec = static_cast<long>(nanos % 1000000000);
  if (time.tv_nsec < 0) {
    time.tv_nsec += 1000000000;
    --time.tv_sec;
  }
  return time;
}

// The value fits in 64 bits, so the high word is always 0.
void SetUnsigned128(uint64_t value, tech::file::Unsigned128* out) {
  out->set_low(value);
  out->set_high(0);
}

// The group named `name`; INVALID_ARGUMENT when there is none.
absl::Status GroupId(const std::string& name, gid_t* gid) {
  if (LookupGIDByGroupName(name, gid)) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat("Unknown group '", name, "'"));
}

absl::Status UserId(const std::string& name, uid_t* uid) {
  if (LookupUIDByName(name, uid)) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat("Unknown user '", name, "'"));
}

// Gives a newly opened descriptor the group and sticky bit that the open status asks for.
absl::Status ApplyOpenStatus(int descriptor, const struct stat& info,
                             const tech::file::StatProto& wanted, absl::string_view path) {
  // An empty group name leaves the group as it is. The uid of -1 makes fchown keep the owner.
  if (wanted.has_group() && !wanted.group().empty()) {
    gid_t gid = 0;
    absl::Status status = GroupId(wanted.group(), &gid);
    if (!status.ok()) return status;
    if (fchown(descriptor, static_cast<uid_t>(-1), gid) != 0) {
      return ErrnoToStatus(errno, "chown", path);
    }
  }
  // The sticky bit is only ever added here, never cleared, and the other permission bits are kept
  // from `info`.
  if (wanted.sticky() && (info.st_mode & S_ISVTX) == 0 &&
      fchmod(descriptor, (info.st_mode & 07777) | S_ISVTX) != 0) {
    return ErrnoToStatus(errno, "chmod", path);
  }
  return absl::OkStatus();
}

// The first failure to read a directory during one glob(3) call on this thread. glob's error
// callback takes no argument of ours, hence the thread-local record.
struct GlobFailure {
  int errno_value = 0;
  std::string directory;
};
// Set only for the length of one glob call and reset right after it, so the callback of any other
// call sees null and records nothing.
thread_local GlobFailure* glob_failure = nullptr;

int RecordGlobFailure(const char* directory, int errno_value) {
  // A directory the pattern names that does not exist simply matches nothing.
  if (errno_value == ENOENT || errno_value == ENOTDIR) return 0;
  // Only the first failure is kept. The callback always returns 0, so glob carries on past
  // directories it cannot read.
  if (glob_failure != nullptr && glob_failure->errno_value == 0) {
    glob_failure->errno_value = errno_value;
    glob_failure->directory = directory;
  }
  return 0;
}

// Appends the names matching `pattern` and filters them as the match type asks.
absl::Status GlobNames(absl::string_view pattern, MatchType type,
                       std::vector<std::string>* names) {
  std::string system_pattern;
  absl::Status status = ToSystemPath(pattern, &system_pattern);
  if (!status.ok()) return status;
  GlobFailure failure;
  glob_failure = &failure;
  glob_t found;
  const int flags = (type & MATCH_DOT_FILES) != 0 ? GLOB_PERIOD : 0;
  const int result = glob(system_pattern.c_str(), flags, &RecordGlobFailure, &found);
  glob_failure = nullptr;
  // Every path after glob frees `found`, including those that fail.
  if (result == GLOB_NOSPACE) {
    globfree(&found);
    return absl::ResourceExhaustedError(absl::StrCat("Out of memory matching ", pattern));
  }
  // A failure recorded for a directory wins over any matches that were found.
  if (failure.errno_value != 0) {
    globfree(&found);
    return ErrnoToStatus(failure.errno_value, "match: read directory", failure.directory);
  }
  // `first` is where this call's names begin, so FilterMatches filters only the new names and
  // leaves the caller's earlier entries alone.
  const size_t first = names->size();
  if (result == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) names->emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  // GLOB_NOMATCH counts as success with nothing added; any other nonzero result fails.
  if (result != 0 && result != GLOB_NOMATCH) {
    return absl::UnknownError(absl::StrCat("Match of ", pattern, " failed"));
  }
  FileFactory::FilterMatches(system_pattern.c_str(), names, type, static_cast<int>(first));
  return absl::OkStatus();
}

// Each match option adds its bit to MATCH_DEFAULT.
MatchType MatchTypeOf(const Options& options) {
  int type = MATCH_DEFAULT;
  if (options.match().match_dot_files()) type |= MATCH_DOT_FILES;
  if (options.match().match_recovery_files()) type |= MATCH_RECOVERY_FILES;
  if (options.match().strict()) type |= MATCH_STRICT;
  return static_cast<MatchType>(type);
}

bool Selected(uint64_t mask, tech::file::StatMask bit) { return (mask & bit) != 0; }

}  // namespace

// Only the fields the mask selects are set after Clear. A FIFO is reported as FILE with `fifo`
// set. The mode keeps only the 0777 bits, and the sticky bit is reported on its own. Owner and
// group fall back to the numeric id when no name is found. Immutable and protected are always
// false.
void StatToStatProto(const struct stat& info, uint64_t mask, tech::file::StatProto* stat) {
  stat->Clear();
  if (Selected(mask, tech::file::STAT_LENGTH)) stat->set_length(info.st_size);
  if (Selected(mask, tech::file::STAT_FILE_TYPE)) {
    stat->set_file_type(S_ISDIR(info.st_mode) ? tech::file::DIRECTORY : tech::file::FILE);
    if (S_ISFIFO(info.st_mode)) stat->set_fifo(true);
  }
  if (Selected(mask, tech::file::STAT_MODE)) stat->set_mode(info.st_mode & 0777);
  if (Selected(mask, tech::file::STAT_MTIME_NSECS)) stat->set_mtime_nsecs(Nanos(info.st_mtim));
  if (Selected(mask, tech::file::STAT_FUZZY_ATIME_NSECS)) {
    stat->set_fuzzy_atime_nsecs(Nanos(info.st_atim));
  }
  if (Selected(mask, tech::file::STAT_OWNER)) {
    std::string owner = UserName(info.st_uid);
    stat->set_owner(owner.empty() ? absl::StrCat(info.st_uid) : owner);
  }
  if (Selected(mask, tech::file::STAT_GROUP)) {
    std::string group;
    if (!LookupGroupNameByGID(info.st_gid, &group)) group = absl::StrCat(info.st_gid);
    stat->set_group(group);
  }
  if (Selected(mask, tech::file::STAT_IMMUTABLE)) stat->set_immutable(false);
  if (Selected(mask, tech::file::STAT_PROTECTED)) stat->set_protected_(false);
  if (Selected(mask, tech::file::STAT_STICKY)) stat->set_sticky((info.st_mode & S_ISVTX) != 0);
}

// ---- LocalFile ----

LocalFile::LocalFile(absl::string_view name, int descriptor, bool readable, bool writable,
                     bool append)
    : File(name),
      descriptor_(descriptor),
      readable_(readable),
      writable_(writable),
      append_(append) {}

LocalFile::~LocalFile() = default;

// Records the file code derived from the status's canonical code, and its message, then returns
// the status unchanged.
absl::Status LocalFile::Fail(absl::Status status) {
  last_error_code_ = CanonicalStatusToFileError(status);
  last_error_message_ = std::string(status.message());
  return status;
}

// The recorded code comes straight from the errno, not from the status's canonical code.
absl::Status LocalFile::FailWithErrno(int errno_value, absl::string_view operation) {
  absl::Status status = ErrnoToStatus(errno_value, operation, filename());
  last_error_code_ = ErrnoToFileErrorCode(errno_value);
  last_error_message_ = std::string(status.message());
  return status;
}

absl::Status LocalFile::Close(const Options& options) {
  // The descriptor is released even when close(2) is interrupted, so that is no failure.
  absl::Status status;
  // The mutability checks run only after a successful close(2), and the descriptor is already
  // closed by the time they can fail.
  if (close(descriptor_) != 0 && errno != EINTR) status = ErrnoToStatus(errno, "close", filename());
  const int mutability = options.close().mutability();
  if (status.ok() && mutability == tech::file::CloseOptions::IMMUTABLE) {
    status = absl::UnimplementedError(
        absl::StrCat("Local files cannot be made immutable: ", filename()));
  } else if (status.ok() && mutability != tech::file::CloseOptions::UNKNOWN &&
             mutability != tech::file::CloseOptions::MUTABLE) {
    status = absl::InvalidArgumentError(absl::StrCat(
        "Unrecognized Close() mutability value: ", mutability, ", for ", filename()));
  }
  // The object is deleted whatever the result, so no call may follow Close.
  delete this;
  return status;
}

// Reads in pieces of at most kMaxReadPiece. A negative offset means read(2) at the descriptor's
// position; otherwise pread(2) at offset + count + filled. Example: 20 MiB asked of a 10 MiB file:
// the first 8 MiB piece fills, the second gets 2 MiB, which marks the end, and count is 10 MiB.
absl::Status LocalFile::ReadBytes(int64_t offset, int64_t length, absl::Cord* out,
                                  int64_t* count) {
  *count = 0;
  while (*count < length) {
    const int64_t piece = std::min(length - *count, kMaxReadPiece);
    std::unique_ptr<char[]> buffer(new char[piece]);
    int64_t filled = 0;
    int read_errno = 0;
    // A result of 0 is the end of the file and a negative one is an error; both end this piece.
    while (filled < piece) {
      char* const into = buffer.get() + filled;
      const size_t want = static_cast<size_t>(piece - filled);
      const ssize_t n = RetryOnInterrupt([&] {
        return offset < 0 ? read(descriptor_, into, want)
                          : pread(descriptor_, into, want, offset + *count + filled);
      });
      if (n < 0) read_errno = errno;
      if (n <= 0) break;
      filled += n;
    }
    // A buffer is handed over only when it holds at least 4096 bytes and is at least half full. In
    // the example above the 2 MiB tail of an 8 MiB piece is copied instead.
    if (filled >= kMinSharedPiece && filled * 2 >= piece) {
      char* const bytes = buffer.release();
      out->Append(absl::MakeCordFromExternal(absl::string_view(bytes, filled),
                                             [bytes](absl::string_view) { delete[] bytes; }));
    } else if (filled > 0) {
      out->Append(absl::string_view(buffer.get(), filled));
    }
    *count += filled;
    // Bytes read before the error stay in `out` and in `count`.
    if (read_errno != 0) return FailWithErrno(read_errno, "read");
    // A piece that did not fill means the end of the file, so no further piece is read.
    if (filled < piece) break;  // the end of the file
  }
  return absl::OkStatus();
}

absl::Status LocalFile::ReadResult(int64_t position, int64_t length, int64_t count,
                                   const Options& options) const {
  // A full read is OK. No bytes at all is OUT_OF_RANGE even with partial_read. A short read with
  // some bytes is OK only with partial_read.
  if (count == length) return absl::OkStatus();
  if (count == 0) {
    return absl::OutOfRangeError(
        absl::StrCat("Read at position ", position, " is at the end of ", filename()));
  }
  if (options.read().partial_read()) return absl::OkStatus();
  return absl::OutOfRangeError(absl::StrCat(length, " bytes requested at position ", position,
                                            " but only ", count, " bytes were left in ",
                                            filename()));
}

absl::Status LocalFile::Read(absl::Cord* out, int64_t length, const Options& options) {
  if (length < 0) {
    return Fail(absl::InvalidArgumentError(
        absl::StrCat("Number of bytes to be read must be nonnegative but was ", length)));
  }
  // A zero-length read succeeds before the readability check, so even a write-only file accepts
  // it.
  if (length == 0) return absl::OkStatus();
  if (!readable_) {
    return Fail(absl::FailedPreconditionError(
        absl::StrCat("read ", filename(), ": the file is not open for reading")));
  }
  int64_t count = 0;
  absl::Status status = ReadBytes(-1, length, out, &count);
  if (!status.ok()) return status;
  // A short sequential read sets `at_end_`, so eof() can answer without a system call; Write and
  // Seek clear it again.
  at_end_ = count < length;
  if (!at_end_) return absl::OkStatus();
  // The position only matters for the message of a short read.
  const int64_t position = lseek(descriptor_, 0, SEEK_CUR);
  // The position after the read minus `count` is where the read began. It is -1 when lseek fails,
  // as it does on a pipe.
  return ReadResult(position < 0 ? -1 : position - count, length, count, options);
}

absl::Status LocalFile::PRead(int64_t offset, absl::Cord* out, int64_t length,
                              const Options& options) {
  if (length < 0) {
    return Fail(absl::InvalidArgumentError(
        absl::StrCat("Number of bytes to be read must be nonnegative but was ", length)));
  }
  if (length == 0) return absl::OkStatus();
  // The offset is checked only after the zero-length shortcut, so a zero-length read at a negative
  // offset still succeeds.
  if (offset < 0) {
    return Fail(absl::InvalidArgumentError(
        absl::StrCat("Position from which to read must be nonnegative but was ", offset)));
  }
  if (!readable_) {
    return Fail(absl::FailedPreconditionError(
        absl::StrCat("read ", filename(), ": the file is not open for reading")));
  }
  int64_t count = 0;
  absl::Status status = ReadBytes(offset, length, out, &count);
  if (!status.ok()) return status;
  return ReadResult(offset, length, count, options);
}

absl::Status LocalFile::WriteBytes(int64_t offset, const absl::Cord& data, int64_t* written) {
  int64_t done = 0;
  absl::Status status;
  for (absl::string_view chunk : data.Chunks()) {
    while (!chunk.empty()) {
      // A negative offset writes at the descriptor's position. Otherwise `offset + done` advances
      // over the chunks already written.
      const ssize_t n = RetryOnInterrupt([&] {
        return offset < 0 ? write(descriptor_, chunk.data(), chunk.size())
                          : pwrite(descriptor_, chunk.data(), chunk.size(), offset + done);
      });
      if (n <= 0) {
        // A write that takes nothing without an error would repeat forever.
        status = FailWithErrno(n < 0 ? errno : EIO, "write");
        break;
      }
      chunk.remove_prefix(static_cast<size_t>(n));
      done += n;
    }
    if (!status.ok()) break;
  }
  // `written` is the byte count on success, the bytes written before a failure if there were any,
  // and -1 when a failure wrote nothing. Example: a failure after 3 bytes reports 3.
  if (written != nullptr) *written = status.ok() || done > 0 ? done : -1;
  return status;
}

absl::Status LocalFile::Write(const absl::Cord& data, int64_t* written, const Options& /*options*/) {
  if (!writable_) {
    if (written != nullptr) *written = -1;
    return Fail(absl::FailedPreconditionError(
        absl::StrCat("write ", filename(), ": the file is not open for writing")));
  }
  // On a file opened with "a", O_APPEND sends each of these writes to the end of the file.
  at_end_ = false;
  return WriteBytes(-1, data, written);
}

absl::Status LocalFile::PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                               const Options& /*options*/) {
  // Set first, so every early refusal reports -1.
  if (written != nullptr) *written = -1;
  if (offset < 0) {
    return Fail(absl::InvalidArgumentError(
        absl::StrCat("Write position must be >= 0 but was ", offset)));
  }
  // Under O_APPEND, Linux's pwrite(2) appends whatever the offset, so an append file refuses
  // positioned writes.
  if (!writable_ || append_) {
    return Fail(absl::FailedPreconditionError(absl::StrCat(
        "write ", filename(), ": positioned writes need a file opened for writing in place")));
  }
  return WriteBytes(offset, data, written);
}

absl::Status LocalFile::Flush(const Options& options) {
  // Only a FROM_MACHINE flush reaches fsync. Writes go straight to the descriptor, so every other
  // kind of flush has nothing to do.
  if (options.flush().flush_type() != tech::file::FlushOptions::FROM_MACHINE) {
    return absl::OkStatus();
  }
  // Pipes and terminals have nothing to force to a device.
  if (RetryOnInterrupt([&] { return fsync(descriptor_); }) != 0 && errno != EINVAL &&
      errno != EROFS) {
    return FailWithErrno(errno, "fsync");
  }
  return absl::OkStatus();
}

absl::Status LocalFile::Seek(int64_t position, const Options& /*options*/) {
  if (position < 0) {
    return Fail(absl::InvalidArgumentError(
        absl::StrCat("Seek position must be non-negative: ", position, " in ", filename())));
  }
  // Only files not open for writing refuse a seek past the end, and only for a non-empty regular
  // file; writable files may seek beyond the end.
  if (!writable_) {
    struct stat info;
    if (fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        position > info.st_size) {
      return Fail(absl::OutOfRangeError(
          absl::StrCat("Attempt to seek past eof: ", position, " in ", filename())));
    }
  }
  if (lseek(descriptor_, position, SEEK_SET) < 0) return FailWithErrno(errno, "seek");
  at_end_ = false;
  return absl::OkStatus();
}

absl::Status LocalFile::Tell(int64_t* position, const Options& /*options*/) {
  const off_t at = lseek(descriptor_, 0, SEEK_CUR);
  if (at < 0) return FailWithErrno(errno, "tell");
  *position = at;
  return absl::OkStatus();
}

// After a short read this is true at once. Otherwise it is true only for a non-empty regular file
// whose position is at or past its size, so empty files and pipes answer false.
bool LocalFile::eof() {
  if (at_end_) return true;
  struct stat info;
  if (fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
  const off_t at = lseek(descriptor_, 0, SEEK_CUR);
  return at >= info.st_size;
}

absl::Status LocalFile::Truncate(int64_t length, const Options& /*options*/) {
  if (length < 0) {
    return Fail(absl::InvalidArgumentError(
        absl::StrCat("Truncate length must be non-negative: ", length, " for ", filename())));
  }
  // ftruncate can make the file longer as well as shorter.
  if (RetryOnInterrupt([&] { return ftruncate(descriptor_, length); }) != 0) {
    return FailWithErrno(errno, "truncate");
  }
  return absl::OkStatus();
}

absl::Status LocalFile::Stat(tech::file::StatProto* stat, const Options& options) {
  struct stat info;
  if (fstat(descriptor_, &info) != 0) return FailWithErrno(errno, "stat");
  if (stat != nullptr) StatToStatProto(info, options.stat().stat_mask(), stat);
  return absl::OkStatus();
}

absl::Status LocalFile::Stat(FileStat* stat, const Options& options) {
  tech::file::StatProto proto;
  // The descriptor is still checked with fstat when `stat` is null.
  absl::Status status = Stat(stat != nullptr ? &proto : nullptr, options);
  if (status.ok() && stat != nullptr) ConvertStatProtoToFileStat(proto, stat);
  return status;
}

int64_t LocalFile::Size() {
  struct stat info;
  // -1 means failure, and the failure is also kept as the file's last error.
  if (fstat(descriptor_, &info) != 0) {
    FailWithErrno(errno, "stat").IgnoreError();
    return -1;
  }
  return info.st_size;
}

std::string LocalFile::GetCurrentErrorMessage() { return last_error_message_; }

ErrorCode LocalFile::GetCurrentErrorCode() { return last_error_code_; }

void LocalFile::ClearError() {
  last_error_code_ = ErrorCode::kNoError;
  last_error_message_.clear();
}

// ---- LocalFileFactory ----

absl::Status LocalFileFactory::Open(absl::string_view path, absl::string_view mode, File** file,
                                    const Options& options) {
  *file = nullptr;
  OpenMode parsed;
  // The mode is checked before the path or any system call.
  if (!ParseMode(mode, &parsed)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Invalid mode '", mode, "' for opening ", path));
  }
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (!status.ok()) return status;
  const tech::file::StatProto& wanted = options.open_file().stat();
  // Both are refused before anything is opened or created.
  if (wanted.immutable() || wanted.protected_()) {
    return absl::UnimplementedError(
        absl::StrCat("Local files cannot be made immutable or protected: ", path));
  }
  // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
  int flags = parsed.flags | O_CLOEXEC;
  // O_EXCL is added only for the creating modes, so opening with "r" and no_overwrite still opens
  // an existing file.
  if ((flags & O_CREAT) != 0 && options.open_file().no_overwrite()) flags |= O_EXCL;
  // The default 0666 and any requested mode are both reduced by the process umask when the file is
  // created.
  const mode_t permissions = wanted.has_mode() ? static_cast<mode_t>(wanted.mode() & 07777) : 0666;
  const int descriptor =
      RetryOnInterrupt([&] { return open(system_path.c_str(), flags, permissions); });
  if (descriptor < 0) return ErrnoToStatus(errno, "open", path);

  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    status = ErrnoToStatus(errno, "open", path);
  } else if (S_ISDIR(info.st_mode)) {
    // open(2) accepts a directory opened for reading, so a directory is refused here with EISDIR.
    status = ErrnoToStatus(EISDIR, "open", path);
  } else {
    status = ApplyOpenStatus(descriptor, info, wanted, path);
  }
  // Appending files start at their end, where the next write goes and where Tell must say
  // they are.
  if (status.ok() && parsed.append && lseek(descriptor, 0, SEEK_END) < 0 && errno != ESPIPE) {
    status = ErrnoToStatus(errno, "open", path);
  }
  // Every failure after open(2) closes the descriptor before returning.
  if (!status.ok()) {
    close(descriptor);
    return status;
  }
  *file = new LocalFile(path, descriptor, parsed.readable, parsed.writable, parsed.append);
  return absl::OkStatus();
}

absl::Status LocalFileFactory::Rename(absl::string_view from, absl::string_view to,
                                      const Options& options) {
  FileFactory* destination_driver = nullptr;
  absl::Status status = FileFactory::Find(to, &destination_driver, options);
  if (!status.ok()) return status;
  // Renaming works only within this driver; Find resolves the driver of the destination from its
  // path.
  if (destination_driver != this) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Rename from ", from, " to ", to, ": the destination is not a local file"));
  }
  std::string source, destination;
  status = ToSystemPath(from, &source);
  if (status.ok()) status = ToSystemPath(to, &destination);
  if (!status.ok()) return status;
  const std::string what = absl::StrCat(from, " to ", to);
  if (options.rename_options().overwrite()) {
    // rename(2) replaces an existing destination in one step.
    if (rename(source.c_str(), destination.c_str()) != 0) {
      return ErrnoToStatus(errno, "rename", what);
    }
    return absl::OkStatus();
  }
  // RENAME_NOREPLACE refuses an existing destination in one step with EEXIST. EINVAL or ENOSYS
  // mean the file system or kernel lacks the flag, which leads to the check below.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) ==
      0) {
    return absl::OkStatus();
  }
  if (errno != EINVAL && errno != ENOSYS) return ErrnoToStatus(errno, "rename", what);
  // The file system cannot refuse to replace by itself: check first. Another process may still
  // create the destination between the check and the rename.
  struct stat info;
  // lstat counts a dangling symbolic link as an existing destination.
  if (lstat(destination.c_str(), &info) == 0) return ErrnoToStatus(EEXIST, "rename", what);
  if (rename(source.c_str(), destination.c_str()) != 0) {
    return ErrnoToStatus(errno, "rename", what);
  }
  return absl::OkStatus();
}

absl::Status LocalFileFactory::CreateDir(absl::string_view path, const Options& options) {
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (!status.ok()) return status;
  const tech::file::StatProto& wanted = options.create_dir().stat();
  const mode_t permissions = wanted.has_mode() ? static_cast<mode_t>(wanted.mode() & 07777) : 0777;
  // The permissions are reduced by the process umask.
  if (mkdir(system_path.c_str(), permissions) != 0) return ErrnoToStatus(errno, "mkdir", path);
  return absl::OkStatus();
}

bool LocalFileFactory::Match(const char* pattern, std::vector<std::string>* results,
                             MatchType type) {
  return MatchWithOp(pattern, results, type, nullptr);
}

bool LocalFileFactory::MatchWithOp(const char* pattern, std::vector<std::string>* results,
                                   MatchType type, Operation* op) {
  if (pattern == nullptr || results == nullptr) {
    SetOpStatus(absl::InvalidArgumentError("Match needs a pattern and a result vector"), op);
    return false;
  }
  const absl::Status status = GlobNames(pattern, type, results);
  if (!status.ok()) SetOpStatus(status, op);
  return status.ok();
}

absl::Status LocalFileFactory::Match(
    absl::string_view pattern,
    const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                             bool*)>& callback,
    const Options& options) {
  std::vector<std::string> names;
  absl::Status status = GlobNames(pattern, MatchTypeOf(options), &names);
  if (!status.ok()) return status;
  // Without a stat mask each name gets an empty StatProto.
  const bool with_stats = options.stat().stat_mask() != tech::file::STAT_NONE;
  bool stop = false;
  for (size_t i = 0; i < names.size() && !stop; ++i) {
    absl::StatusOr<tech::file::StatProto> stat = tech::file::StatProto();
    if (with_stats) {
      tech::file::StatProto found;
      status = Stat(names[i], &found, options);
      if (status.ok()) {
        stat = std::move(found);
      } else {
        // A stat failure goes to the callback for that name alone; the match goes on and still
        // returns OK.
        stat = status;
      }
    }
    // The callback can end the loop early by setting `stop`.
    callback(names[i], stat, &stop);
  }
  return absl::OkStatus();
}

absl::Status LocalFileFactory::Stat(absl::string_view path, tech::file::StatProto* stat,
                                    const Options& options) {
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (!status.ok()) return status;
  struct stat info;
  // ::stat follows symbolic links, unlike the lstat used in Rename and Delete.
  if (::stat(system_path.c_str(), &info) != 0) return ErrnoToStatus(errno, "stat", path);
  if (stat != nullptr) StatToStatProto(info, options.stat().stat_mask(), stat);
  return absl::OkStatus();
}

absl::Status LocalFileFactory::FSStat(absl::string_view path, tech::file::FSStat* fsstat,
                                      const Options& /*options*/) {
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (!status.ok()) return status;
  struct statvfs info;
  if (statvfs(system_path.c_str(), &info) != 0) return ErrnoToStatus(errno, "statvfs", path);
  // All three sizes are in f_frsize units. Used is total minus free and so includes reserved
  // blocks, while available is what an unprivileged user can still take.
  const uint64_t unit = info.f_frsize;
  SetUnsigned128(uint64_t{info.f_blocks} * unit, fsstat->mutable_capacity());
  SetUnsigned128(uint64_t{info.f_blocks - info.f_bfree} * unit, fsstat->mutable_used());
  SetUnsigned128(uint64_t{info.f_bavail} * unit, fsstat->mutable_available());
  return absl::OkStatus();
}

absl::Status LocalFileFactory::Delete(absl::string_view path, const Options& /*options*/) {
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (!status.ok()) return status;
  // unlink is tried first, and a directory falls back to rmdir. The status reports the errno of
  // the last call that failed, for example ENOTEMPTY from rmdir.
  if (unlink(system_path.c_str()) == 0) return absl::OkStatus();
  // Linux answers EISDIR for a directory, POSIX allows EPERM.
  struct stat info;
  if ((errno == EISDIR || errno == EPERM) && lstat(system_path.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    if (rmdir(system_path.c_str()) == 0) return absl::OkStatus();
  }
  return ErrnoToStatus(errno, "delete", path);
}

bool LocalFileFactory::DeleteDirWithOp(const std::string& path, Operation* op) {
  // The operation is started and finished around the work, and gets a status only on failure.
  if (op != nullptr) op->InternalStart("DeleteDir", path);
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (status.ok() && rmdir(system_path.c_str()) != 0) {
    status = ErrnoToStatus(errno, "rmdir", path);
  }
  if (!status.ok()) SetOpStatus(status, op);
  if (op != nullptr) op->InternalFinish();
  return status.ok();
}

absl::Status LocalFileFactory::SetStat(absl::string_view path, tech::file::StatMask mask,
                                       const tech::file::StatProto& stat,
                                       const Options& /*options*/) {
  constexpr uint64_t kSupported =
      tech::file::STAT_MODE | tech::file::STAT_STICKY | tech::file::STAT_OWNER |
      tech::file::STAT_GROUP | tech::file::STAT_MTIME_NSECS |
      tech::file::STAT_FUZZY_ATIME_NSECS | tech::file::STAT_IMMUTABLE |
      tech::file::STAT_PROTECTED;
  const uint64_t bits = static_cast<uint32_t>(mask);
  // Unsupported fields are refused before anything changes; immutable and protected are accepted
  // only when set to false.
  if ((bits & ~kSupported) != 0) {
    return absl::UnimplementedError(absl::StrCat("SetStat of the fields 0x",
                                                 absl::Hex(bits & ~kSupported),
                                                 " is not supported for local file ", path));
  }
  if ((Selected(bits, tech::file::STAT_IMMUTABLE) && stat.immutable()) ||
      (Selected(bits, tech::file::STAT_PROTECTED) && stat.protected_())) {
    return absl::UnimplementedError(
        absl::StrCat("Local files cannot be made immutable or protected: ", path));
  }
  std::string system_path;
  absl::Status status = ToSystemPath(path, &system_path);
  if (!status.ok()) return status;

  // An id of -1 makes chown leave that one unchanged. Both names are looked up before chown runs,
  // so an unknown name changes nothing.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (Selected(bits, tech::file::STAT_OWNER)) status = UserId(stat.owner(), &uid);
  if (status.ok() && Selected(bits, tech::file::STAT_GROUP)) status = GroupId(stat.group(), &gid);
  if (!status.ok()) return status;
  if ((Selected(bits, tech::file::STAT_OWNER) || Selected(bits, tech::file::STAT_GROUP)) &&
      chown(system_path.c_str(), uid, gid) != 0) {
    return ErrnoToStatus(errno, "chown", path);
  }

  if (Selected(bits, tech::file::STAT_MODE) || Selected(bits, tech::file::STAT_STICKY)) {
    struct stat info;
    if (::stat(system_path.c_str(), &info) != 0) return ErrnoToStatus(errno, "stat", path);
    mode_t mode = info.st_mode & 07777;
    // The file's setuid, setgid and sticky bits are kept, and only the permission bits come from
    // `stat`; a selected sticky field then sets or clears the sticky bit.
    if (Selected(bits, tech::file::STAT_MODE)) mode = (stat.mode() & 0777) | (mode & 07000);
    if (Selected(bits, tech::file::STAT_STICKY)) {
      mode = stat.sticky() ? (mode | S_ISVTX) : (mode & ~S_ISVTX);
    }
    if (chmod(system_path.c_str(), mode) != 0) return ErrnoToStatus(errno, "chmod", path);
  }

  if (Selected(bits, tech::file::STAT_MTIME_NSECS) ||
      Selected(bits, tech::file::STAT_FUZZY_ATIME_NSECS)) {
    // UTIME_OMIT leaves whichever time is not selected as it is; times[0] is the access time and
    // times[1] the modification time.
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (Selected(bits, tech::file::STAT_FUZZY_ATIME_NSECS)) {
      times[0] = ToTimespec(stat.fuzzy_atime_nsecs());
    }
    if (Selected(bits, tech::file::STAT_MTIME_NSECS)) times[1] = ToTimespec(stat.mtime_nsecs());
    // Flags of 0 make utimensat follow symbolic links.
    if (utimensat(AT_FDCWD, system_path.c_str(), times, 0) != 0) {
      return ErrnoToStatus(errno, "utimensat", path);
    }
  }
  return absl::OkStatus();
}

File* LocalFileFactory::Create(const char* path, const char* mode) {
  return CreateWithOptions(path, mode, FileOpenOptions());
}

File* LocalFileFactory::CreateFullySpecified(const char* path, const char* mode,
                                             Attr_t attributes, unsigned short permissions,
                                             const char* group) {
  // The group is copied only when one is given.
  FileOpenOptions options;
  options.attributes = attributes;
  options.permissions = permissions;
  if (group != nullptr) options.group = group;
  return CreateWithOptions(path, mode, options);
}

File* LocalFileFactory::CreateWithOptions(const char* path, const char* mode,
                                          const FileOpenOptions& options) {
  // Each failure returns nullptr and puts its status in the caller's operation.
  if (path == nullptr || mode == nullptr) {
    SetOpStatus(absl::InvalidArgumentError("Create needs a path and a mode"), options.operation);
    return nullptr;
  }
  File* file = nullptr;
  const absl::Status status = Open(path, mode, &file, OptionsFromFileOpenOptions(options));
  if (!status.ok()) SetOpStatus(status, options.operation);
  return file;
}

namespace {

// The driver is registered while the library loads, before any start-up code runs, so that
// every program linked against the library finds it, with or without InitVorpex.
ABSL_ATTRIBUTE_UNUSED const bool registered = [] {
  FileFactory::RegisterFactory(new LocalFileFactory, FileFactory::local_file);
  return true;
}();

}  // namespace

}  // namespace localfile
}  // namespace file
