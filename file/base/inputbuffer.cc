/*
 * Reads a File through one in-memory window `[buf_, limit_)` with the cursor `pos_`, where
 * `filepos_` is the file offset just past `limit_`, so the logical position is `filepos_ - (limit_
 * - pos_)`. When the memory budget leaves room beyond the window, asynchronous reads (AIOs) are
 * kept in a table keyed by their end offset and act as a read-ahead cache of at most `cache_cap_`
 * unconsumed bytes. Reads copy from the window first, then `ReadExpensive` refills it or reads
 * large requests directly, with `Fetch` draining finished AIOs or falling back to a synchronous
 * `PRead`. `StartAIOs` issues new reads, and `ReclaimAIOs` trims finished ones back under the cap.
 * A file whose `Tell` fails is wrapped in `UnseekableFileHelper`, which tracks the position
 * itself.
 */
#include "file/base/inputbuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/internal/cycleclock.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "base/timer.h"
#include "file/base/errorcode.h"
#include "file/base/file.h"
#include "file/base/options.h"
#include "util/task/error_space.h"
#include "util/task/status.h"
#include "util/task/status_builder.h"

namespace {

// The error code with which an asynchronous read that could not be started is finished: the
// canonical UNKNOWN.
constexpr int kNotStartedError = 2;

// Milliseconds since `start_cycles` on the cycle clock.
double MillisecondsSince(int64_t start_cycles) {
  CycleTimerRoot::Init();
  return static_cast<double>(absl::base_internal::CycleClock::Now() - start_cycles) *
         CycleTimerRoot::ms_per_cycle_;
}

// `n` rounded up to a multiple of `unit`.
int64_t RoundUp(int64_t n, int64_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The wrapper of a file that cannot report its position: it tracks the position itself and
// accepts positioned operations only at that position.

namespace {

// Heap-only wrapper whose `position_` starts at 0, so the wrapped file is assumed to be at offset
// 0 when it is wrapped. `Close` deletes the wrapper, so the pointer must not be used after `Close`
// or `ReleaseWithoutClosing`.
class UnseekableFileHelper : public File {
 public:
  // `owner_owns_file` is read at every `Close`, so a later change to the owner's flag still
  // decides whether the wrapped file is closed; it must outlive the wrapper.
  UnseekableFileHelper(File* file, const bool* owner_owns_file)
      : File(file->filename()), file_(file), owner_owns_file_(owner_owns_file) {}

  absl::Status Close(const file::Options& options) override {
    absl::Status status;
    {
      absl::MutexLock lock(&mu_);
      // `file_` is cleared even when the close is skipped or fails, so every later call sees a
      // closed file.
      if (file_ != nullptr && *owner_owns_file_) status = file_->Close(options);
      file_ = nullptr;
    }
    // Deletion happens after the lock scope ends because `mu_` is a member and dies with the
    // object; the status is kept in a local for the same reason.
    delete this;
    return status;
  }

  // Deletes the wrapper, leaving the wrapped file open.
  void ReleaseWithoutClosing() { delete this; }

  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    return ReadLocked(out, length, options);
  }

  absl::Status Write(const absl::Cord& data, int64_t* written,
                     const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    return WriteLocked(data, written, options);
  }

  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    // Positioned calls succeed only at the tracked position, so a sequential series of `PRead`s
    // works, while any jump fails.
    if (!AtPosition(offset)) {
      return absl::FailedPreconditionError("Can't PRead on unseekable file.");
    }
    return ReadLocked(out, length, options);
  }

  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    if (!AtPosition(offset)) {
      // -1 tells the caller that nothing was written.
      if (written != nullptr) *written = -1;
      return absl::FailedPreconditionError("Can't PWrite on unseekable file.");
    }
    return WriteLocked(data, written, options);
  }

  int64_t Write(const void* buffer, uint64_t length) override {
    absl::MutexLock lock(&mu_);
    return WriteWithLock(buffer, length);
  }

  int64_t PRead(int64_t offset, void* buffer, int64_t length) override {
    absl::MutexLock lock(&mu_);
    // The positioned read is served by a plain sequential `Read` of the wrapped file; only a
    // positive count moves the position.
    if (!AtPosition(offset) || file_ == nullptr) return -1;
    const int64_t got = file_->Read(buffer, length);
    if (got > 0) position_ += got;
    return got;
  }

  int64_t PWrite(int64_t offset, const void* buffer, int64_t length) override {
    absl::MutexLock lock(&mu_);
    if (!AtPosition(offset)) return -1;
    return WriteWithLock(buffer, length);
  }

  absl::Status Seek(int64_t position, const file::Options&) override {
    absl::MutexLock lock(&mu_);
    // A seek is accepted only as a no-op to the current position.
    if (AtPosition(position)) return absl::OkStatus();
    return absl::InternalError("Can't Seek on unseekable file.");
  }

  absl::Status Tell(int64_t* position, const file::Options&) override {
    absl::MutexLock lock(&mu_);
    *position = position_;
    return absl::OkStatus();
  }

