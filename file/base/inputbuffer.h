// `InputBuffer`: the buffered reader of the file layer.
//
// Reads an open `File` through one heap buffer, by lines, by byte counts or as base-128 varints,
// and can seek. Optionally it reads ahead: it keeps a table of asynchronous reads ("AIOs") issued
// against the file, keyed by the file offset at which each ends, and serves later reads out of
// them, all within a memory budget shared by the buffer and the reads in flight.
//
//   InputBuffer in(file);  // owns `file`; 512 KiB buffer, no read-ahead
//   std::string line;
//   while (in.ReadLine(&line)) Handle(line);
//   if (!in.status().ok()) ...;  // a read error, not the end of the file
//
// Errors: a failed read stops the reading call early, which then reports its own kind of failure
// (-1, false, null, a short or empty string); `status()` tells a read error from the end of the
// file. Broken preconditions (bad options, a missing file) are fatal.
//
// Thread-safety: one thread at a time. Asynchronous reads complete on the file layer's threads;
// only their completion records are shared with those threads.
#ifndef FILE_BASE_INPUTBUFFER_H_
#define FILE_BASE_INPUTBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/source_location.h"
#include "file/base/asyncio.h"
#include "iobuffer/iobuffer.h"

class File;

struct InputBufferOptions {
  // Bytes that the buffer and the outstanding asynchronous reads may hold together; > 0.
  int memory_budget = 524288;
  // The buffer's size; below 1 means `memory_budget`. At most `memory_budget`.
  int buffer_size = 0;
  // Bytes to read ahead of the reading position; from 0 to `memory_budget` - buffer size.
  int lookahead = 0;
  // Take the file's size once and never read ahead past it; otherwise read-ahead is bounded by
  // the file's size hint at each start.
  bool assume_fixed_size = true;
  // Start reading ahead of the file's current position at construction.
  bool prefetch_on_open = true;
};

class InputBuffer {
 public:
  // All constructors take ownership of `file` (see `RelinquishFileOwnership`) and read from its
  // current position. Unset options are those of `InputBufferOptions`.
  explicit InputBuffer(File* file);
  InputBuffer(File* file, int memory_budget);
  InputBuffer(File* file, int memory_budget, int buffer_size);
  InputBuffer(File* file, int memory_budget, int buffer_size, int lookahead);
  InputBuffer(File* file, int memory_budget, int buffer_size, int lookahead,
              bool assume_fixed_size);
  InputBuffer(File* file, const InputBufferOptions& options);
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  // Closes the file when owned (a failure is logged) and gives up every asynchronous read.
  ~InputBuffer();

  const std::string& filename() const;

  // Copies up to `n` bytes (fewer at the end of the file); -1 on a read error.
  int64_t Read(void* dst, size_t n);
  // `Read`, stopping the process unless all `n` bytes came.
  int64_t ReadOrDie(void* dst, uint64_t n);
  // The slow path of `Read`. With `sync` false (asynchronous reading only), returns what is
  // available without waiting and hands `alert` to the read it would wait for.
  absl::StatusOr<int64_t> ReadExpensive(char* dst, size_t n, bool sync, AsyncIO* alert);

  // Reads one line without its LF (a CR before it stays). False at the end of the input, or on a
  // read error with `*line` holding what was read.
  bool ReadLine(std::string* line);
  // Reads up to `size` - 1 bytes, stopping after an LF (which is stored), and NUL-terminates.
  // Null when nothing was stored (end of input, `size` < 2) or on a read error.
  char* ReadLine(char* buf, size_t size);
  // The next line with its LF; at most `max_length` - 1 bytes (0: no limit; 1: empty, reading
  // nothing). Shorter at the end of the input or on a read error.
  std::string ReadLineAsString(size_t max_length);
  // Replaces `*out` with up to `max_length` bytes, or the rest of the file for -1. Empty on a
  // read error.
  void ReadToString(std::string* out, int64_t max_length);
  // Reads a base-128 varint of up to 5 bytes (bits beyond 32 dropped). False when a byte cannot
  // be read; the bytes read stay consumed.
  bool ReadVarint32(uint32_t* value);

