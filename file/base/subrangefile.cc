/*
 * Exposes a window of an inner File as a File of its own: one or more byte ranges of the inner
 * file are joined end to end, so window position 0 is the first range's first byte.
 * ValidateSubranges checks a range list before it is used, and the factories at the end choose
 * between a read-only and a read-write implementation. Every read maps a window position through
 * FindSubrangeIndexAndOffset and ReadAcross onto inner offsets. Writes, async reads and memory
 * mapping shift the position by one base offset, so they work only on a window of one range. The
 * cursor used by Read, Write, Seek, Tell and eof is the only state that changes after
 * construction, and it is guarded by mu_.
 */
#include "file/base/subrangefile.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "file/base/filesystem.h"
#include "iobuffer/iobuffer.h"
#include "strings/memblock.h"

namespace subrangefile {

// Accepts ranges in increasing order, where each may start exactly where the previous one ended
// and each may have length zero; touching ranges such as {0, 10} and {10, 5} pass.
absl::Status SubRange::ValidateSubranges(absl::Span<const SubRange> ranges) {
  if (ranges.empty()) return absl::InvalidArgumentError("Subranges can't be empty.");
  int64_t previous_end = 0;
  for (const SubRange& range : ranges) {
    // INT64_MAX - offset with two's-complement wrap-around: every negative offset fails here.
    const auto room =
        static_cast<int64_t>(static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) -
                             static_cast<uint64_t>(range.offset));
    // The overflow test runs before the negative-length test, so a range with a negative offset is
    // reported as overflowing whatever its length is.
    if (range.length > room) {
      return absl::InvalidArgumentError(absl::StrCat("Subrange overflows with offset ",
                                                     range.offset, " and length ", range.length));
    }
    if (range.length < 0) {
      return absl::InvalidArgumentError(
          absl::StrCat("Subrange has negative length ", range.length, " at offset ", range.offset));
    }
    // Because previous_end starts at 0, this test also covers the first range.
    if (range.offset < previous_end) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Subranges are required to be strictly increasing and not overlapping. Previous "
          "subrange end offset ",
          previous_end, " exceeds the start offset of current subrange [", range.offset, ", ",
          range.length, "]"));
    }
    previous_end = range.offset + range.length;
  }
  return absl::OkStatus();
}

}  // namespace subrangefile

namespace {

using subrangefile::SubRange;

// A window that passes reads, and in-place writes of one range, to the inner file.
class ReadWriteSubRangeFileImplementation : public File {
 public:
  using File::PRead;
  using File::PWrite;
  using File::Read;
  using File::Stat;
  using File::Write;

  // The range list must not be empty, since front() is read below; both factories guarantee this.
  ReadWriteSubRangeFileImplementation(absl::string_view name, File* file,
                                      std::vector<SubRange> ranges, Ownership own)
      : File(name), file_(file), ranges_(std::move(ranges)), own_(own) {
    // The name must not clash with a real file unless it lies under "/subrange/".
    CHECK(absl::StartsWith(name, "/subrange/") || !file::Exists(name, file::Defaults()).ok())
        << "name " << name << " of SubRangeFile must not exist in filesystem";
    // Offsets of a one-range window map to inner offsets through this value alone: with range
    // {100, 50}, window offset 10 becomes inner offset 110.
    base_offset_ = ranges_.front().offset;
    size_ = 0;
    for (const SubRange& range : ranges_) size_ += range.length;
  }

  ~ReadWriteSubRangeFileImplementation() override {
    if (own_ == OWNED && file_ != nullptr) file_->Close(file::Defaults()).IgnoreError();
  }

  // Sets file_ to null so that the destructor, run by the delete, does not close the inner file
  // again. The object is gone when Close returns, so only the local status may be used afterwards.
  absl::Status Close(const file::Options& options) override {
    absl::Status status;
    if (own_ == OWNED && file_ != nullptr) {
      status = file_->Close(options);
      file_ = nullptr;
    }
    delete this;
    return status;
  }