  absl::Status Truncate(int64_t length, const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    if (file_ == nullptr) return absl::FailedPreconditionError("file is closed");
    absl::Status status = file_->Truncate(length, options);
    // After truncation the position is unknown: -1 makes `AtPosition` false from then on, so
    // `Seek` and positioned calls fail and `Tell` reports -1.
    if (status.ok()) position_ = -1;
    return status;
  }

  // The size is always reported unknown, so `InputBuffer::eof` never holds and `ReadToString(-1)`
  // reads in pieces.
  int64_t Size() override { return -1; }

  absl::Status Flush(const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    if (file_ == nullptr) return absl::OkStatus();
    return file_->Flush(options);
  }

  bool eof() override {
    absl::MutexLock lock(&mu_);
    return file_ == nullptr || file_->eof();
  }

  bool Open() override {
    absl::MutexLock lock(&mu_);
    return file_ != nullptr && file_->Open();
  }

  std::string GetCurrentErrorMessage() override {
    absl::MutexLock lock(&mu_);
    return file_ == nullptr ? "" : file_->GetCurrentErrorMessage();
  }

  file::ErrorCode GetCurrentErrorCode() override {
    absl::MutexLock lock(&mu_);
    return file_ == nullptr ? file::kUnknownError : file_->GetCurrentErrorCode();
  }

 private:
  // A private destructor forces deletion through `Close` or `ReleaseWithoutClosing`.
  ~UnseekableFileHelper() override = default;

  bool AtPosition(int64_t offset) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    // -1 (unknown) never matches any offset, including -1.
    return position_ >= 0 && position_ == offset;
  }

  absl::Status ReadLocked(absl::Cord* out, int64_t length, const file::Options& options)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (file_ == nullptr) return absl::FailedPreconditionError("file is closed");
    const size_t before = out->size();
    absl::Status status = file_->Read(out, length, options);
    // The position advances by whatever was appended to `out`, even when the status is an error.
    if (position_ >= 0) position_ += static_cast<int64_t>(out->size() - before);
    return status;
  }

  int64_t WriteWithLock(const void* buffer, int64_t length) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (file_ == nullptr) return -1;
    const int64_t written = file_->Write(buffer, length);
    // A negative count is an error and leaves the position alone; a tracked position of -1 stays
    // -1.
    if (written >= 0 && position_ >= 0) position_ += written;
    return written;
  }

  absl::Status WriteLocked(const absl::Cord& data, int64_t* written,
                           const file::Options& options) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (file_ == nullptr) return absl::FailedPreconditionError("file is closed");
    int64_t count = -1;
    absl::Status status = file_->Write(data, &count, options);
    if (count >= 0 && position_ >= 0) position_ += count;
    if (written != nullptr) *written = count;
    return status;
  }

  absl::Mutex mu_;
  File* file_ ABSL_GUARDED_BY(mu_);
  // The owning buffer's ownership flag: the wrapped file is closed only while it is set.
  const bool* owner_owns_file_;
  // -1 means unknown.
  int64_t position_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Asynchronous reads

class InputBuffer::AIO : public AsyncIOWatcher {
 public:
  // `start_` begins at `base_` and `limit_` at the requested end; Fetch advances `start_` as bytes
  // are consumed, and LookupAIO lowers `limit_` after a short read.
  AIO(int64_t base, int64_t limit, AIOType type)
      : base_(base), start_(base), limit_(limit), requested_limit_(limit), type_(type) {}
  ~AIO() override { delete alerts_; }

  // Finishes `alert` with this read's result once it is complete (at once when it already is).
  void AddAlert(AsyncIO* alert);

  // Offset where the read began.
  const int64_t base_;
  int64_t start_;  // first byte not yet consumed
  int64_t limit_;  // end; cut to base_ + bytes read once known to be short
  // The end asked of the file; unlike `limit_` never changed, so the finishing thread may read it.
  const int64_t requested_limit_;
  // The purpose that started this read.
  const AIOType type_;
  // Receives the bytes from `PReadAsync`; Fetch consumes it from the front in step with `start_`.
  IOBuffer data_{1024, 16, 0};

 protected:
  void HandleFinish() override;

 private:
  // Set once `HandleFinish` has run; from then on, `AddAlert` finishes alerts itself.
  bool alerted_ ABSL_GUARDED_BY(mu_) = false;
  // Lazily allocated and owned; alerts never delivered are freed by the destructor without being
  // finished.
  std::vector<AsyncIO*>* alerts_ ABSL_GUARDED_BY(mu_) = nullptr;
};

// The `alerted_` check and the push share one critical section, so an alert is either queued
// before `HandleFinish` swaps the list out or finished directly here, never lost.
void InputBuffer::AIO::AddAlert(AsyncIO* alert) {
  CHECK(alert != nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!alerted_) {
      if (alerts_ == nullptr) alerts_ = new std::vector<AsyncIO*>;
      alerts_->push_back(alert);
      return;
    }
  }
  // Already delivered to the others: finish this one now, outside the mutex.
  alert->Finish(Error(), Bytes());
}