  // Moves the reading position; the file is read at the new offset from the next refill on.
  // False for a negative position (fatal while `die_on_error` is set).
  bool Seek(int64_t pos);
  // The file offset of the next byte to read.
  int64_t Tell() const;
  // The file's size (negative when it has none).
  int64_t Size() const;
  // True when the buffer is empty and the position is at the file's size.
  bool eof() const;
  // Reads `file` (or the same file) from `pos` on. Ownership does not change and the previous
  // file is not closed.
  void SetFile(File* file, int64_t pos);

  // With asynchronous reading: starts reading [pos, pos + len) ahead and finishes `alert` (when
  // given) once the first read is complete; `alert` is left untouched when nothing is started
  // (asynchronous reading off, `len` 0).
  void Prefetch(int64_t pos, int64_t len, AsyncIO* alert);
  // Gives up the asynchronous reads that lie wholly inside [pos, pos + len).
  void Unfetch(int64_t pos, int64_t len);

  // Close the owned file (fatal after `RelinquishFileOwnership`).
  bool CloseFile();
  absl::Status CloseFileWithStatus();
  // The caller keeps the file: it is neither closed nor deleted by the buffer.
  void RelinquishFileOwnership() { owns_file_ = false; }

  // The last read error; OK after a successful refill.
  const absl::Status& status() const { return status_; }
  // While set (the default), a negative seek stops the process. Read errors are never fatal:
  // they are logged (at ERROR while set, else at WARNING) and reported.
  void set_die_on_error(bool die_on_error) { die_on_error_ = die_on_error; }
  bool AsyncReadEnabled() const { return aios_ != nullptr && async_read_enabled_; }
  void set_async_read_enabled(bool enabled) { async_read_enabled_ = enabled; }

 private:
  class AIO;
  enum AIOType : int { kReadAhead = 0, kPrefetch = 1, kFetch = 2 };
  using AIOTableCmp = std::less<int64_t>;
  // Outstanding reads by the file offset at which each ends.
  using AIOTable = std::map<int64_t, AIO*, AIOTableCmp>;
  struct AIOPriority;

  void InitInternal(File* file, const InputBufferOptions& options);
  // Refills the buffer at `filepos_`; 0 bytes means the end of the file (or, not `sync`, data
  // not there yet).
  absl::Status FillBuffer(bool sync, AsyncIO* alert);
  // The one place that reads the file: up to `len` bytes at `pos` into `dst`.
  absl::StatusOr<int64_t> Fetch(int64_t pos, int64_t len, char* dst, bool sync, AsyncIO* alert);
  void StartAIOs(int64_t pos, int64_t len, AIOType type, AsyncIO* alert);
  // The read that ends first after `pos`, waiting for it with `wait`; null when none.
  AIO* LookupAIO(int64_t pos, bool wait);
  void InsertAIO(AIO* aio);
  void AbandonAIO(AIO* aio);
  void AbandonAllAIOs();
  // Gives up finished reads until the outstanding bytes fit the cache budget.
  void ReclaimAIOs();
  // Logs a failed refill or direct read (`separator` ends the position) and records it.
  absl::Status RecordReadError(absl::Status status, absl::string_view separator);
  // Tells whether async reading is on for `file` and sets up the table and size for it.
  void SetUpAsyncReading(File* file);

  File* file_ = nullptr;
  int64_t filepos_ = 0;
  int alloc_size_ = 0;
  int buffer_size_ = 0;
  char* buf_ = nullptr;
  char* pos_ = nullptr;
  char* limit_ = nullptr;
  int lookahead_ = 0;
  int cache_cap_ = 0;
  int64_t file_size_ = 0;
  AIOTable* aios_ = nullptr;
  bool assume_fixed_size_ = true;
  bool async_read_enabled_ = true;
  bool owns_file_ = true;
  bool owns_wrapper_ = false;
  bool die_on_error_ = true;
  absl::Status status_;
};

// The UNKNOWN status (logged at WARNING) of a positioned read of `file` that returned `result`.
absl::Status PReadFailed(File* file, int64_t result,
                         absl::SourceLocation location = absl::SourceLocation::current());

#endif  // FILE_BASE_INPUTBUFFER_H_