  // The cursor advances by the bytes actually appended even when the status is not ok, so a
  // partial read still moves it.
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    const size_t before = out->size();
    absl::Status status = PRead(position_, out, length, options);
    position_ += static_cast<int64_t>(out->size() - before);
    return status;
  }

  // Unlike Read, the cursor moves only on success.
  absl::Status Write(const absl::Cord& data, int64_t* written,
                     const file::Options& options) override {
    absl::MutexLock lock(&mu_);
    int64_t count = 0;
    absl::Status status = PWrite(position_, data, &count, options);
    if (written != nullptr) *written = count;
    if (status.ok()) position_ += count;
    return status;
  }

  absl::Status Flush(const file::Options& options) override { return file_->Flush(options); }

  // A position equal to size_ is allowed and leaves eof() true. size_ is fixed after construction,
  // so it can be read before the lock is taken.
  absl::Status Seek(int64_t position, const file::Options&) override {
    if (position < 0) return absl::InvalidArgumentError("seek position must be non-negative");
    if (position > size_) return absl::OutOfRangeError("attempt to seek past eof");
    absl::MutexLock lock(&mu_);
    position_ = position;
    return absl::OkStatus();
  }

  absl::Status Tell(int64_t* position, const file::Options&) override {
    absl::MutexLock lock(&mu_);
    *position = position_;
    return absl::OkStatus();
  }

  bool eof() override {
    absl::MutexLock lock(&mu_);
    return position_ >= size_;
  }