// Takes the list and marks the read alerted under the mutex, then finishes each alert with the
// mutex released, so no alert's `Finish` runs while it is held.
void InputBuffer::AIO::HandleFinish() {
  VLOG(2) << "HandleFinish: start=" << base_ << ", limit=" << requested_limit_;
  std::vector<AsyncIO*>* alerts;
  {
    std::lock_guard<std::mutex> lock(mu_);
    alerts = alerts_;
    alerts_ = nullptr;
    alerted_ = true;
  }
  if (alerts == nullptr) return;
  for (AsyncIO* alert : *alerts) alert->Finish(Error(), Bytes());
  delete alerts;
}

// Orders finished reads for reclaiming around the reading position: those ending at or before
// it first (nearest-ending first), then those ahead of it, farthest-ending first.
struct InputBuffer::AIOPriority {
  // The reading position, `InputBuffer::Tell()`.
  int64_t position;
  // Unsigned wrap makes every read ending at or before `position` sort above every read ahead of
  // it. With position 1000 and limits 500, 1000, 2000 and 3000, the keys are 2^64-501, 2^64-1, 999
  // and 1999, and the descending order is 1000, 500, 3000, 2000.
  uint64_t Key(const AIO* aio) const {
    return static_cast<uint64_t>(aio->limit_ - position - 1);
  }
  // Larger key first, so `std::sort` puts the first read to reclaim at the front.
  bool operator()(const AIO* a, const AIO* b) const { return Key(a) > Key(b); }
};

// ---------------------------------------------------------------------------------------------
// Construction and destruction

InputBuffer::InputBuffer(File* file) : InputBuffer(file, InputBufferOptions()) {}

InputBuffer::InputBuffer(File* file, int memory_budget)
    : InputBuffer(file, memory_budget, 0) {}

InputBuffer::InputBuffer(File* file, int memory_budget, int buffer_size)
    : InputBuffer(file, memory_budget, buffer_size, 0) {}

// Keeps the given budget, buffer size and lookahead, with `assume_fixed_size` true.
InputBuffer::InputBuffer(File* file, int memory_budget, int buffer_size, int lookahead)
    : InputBuffer(file, memory_budget, buffer_size, lookahead, true) {}

// Builds options from the positional arguments; the other fields keep their defaults, such as
// `prefetch_on_open`.
InputBuffer::InputBuffer(File* file, int memory_budget, int buffer_size, int lookahead,
                         bool assume_fixed_size) {
  InputBufferOptions options;
  options.memory_budget = memory_budget;
  options.buffer_size = buffer_size;
  options.lookahead = lookahead;
  options.assume_fixed_size = assume_fixed_size;
  InitInternal(file, options);
}

InputBuffer::InputBuffer(File* file, const InputBufferOptions& options) {
  InitInternal(file, options);
}

void InputBuffer::InitInternal(File* file, const InputBufferOptions& options) {
  file_ = file;
  file_size_ = 0;
  aios_ = nullptr;
  assume_fixed_size_ = options.assume_fixed_size;
  async_read_enabled_ = true;
  // By default the buffer owns the file, and the destructor closes it.
  owns_file_ = true;
  owns_wrapper_ = false;
  // Read errors are logged at ERROR severity rather than WARNING, and a negative seek is fatal.
  die_on_error_ = true;
  status_ = absl::OkStatus();

  const int memory_budget = options.memory_budget;
  CHECK_GT(memory_budget, 0);
  // A non-positive buffer size gives the whole budget to the window, leaving `cache_cap_` at 0, so
  // no asynchronous reading is set up. For example, a budget of 1 MiB with a 64 KiB buffer leaves
  // 960 KiB for AIOs.
  const int buffer_size = options.buffer_size >= 1 ? options.buffer_size : memory_budget;
  CHECK_LE(buffer_size, memory_budget);
  alloc_size_ = buffer_size_ = buffer_size;
  cache_cap_ = memory_budget - buffer_size;

  const int lookahead = options.lookahead;
  CHECK_GE(lookahead, 0);
  CHECK_LE(lookahead, cache_cap_);
  // The lookahead is kept only when the cache can also hold one buffer beyond it. For example,
  // with budget 100 and buffer 20, `cache_cap_` is 80: lookahead 50 stays 50 (80 >= 70), but
  // lookahead 70 becomes 80 - 20 = 60.
  if (lookahead == 0) {
    lookahead_ = 0;
  } else if (cache_cap_ >= buffer_size + lookahead) {
    lookahead_ = lookahead;
  } else {
    lookahead_ = std::max(cache_cap_ - buffer_size, 0);
  }
  VLOG(2) << "InputBuffer: alloc_size=" << alloc_size_ << ",cache_cap=" << cache_cap_
          << ",lookahead=" << lookahead_;

  buf_ = new char[alloc_size_];
  // The window starts empty, so the first read fills it.
  pos_ = limit_ = buf_;

  // A buffer without a file only becomes usable after `SetFile`; no asynchronous reading is set up
  // for it.
  if (file_ == nullptr) {
    filepos_ = 0;
    return;
  }
  // The wrapper's `Tell` always succeeds, returning 0 at first, so the `CHECK_OK` holds and
  // reading starts at offset 0.
  if (!file_->Tell(&filepos_, file::Defaults()).ok()) {
    file_ = new UnseekableFileHelper(file_, &owns_file_);
    owns_wrapper_ = true;
    CHECK_OK(file_->Tell(&filepos_, file::Defaults()));
  }
  SetUpAsyncReading(file_);
  // Optionally starts read-ahead of `lookahead_` bytes at the opening position at once.
  if (options.prefetch_on_open) StartAIOs(filepos_, lookahead_, kReadAhead, nullptr);
}

// The AIO table exists only when there is a cache budget and the file supports asynchronous reads;
// otherwise any old table is freed and `aios_` is null. A fixed-size file's size is read once here
// and later caps read-ahead.
void InputBuffer::SetUpAsyncReading(File* file) {
  if (cache_cap_ <= 0) return;
  if (file->SupportsAsyncRead()) {
    if (aios_ == nullptr) aios_ = new AIOTable;
    if (assume_fixed_size_) file_size_ = file->Size();
  } else {
    LOG(WARNING) << "asynchronous I/O not supported by " << file->filename();
    delete aios_;
    aios_ = nullptr;
  }
}

InputBuffer::~InputBuffer() {
  // With ownership, the close goes through the wrapper when there is one, and the wrapper closes
  // the real file because the flag is set.
  if (owns_file_) {
    const absl::Status status = CloseFileWithStatus();
    if (!status.ok()) LOG(WARNING) << "Close failed " << util::StatusToString(status);
  } else if (owns_wrapper_ && file_ != nullptr) {
    // The wrapper leaves the caller's file open, since the buffer does not own it.
    file_->Close(file::Defaults()).IgnoreError();
  }
  // Safe with a null table; pending reads are abandoned before the table that indexes them is
  // freed.
  AbandonAllAIOs();
  delete aios_;
  delete[] buf_;
}

const std::string& InputBuffer::filename() const {
  CHECK(file_ != nullptr);
  return file_->filename();
}

// Clears `file_`, so a second call returns OK; `owns_wrapper_` is cleared because the wrapper's
// `Close` has already deleted it.
absl::Status InputBuffer::CloseFileWithStatus() {
  CHECK(owns_file_) << "Do not call CloseFile() after InputBuffer::RelinquishFileOwnership()";
  if (file_ == nullptr) return absl::OkStatus();
  absl::Status status = file_->Close(file::Defaults());
  file_ = nullptr;
  owns_wrapper_ = false;
  return status;
}

bool InputBuffer::CloseFile() { return CloseFileWithStatus().ok(); }

// ---------------------------------------------------------------------------------------------
// Reading the file

absl::Status PReadFailed(File* file, int64_t result, absl::SourceLocation location) {
  // Builds an UNKNOWN error, logged at warning, carrying the raw return value and the file's
  // current error message.
  return util::UnknownErrorBuilder(location).LogAt(absl::LogSeverity::kWarning)
         << "PRead on " << file->filename() << " failed returning " << result << ": '"
         << file->GetCurrentErrorMessage() << "'";
}

// Keeps the error in `status_` and returns a copy. The die-on-error flag raises only the log
// severity; nothing terminates here.
absl::Status InputBuffer::RecordReadError(absl::Status status, absl::string_view separator) {
  const absl::LogSeverity severity =
      die_on_error_ ? absl::LogSeverity::kError : absl::LogSeverity::kWarning;
  LOG(LEVEL(severity)) << "error while reading from " << file_->filename() << " at " << filepos_
                       << separator << " Error = " << util::StatusToString(status);
  status_ = std::move(status);
  return status_;
}

// Replaces the window with up to `buffer_size_` bytes from `filepos_`. Callers invoke it only once
// the window is drained, so `Tell()` is unchanged. A non-waiting fetch whose data is still pending
// gives an empty window with an OK status.
absl::Status InputBuffer::FillBuffer(bool sync, AsyncIO* alert) {
  CHECK(file_ != nullptr);
  absl::StatusOr<int64_t> fetched = Fetch(filepos_, buffer_size_, buf_, sync, alert);
  if (!fetched.ok()) return RecordReadError(fetched.status(), ".  ");
  status_ = absl::OkStatus();
  // A negative count is treated as no data, leaving an empty window.
  const int64_t n = std::max<int64_t>(*fetched, 0);
  VLOG(2) << "FillBuffer: start=" << filepos_ << ", len=" << n;
  filepos_ += n;
  pos_ = buf_;
  limit_ = buf_ + n;
  return absl::OkStatus();
}