  // Bytes are appended to *out range by range. The byte count returned by ReadAcross is not used,
  // because the growth of *out already carries it; the first inner failure wins over the bounds
  // status.
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override {
    int64_t to_read = 0;
    const absl::Status bounds = ValidatePReadBounds(offset, length, size_, &to_read, options);
    if (to_read == 0) return bounds;
    absl::Status inner_status;
    ReadAcross(offset, to_read, [&](int64_t absolute, int64_t chunk, int64_t) -> int64_t {
      const size_t before = out->size();
      inner_status = file_->PRead(absolute, out, chunk, options);
      if (!inner_status.ok()) return -1;
      return static_cast<int64_t>(out->size() - before);
    });
    if (!inner_status.ok()) return inner_status;
    return bounds;
  }

  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const file::Options& options) override {
    // Empty data returns at this point, so a write of zero bytes never reaches the one-range
    // refusal.
    absl::Status status = ValidatePWriteBounds(offset, Size(), data, written, options);
    if (!status.ok() || data.empty()) return status;
    const int64_t length = static_cast<int64_t>(data.size());
    if (!WriteFits(offset, length))
      return absl::InvalidArgumentError(RefusedWriteText(offset, length));
    return file_->PWrite(offset + base_offset_, data, written, options);
  }

  // Reports the window's size, while the other fields come from the inner file.
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override {
    absl::Status status = file_->Stat(stat, options);
    if (status.ok() && stat != nullptr) stat->set_length(size_);
    return status;
  }

  absl::Status Stat(FileStat* stat, const file::Options& options) override {
    absl::Status status = file_->Stat(stat, options);
    if (status.ok() && stat != nullptr) stat->length = size_;
    return status;
  }

  // Only a no-op truncate to the current size succeeds.
  absl::Status Truncate(int64_t length, const file::Options&) override {
    if (length == size_) return absl::OkStatus();
    return absl::FailedPreconditionError(absl::StrCat(
        "File::Truncate can not change the size of SubRange files -- attempted to truncate to ",
        length, " bytes in file ", filename()));
  }

  bool SupportsAsyncWrite() const override { return file_->SupportsAsyncWrite(); }
  // Async reads bypass ReadAcross and use only base_offset_, so they are offered only for a window
  // of one range.
  bool SupportsAsyncRead() const override {
    return ranges_.size() == 1 && file_->SupportsAsyncRead();
  }

  bool PWriteAsync(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io) override {
    const int64_t length = data->UnreadLength();
    if (offset < 0 || length < 0 || offset > size_) return false;
    if (!WriteFits(offset, length)) return false;
    return file_->PWriteAsync(offset + base_offset_, data, written, io);
  }

  bool PReadAsync(int64_t offset, int64_t length, IOBuffer* out, int64_t* read,
                  AsyncIO* io) override {
    // The length is clamped to what remains in the window: for size 50, offset 40 and length 20,
    // only 10 bytes are requested.
    if (offset < 0 || length < 0 || offset > size_ || ranges_.size() != 1) return false;
    return file_->PReadAsync(offset + base_offset_, std::min(size_ - offset, length), out, read,
                             io);
  }

  int64_t Size() override { return size_; }

  // The cursor moves only when at least one byte was written; -1 leaves it unchanged.
  int64_t Write(const void* buffer, uint64_t length) override {
    absl::MutexLock lock(&mu_);
    const int64_t written = PWrite(position_, buffer, static_cast<int64_t>(length));
    if (written > 0) position_ += written;
    return written;
  }

  int64_t PRead(int64_t offset, void* buffer, int64_t length) override {
    return RawRead(offset, buffer, length, [this](int64_t absolute, char* into, int64_t chunk) {
      return file_->PRead(absolute, into, chunk);
    });
  }

  int64_t PReadWithOp(int64_t offset, void* buffer, int64_t length, file::Operation* op) override {
    return RawRead(offset, buffer, length, [this, op](int64_t absolute, char* into, int64_t chunk) {
      return file_->PReadWithOp(absolute, into, chunk, op);
    });
  }

  int64_t PWrite(int64_t offset, const void* buffer, int64_t length) override {
    return PWriteWithOp(offset, buffer, length, nullptr);
  }

  // A zero-length write on a window of several ranges still returns -1, because RefusedWriteText
  // refuses any write there.
  int64_t PWriteWithOp(int64_t offset, const void* buffer, int64_t length,
                       file::Operation* op) override {
    if (offset < 0 || length < 0 || offset > size_) return -1;
    if (!WriteFits(offset, length)) return -1;
    if (op != nullptr) return file_->PWriteWithOp(offset + base_offset_, buffer, length, op);
    return file_->PWrite(offset + base_offset_, buffer, length);
  }

  NUVIOx_strings::MemBlock* GetMemBlock(int64_t position, int64_t size,
                                        int64_t mlock_bytes) override {
    // A mapping must be one contiguous inner span, so it is refused for a window of several ranges
    // or for a span past the window's end.
    if (!SingleRangeSpan(position, size)) return nullptr;
    return file_->GetMemBlock(position + base_offset_, size, mlock_bytes);
  }

  NUVIOx_strings::MemBlock* TryMMap(int64_t position, int64_t size) override {
    if (!SingleRangeSpan(position, size)) return nullptr;
    return file_->TryMMap(position + base_offset_, size);
  }

  std::string GetCurrentErrorMessage() override { return file_->GetCurrentErrorMessage(); }
  file::ErrorCode GetCurrentErrorCode() override { return file_->GetCurrentErrorCode(); }
  void ClearError() override { file_->ClearError(); }

  // Only logs; the window keeps its size.
  void Resize(int64_t size, file::Operation*) override {
    if (size == size_) return;
    LOG(INFO) << "Cannot change the size of a SubRangeFile"
              << " -- attempted resize to " << size << " bytes"
              << " in file " << filename();
  }

  bool Open() override { return true; }

 protected:
  // The refusal of a write into `length` bytes at `offset`, or "" when it is allowed.
  std::string RefusedWriteText(int64_t offset, int64_t length) const {
    // The test is written as a subtraction so that offset + length cannot overflow; the caller has
    // already made sure that offset <= size_.
    if (length > size_ - offset) {
      return absl::StrCat("Cannot change the size of a SubRangeFile -- attempted write of ", length,
                          " bytes at position ", offset, " versus size ", size_, " in file ",
                          filename());
    }
    if (ranges_.size() != 1)
      return absl::StrCat("Cannot write to a Multi-SubrangeFile ", filename());
    return "";
  }

 private:
  // Whether a write of `length` bytes at `offset` (0 <= offset <= size) stays in place in a
  // window of one range; a refusal is logged.
  bool WriteFits(int64_t offset, int64_t length) const {
    const std::string refusal = RefusedWriteText(offset, length);
    if (refusal.empty()) return true;
    LOG(WARNING) << refusal;
    return false;
  }

  // Whether [position, position + size) lies in a window of one range.
  bool SingleRangeSpan(int64_t position, int64_t size) const {
    return position >= 0 && size >= 0 && ranges_.size() == 1 && position <= size_ &&
           size <= size_ - position;
  }

  // The range holding window position `position` (< size) and the inner offset it maps to.
  absl::Status FindSubrangeIndexAndOffset(int64_t position, size_t* index,
                                          int64_t* absolute) const {
    // The test against size_ also rejects a position equal to the size, so the end of the window
    // maps to no range.
    if (position >= size_) {
      return absl::OutOfRangeError(
          absl::StrCat("Finding subrange index and offset for pos ", position,
                       " exceeds the size of the SubRange File which is ", size_));
    }
    int64_t rest = position;
    for (size_t i = 0; i < ranges_.size(); ++i) {
      // A range of length zero never passes this test, so it is skipped. With ranges {10, 5} and
      // {40, 8}, position 7 leaves rest 2 after the first range and maps to index 1 with absolute
      // offset 42.
      if (ranges_[i].length > rest) {
        *index = i;
        *absolute = rest + ranges_[i].offset;
        return absl::OkStatus();
      }
      rest -= ranges_[i].length;
    }
    // A fallback only: the loop above can reach it solely if size_ exceeds the sum of the lengths,
    // which the constructor does not allow.
    return absl::InternalError("position inside the window but in no range");
  }

  // Reads `count` bytes (> 0) from window position `position` (< size) through
  // `read_inner(absolute offset, chunk, bytes so far)`, which returns the bytes it got or a
  // negative value on failure. Returns the total, stopping at the first short read, or the
  // failure.
  template <typename ReadInner>
  int64_t ReadAcross(int64_t position, int64_t count, ReadInner read_inner) const {
    // The third argument of read_inner is the running total, which lets RawRead place each chunk
    // at buffer + total.
    size_t i = 0;
    int64_t absolute = 0;
    if (!FindSubrangeIndexAndOffset(position, &i, &absolute).ok()) return 0;
    // With the ranges above, position 3 and count 6 map to absolute offset 13; the first chunk is
    // min(15 - 13, 6) = 2, and the next is min(8, 4) = 4 from offset 40, for a total of 6.
    int64_t chunk = std::min(ranges_[i].offset + ranges_[i].length - absolute, count);
    int64_t total = 0;
    while (true) {
      const int64_t got = read_inner(absolute, chunk, total);
      if (got < 0) return got;
      total += got;
      if (got < chunk) return total;
      count -= got;
      if (count <= 0) return total;
      // Skips over ranges of length zero so that no chunk of size zero is requested.
      do {
        ++i;
      } while (i < ranges_.size() && ranges_[i].length == 0);
      if (i == ranges_.size()) return total;
      absolute = ranges_[i].offset;
      chunk = std::min(ranges_[i].length, count);
    }
  }

  // The raw-buffer positioned reads: -1 for a negative position or length, 0 past the end.
  template <typename InnerRead>
  int64_t RawRead(int64_t offset, void* buffer, int64_t length, InnerRead inner_read) const {
    if (offset < 0 || length < 0) return -1;
    if (offset > size_) return 0;
    // Clamps to the bytes left: an offset equal to size_ gives 0 without a search.
    const int64_t count = std::min(size_ - offset, length);
    if (count == 0) return 0;
    char* into = static_cast<char*>(buffer);
    return ReadAcross(offset, count, [&](int64_t absolute, int64_t chunk, int64_t done) {
      return inner_read(absolute, into + done, chunk);
    });
  }

  // Guards position_ only; the other fields are fixed after construction, except file_, which only
  // Close clears.
  absl::Mutex mu_;
  File* file_;
  int64_t base_offset_ = 0;
  int64_t size_ = 0;
  int64_t position_ ABSL_GUARDED_BY(mu_) = 0;
  const std::vector<SubRange> ranges_;
  const Ownership own_;
};