// Copies from the window, then refills it for small remainders or reads large ones directly into
// `dst`. With a 64 KiB buffer, a 10 KiB remainder goes through `FillBuffer` and a 40 KiB one goes
// straight to `Fetch`. The result is short at end of file or when a non-waiting read has no data
// yet.
absl::StatusOr<int64_t> InputBuffer::ReadExpensive(char* dst, size_t n, bool sync,
                                                   AsyncIO* alert) {
  CHECK(sync || AsyncReadEnabled());
  const int64_t total = static_cast<int64_t>(n);
  int64_t got = 0;
  while (got < total) {
    const int64_t wanted = total - got;
    const int64_t available = limit_ - pos_;
    if (available > 0) {
      const int64_t take = std::min(wanted, available);
      std::memcpy(dst + got, pos_, take);
      pos_ += take;
      got += take;
      alert = nullptr;  // only the first wait may carry the alert
      continue;
    }
    if (wanted < buffer_size_ / 2) {
      absl::Status status = FillBuffer(sync, alert);
      if (!status.ok()) return status;
      // An empty refill means end of file or pending data; the short count is returned.
      if (limit_ == pos_) break;
      continue;
    }
    // A large read goes straight into the caller's memory.
    absl::StatusOr<int64_t> fetched = Fetch(filepos_, wanted, dst + got, sync, alert);
    if (!fetched.ok()) return RecordReadError(fetched.status(), ". ");
    // Nothing fetched means no more data now; a positive count is required to make progress.
    if (*fetched <= 0) break;
    status_ = absl::OkStatus();
    filepos_ += *fetched;
    // `filepos_` moved past the old window, so it is emptied to keep `Tell()` correct.
    pos_ = limit_ = buf_;
    got += *fetched;
  }
  return got;
}

// Gathers bytes `[pos, pos+len)` from consecutive finished AIOs in order. Without asynchronous
// reading it is a plain synchronous `PRead`.
absl::StatusOr<int64_t> InputBuffer::Fetch(int64_t pos, int64_t len, char* dst, bool sync,
                                           AsyncIO* alert) {
  if (!AsyncReadEnabled()) {
    CHECK(sync);
    const int64_t result = file_->PRead(pos, dst, len);
    if (result < 0) return PReadFailed(file_, result);
    return result;
  }
  if (len < 1) return 0;
  const int64_t end = pos + len;
  int64_t got = 0;
  for (;;) {
    AIO* aio = LookupAIO(pos, /*wait=*/sync);
    // No read covers `pos`, or the covering read's unconsumed part starts beyond it. A non-waiting
    // call issues reads and returns what it has; a waiting call reads the whole remainder
    // directly.
    if (aio == nullptr || pos < aio->start_) {
      if (!sync) {
        // The alert goes along only when nothing was gathered, since otherwise the caller already
        // has bytes to use.
        StartAIOs(pos, end - pos, kFetch, got < 1 ? alert : nullptr);
        return got;
      }
      const int64_t start_cycles = absl::base_internal::CycleClock::Now();
      const int64_t result = file_->PRead(pos, dst, end - pos);
      VLOG(1) << "Waited " << MillisecondsSince(start_cycles) << " ms for PRead [" << pos << ","
              << end << ")";
      if (result < 0) return PReadFailed(file_, result);
      return got + result;
    }

    // `upper_bound` returned the first read ending after `pos`, so this always holds.
    CHECK(pos < aio->limit_);
    if (!aio->IsFinished()) {
      VLOG(1) << "Found AIO at " << aio->base_ << " ongoing";
      // As at the start of StartAIOs, the alert is attached only if this call returns no bytes.
      if (alert != nullptr && got == 0) aio->AddAlert(alert);
      return got;
    }
    VLOG(2) << "Found AIO at " << aio->base_ << " completed";
    const int error = aio->Error();
    if (error != 0) {
      // The failed read is dropped, so a later attempt issues it again; the code is reported under
      // both error spaces because its origin is unknown.
      AbandonAIO(aio);
      return absl::InternalError(absl::StrCat(
          "AsyncIO operation failed with error code ", error,
          " but we don't know for sure which error space that is in.  If it's really a "
          "file::ErrorCode, the error would be ",
          util::StatusToString(util::MakeStatus(file::ErrorSpace(), error, "")),
          ".  If it's a canonical error code the error would be ",
          util::CanonicalErrorSpace()->String(error)));
    }
    // The caller may be ahead of what was consumed, for example after a seek. With `start_` 100
    // and `pos` 150, 50 bytes are discarded.
    const int64_t skip = pos - aio->start_;
    CHECK_GE(skip, 0);
    if (skip > 0) {
      CHECK_LE(skip, aio->data_.UnreadLength());
      VLOG(1) << "Skip " << skip << "B in AIO at " << aio->base_;
      aio->start_ += skip;
      aio->data_.Skip(skip);
    }
    while (pos < end && !aio->data_.IsEmpty()) {
      const absl::string_view piece = aio->data_.Peek();
      const int64_t take = std::min<int64_t>(piece.size(), end - pos);
      std::memcpy(dst, piece.data(), take);
      aio->data_.Skip(take);
      aio->start_ += take;
      pos += take;
      dst += take;
      got += take;
    }
    // The end is captured before `AbandonAIO`, so the read is not touched after it is abandoned.
    const int64_t aio_limit = aio->limit_;
    if (aio->data_.IsEmpty()) {
      VLOG(2) << "Abandon emptied AIO at " << aio->base_;
      AbandonAIO(aio);
    }
    // Keeps `lookahead_` bytes in flight past this read; `StartAIOs` skips ranges that already
    // have reads.
    StartAIOs(aio_limit, lookahead_, kReadAhead, nullptr);
    // Otherwise the loop continues at the read that starts where this one ended.
    if (pos >= end) return got;
  }
}

// The table is keyed by end offset and ranges do not overlap, so the first read ending after `pos`
// is the only one that can contain it. A finished short read is re-keyed at its true end before
// that test. For example, a read of `[0, 8192)` that got 5000 bytes is cut to end at 5000; for
// `pos` 6000 the loop then moves on to the next read.
InputBuffer::AIO* InputBuffer::LookupAIO(int64_t pos, bool wait) {
  for (;;) {
    auto it = aios_->upper_bound(pos);
    if (it == aios_->end()) return nullptr;
    AIO* aio = it->second;
    if (wait && !aio->IsFinished()) {
      const int64_t start_cycles = absl::base_internal::CycleClock::Now();
      aio->Wait();
      VLOG(1) << "Waited " << MillisecondsSince(start_cycles) << " ms for AIO at " << aio->base_
              << " to complete";
    }
    if (aio->IsFinished()) {
      const int64_t bytes = aio->Bytes();
      if (aio->base_ + bytes != aio->limit_) {
        CHECK(aio->limit_ > aio->base_ + bytes);
        // The entry is erased before `limit_` changes, because `AbandonAIO` and the table find
        // reads by `limit_`.
        aios_->erase(it);
        aio->limit_ = aio->base_ + bytes;
        if (aio->limit_ <= aio->start_) {
          aio->Abandon();  // a short read with nothing left for us
          continue;
        }
        InsertAIO(aio);
      }
    }
    if (aio->limit_ > pos) return aio;
  }
}

void InputBuffer::StartAIOs(int64_t pos, int64_t len, AIOType type, AsyncIO* alert) {
  CHECK_GE(pos, 0);
  CHECK_GE(len, 0);
  if (!AsyncReadEnabled() || len == 0) return;
  VLOG(2) << "StartAIOs: pos=" << pos << ", len=" << len << ", type=" << static_cast<int>(type);

  // The range is capped at one cache's worth, or at one buffer's worth if the buffer is larger.
  int64_t end = pos + std::min<int64_t>(len, std::max(cache_cap_, buffer_size_));
  if (type == kReadAhead) {
    // Read-ahead never passes a fixed file's size. Otherwise it stops at the size hint, but always
    // covers at least one buffer past `pos`.
    end = assume_fixed_size_
              ? std::min(end, file_size_)
              : std::min(end, std::max<int64_t>(pos + buffer_size_, file_->SizeHint()));
  }

  bool first = true;
  for (int64_t h = pos; h < end; first = false) {
    // Each chunk covers at least half a buffer and ends on a `buffer_size_` boundary. With a 64
    // KiB buffer and `end` at 200 KiB from 0, the chunks end at 64, 128, 192 and 256 KiB.
    const int64_t chunk_end = RoundUp(std::min<int64_t>(h + buffer_size_ / 2, end), buffer_size_);
    AIO* existing = LookupAIO(h, /*wait=*/false);
    // This offset is already being read: the alert, if any, joins that read on the first step, and
    // the walk jumps past its end.
    if (existing != nullptr && h >= existing->start_) {
      CHECK(h < existing->limit_);
      if (first && alert != nullptr) existing->AddAlert(alert);
      h = existing->limit_;
      continue;
    }
    int64_t new_limit = chunk_end;
    int64_t next = chunk_end;
    // In this branch `h` is before `existing->start_`, so the new read is `[h, existing->start_)`.
    // Keeping ranges apart keeps end keys unique.
    if (existing != nullptr && existing->start_ <= chunk_end) {
      // Fill the gap up to the read ahead of us and continue after it.
      new_limit = existing->start_;
      next = existing->limit_;
    }
    auto* aio = new AIO(h, new_limit, type);
    InsertAIO(aio);
    if (first && alert != nullptr) aio->AddAlert(alert);
    VLOG(2) << "Start AIO at " << aio->base_ << " for purpose " << static_cast<int>(type);
    if (!file_->PReadAsync(aio->start_, aio->limit_ - aio->start_, &aio->data_, nullptr, aio)) {
      // Never started: finish it with an error so that no one waits for it forever.
      aio->Finish(kNotStartedError, 0);
    }
    h = next;
  }
  // When nothing lay in range, the alert is finished at once with zero bytes, so its waiter is not
  // stuck.
  if (pos >= end && alert != nullptr) alert->Finish(0, 0);
  // New reads may push the cache over `cache_cap_`.
  ReclaimAIOs();
}

void InputBuffer::InsertAIO(AIO* aio) {
  VLOG(2) << "InsertAIO: start=" << aio->start_ << ", limit=" << aio->limit_;
  // A duplicate end offset is fatal, so no two reads in the table share an end.
  const bool inserted = aios_->emplace(aio->limit_, aio).second;
  CHECK(inserted) << "two reads end at " << aio->limit_;
}

void InputBuffer::AbandonAIO(AIO* aio) {
  VLOG(3) << "Abandon AIO at " << aio->base_;
  // Found by current `limit_`, so this holds only while the read's key matches its `limit_`.
  auto it = aios_->find(aio->limit_);
  CHECK(it != aios_->end());
  CHECK(it->second == aio);
  aios_->erase(it);
  aio->Abandon();
}