// A window that refuses every write.
class ReadOnlySubRangeFileImplementation : public ReadWriteSubRangeFileImplementation {
 public:
  using File::PWrite;
  using File::Write;
  using ReadWriteSubRangeFileImplementation::ReadWriteSubRangeFileImplementation;

  // Every write path, the Cord and raw forms alike, is overridden here, so that no write reaches
  // the inner file through the base class.
  absl::Status Write(const absl::Cord&, int64_t* written, const file::Options&) override {
    if (written != nullptr) *written = -1;
    return absl::UnimplementedError("Write is unimplemented");
  }
  absl::Status Flush(const file::Options&) override {
    return absl::UnimplementedError("Flush is unimplemented");
  }
  absl::Status PWrite(int64_t, const absl::Cord&, int64_t* written, const file::Options&) override {
    if (written != nullptr) *written = -1;
    return absl::UnimplementedError("PWrite is unimplemented");
  }
  absl::Status Truncate(int64_t, const file::Options&) override {
    return absl::UnimplementedError("File::Truncate is unimplemented for read-only Subrange files");
  }
  bool SupportsAsyncWrite() const override { return false; }
  bool PWriteAsync(int64_t, IOBuffer*, int64_t*, AsyncIO*) override { return false; }
  int64_t Write(const void*, uint64_t) override { return -1; }
  int64_t WriteWithOp(const void*, uint64_t, file::Operation* op) override {
    return NotImplemented(op);
  }
  int64_t PWrite(int64_t, const void*, int64_t) override { return -1; }
  int64_t PWriteWithOp(int64_t, const void*, int64_t, file::Operation* op) override {
    return NotImplemented(op);
  }