void InputBuffer::AbandonAllAIOs() {
  if (aios_ == nullptr) return;
  while (!aios_->empty()) AbandonAIO(aios_->begin()->second);
}

// Counts unconsumed bytes of all reads, pending ones included, but only finished reads can be
// dropped, so the total may stay above the cap. With a cap of 100 KiB and 150 KiB outstanding,
// finished reads are dropped in `AIOPriority` order until at most 100 KiB remain.
void InputBuffer::ReclaimAIOs() {
  int64_t outstanding = 0;
  for (const auto& [limit, aio] : *aios_) outstanding += aio->limit_ - aio->start_;
  if (outstanding <= cache_cap_) return;
  std::vector<AIO*> finished;
  for (const auto& [limit, aio] : *aios_) {
    if (aio->IsFinished()) finished.push_back(aio);
  }
  std::sort(finished.begin(), finished.end(), AIOPriority{Tell()});
  for (AIO* aio : finished) {
    if (outstanding <= cache_cap_) break;
    VLOG(1) << "Reclaim AIO at " << aio->base_;
    outstanding -= aio->limit_ - aio->start_;
    AbandonAIO(aio);
  }
}

void InputBuffer::Prefetch(int64_t pos, int64_t len, AsyncIO* alert) {
  // Prefetch reads are capped only by the cache size, not by the file size as read-ahead is.
  if (AsyncReadEnabled()) StartAIOs(pos, len, kPrefetch, alert);
}

// Abandons reads whose whole unconsumed range lies inside `[pos, pos+len)`; reads that overlap
// only partly are kept. Walks the reads in end-offset order.
void InputBuffer::Unfetch(int64_t pos, int64_t len) {
  if (!AsyncReadEnabled()) return;
  CHECK_GE(pos, 0);
  if (len <= 0) return;
  const int64_t end = pos + len;
  int64_t at = pos;
  for (;;) {
    AIO* aio = LookupAIO(at, /*wait=*/false);
    if (aio == nullptr) return;
    const int64_t aio_limit = aio->limit_;
    if (aio->start_ >= pos && aio_limit <= end) {
      VLOG(1) << "Abandon AIO at " << aio->base_ << ": unfetched";
      AbandonAIO(aio);
    }
    if (aio_limit >= end) return;
    at = aio_limit;
  }
}

// ---------------------------------------------------------------------------------------------
// Reading through the buffer

int64_t InputBuffer::Read(void* dst, size_t n) {
  // Fast path when the whole request is in the window.
  if (static_cast<int64_t>(n) <= limit_ - pos_) {
    std::memcpy(dst, pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }
  absl::StatusOr<int64_t> got = ReadExpensive(static_cast<char*>(dst), n, /*sync=*/true, nullptr);
  // -1 on error; a short count at end of file.
  return got.ok() ? *got : -1;
}

int64_t InputBuffer::ReadOrDie(void* dst, uint64_t n) {
  const int64_t retval = Read(dst, n);
  const uint64_t len = n;
  // Any count other than `n`, including a short read at end of file, is fatal.
  CHECK(retval == static_cast<int64_t>(len))
      << "Read of " << n << " bytes failed (" << strerror(errno) << ")";
  return retval;
}

// Strips the newline. A final line without one is still returned; the call after the last line
// returns false with `line` empty. A fill error returns false even when part of a line was
// appended.
bool InputBuffer::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    const size_t available = limit_ - pos_;
    const auto* newline = static_cast<const char*>(std::memchr(pos_, '\n', available));
    if (newline != nullptr) {
      line->append(pos_, newline - pos_);
      pos_ = const_cast<char*>(newline) + 1;
      return true;
    }
    line->append(pos_, available);
    pos_ = limit_;
    if (!FillBuffer(/*sync=*/true, nullptr).ok()) return false;
    if (limit_ == pos_) break;
  }
  return !line->empty();
}

// Keeps the newline and NUL-terminates, storing at most `size - 1` bytes, so a longer line comes
// back across several calls. For example, with `size` 5, "abcdef\n" yields "abcd", then "ef\n".
char* InputBuffer::ReadLine(char* buf, size_t size) {
  if (size < 2) return nullptr;
  size_t stored = 0;
  bool line_ended = false;
  while (stored < size - 1 && !line_ended) {
    if (pos_ == limit_) {
      if (!FillBuffer(/*sync=*/true, nullptr).ok()) return nullptr;
      if (pos_ == limit_) break;
    }
    const size_t room = std::min<size_t>(size - 1 - stored, limit_ - pos_);
    const auto* newline = static_cast<const char*>(std::memchr(pos_, '\n', room));
    const size_t take = newline != nullptr ? newline - pos_ + 1 : room;
    std::memcpy(buf + stored, pos_, take);
    pos_ += take;
    stored += take;
    line_ended = newline != nullptr;
  }
  if (stored == 0) return nullptr;
  buf[stored] = '\0';
  return buf;
}