 private:
  // The op, when given, carries the status for callers that inspect it rather than the -1.
  static int64_t NotImplemented(file::Operation* op) {
    if (op != nullptr) op->set_status(absl::UnimplementedError("Not Implemented"));
    return -1;
  }
};

// One range, or an empty window when the range could move a position below 0 or past the
// largest offset.
std::vector<SubRange> SingleRange(absl::string_view name, int64_t start, int64_t length) {
  // Written as a subtraction so the test itself cannot overflow: start 10 with length INT64_MAX is
  // refused because INT64_MAX > INT64_MAX - 10.
  if (start < 0 || length < 0 || length > std::numeric_limits<int64_t>::max() - start) {
    LOG(ERROR) << "SubRangeFile " << name << " given an invalid range [" << start << ", " << length
               << "]; the window is empty";
    // A single empty range keeps the list non-empty, which the constructor requires, so the window
    // has size 0 instead of failing to build.
    return {SubRange{0, 0}};
  }
  return {SubRange{start, length}};
}

}  // namespace

File* SubRangeFile(absl::string_view name, File* file, int64_t start, int64_t length,
                   Ownership own) {
  return new ReadOnlySubRangeFileImplementation(name, file, SingleRange(name, start, length), own);
}

File* ReadWriteSubRangeFile(absl::string_view name, File* file, int64_t start, int64_t length,
                            Ownership own) {
  return new ReadWriteSubRangeFileImplementation(name, file, SingleRange(name, start, length), own);
}

// Always builds a read-only window. On a validation failure an OWNED inner file is closed here, so
// ownership passes on every call, even one that fails.
absl::StatusOr<File*> SubRangeFile(absl::string_view name, File* file, std::vector<SubRange> ranges,
                                   Ownership own) {
  absl::Status status = SubRange::ValidateSubranges(ranges);
  if (!status.ok()) {
    if (file != nullptr && own == OWNED) file->Close(file::Defaults()).IgnoreError();
    return status;
  }
  return new ReadOnlySubRangeFileImplementation(name, file, std::move(ranges), own);
}