// `max_length` counts room for a terminator, as the char-buffer version does: 0 means unlimited, 1
// gives an empty string, and 4 allows 3 bytes. The newline is kept.
std::string InputBuffer::ReadLineAsString(size_t max_length) {
  std::string out;
  if (max_length == 1) return out;
  const size_t limit =
      max_length == 0 ? std::numeric_limits<size_t>::max() : max_length - 1;
  while (out.size() < limit) {
    if (pos_ == limit_) {
      if (!FillBuffer(/*sync=*/true, nullptr).ok() || pos_ == limit_) break;
    }
    const size_t room = std::min<size_t>(limit - out.size(), limit_ - pos_);
    const auto* newline = static_cast<const char*>(std::memchr(pos_, '\n', room));
    const size_t take = newline != nullptr ? newline - pos_ + 1 : room;
    out.append(pos_, take);
    pos_ += take;
    if (newline != nullptr) break;
  }
  return out;
}

void InputBuffer::ReadToString(std::string* out, int64_t max_length) {
  CHECK(out != nullptr);
  out->clear();
  int64_t n = max_length;
  if (max_length == -1) {
    // The total size is unknown, for example through the unseekable wrapper, so the file is read
    // in 4096-byte pieces until a read returns 0; an error empties `out`.
    const int64_t size = Size();
    if (size < 0) {
      constexpr int kPieceSize = 4096;
      char piece[kPieceSize];
      for (;;) {
        const int64_t got = Read(piece, kPieceSize);
        if (got < 0) {
          out->clear();
          return;
        }
        if (got == 0) return;
        out->append(piece, got);
      }
    }
    // A file that shrank under us has nothing left to read.
    n = std::max<int64_t>(size - Tell(), 0);
  } else {
    CHECK_GE(max_length, 0);
  }
  // The string is sized first so a large request can go straight into its memory; a short read
  // trims it.
  out->resize(n);
  const int64_t rc = Read(out->data(), n);
  if (rc < 0) {
    out->clear();
    return;
  }
  CHECK_LE(rc, n);
  out->resize(rc);
}

bool InputBuffer::ReadVarint32(uint32_t* value) {
  constexpr int kMaxBytes = 5;
  uint32_t result = 0;
  for (int k = 0; k < kMaxBytes; ++k) {
    uint8_t byte;
    if (pos_ < limit_) {
      byte = static_cast<uint8_t>(*pos_++);
    } else {
      absl::StatusOr<int64_t> got =
          ReadExpensive(reinterpret_cast<char*>(&byte), 1, /*sync=*/true, nullptr);
      if (!got.ok() || *got != 1) return false;
    }
    // Little-endian base-128: each byte gives 7 bits and a set high bit means more follow. Bytes
    // 0xAC 0x02 give 0x2C + (2 << 7) = 300. After 5 bytes the value is accepted even if the high
    // bit is still set.
    result |= static_cast<uint32_t>(byte & 0x7F) << (7 * k);
    if ((byte & 0x80) == 0) break;
  }
  *value = result;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Positioning

int64_t InputBuffer::Tell() const { return filepos_ - (limit_ - pos_); }

// Asks the file each time; the unseekable wrapper always answers -1.
int64_t InputBuffer::Size() const {
  CHECK(file_ != nullptr);
  return file_->Size();
}

// True only once the window is drained and the file offset equals the file's size.
bool InputBuffer::eof() const { return pos_ == limit_ && filepos_ == Size(); }

bool InputBuffer::Seek(int64_t pos) {
  if (pos < 0) {
    const std::string name = file_ == nullptr ? "" : file_->filename();
    if (die_on_error_) {
      LOG(FATAL) << "Error while negative seeking to " << pos << " of " << name;
    }
    LOG(WARNING) << "Error while negative seeking to " << pos << " of " << name;
    return false;
  }
  // File offset of `buf_`. With `filepos_` 8192 and 4096 bytes in the window, it spans `[4096,
  // 8192)`, and seeking to 5000 sets `pos_` to `buf_ + 904`. Seeking to `filepos_` itself takes
  // the slow path.
  const int64_t window_start = filepos_ - (limit_ - buf_);
  if (pos >= window_start && pos < filepos_) {
    pos_ = buf_ + (pos - window_start);
    CHECK(pos_ >= buf_);
    CHECK(pos_ < limit_);
    return true;
  }
  // The file is not touched here: the window is emptied and the next read fetches from `filepos_`,
  // while read-ahead starts at once.
  pos_ = limit_ = buf_;
  filepos_ = pos;
  StartAIOs(pos, lookahead_, kReadAhead, nullptr);
  return true;
}

// Changing files drops the old wrapper without closing the old file, abandons reads issued against
// the old file and sets up asynchronous reading for the new one. The same file only seeks.
void InputBuffer::SetFile(File* file, int64_t pos) {
  if (file != file_) {
    if (owns_wrapper_) {
      // The previous file stays open; only the wrapper made for it goes.
      static_cast<UnseekableFileHelper*>(file_)->ReleaseWithoutClosing();
      owns_wrapper_ = false;
    }
    file_size_ = 0;
    AbandonAllAIOs();
    if (file != nullptr) SetUpAsyncReading(file);
  }
  if (file != nullptr && file == file_) {
    Seek(pos);
    return;
  }
  // The empty window and `filepos_` make the next read start at `pos` in the new file.
  pos_ = limit_ = buf_;
  file_ = file;
  filepos_ = pos;
}
