/*
 * Computes file and byte-stream fingerprints: a chained 64-bit checksum with a per-mebibyte
 * history in ChecksumState, and SHA-1 through Sha1Checksum. Bytes reach a sum either straight
 * through Add or through ChecksumBytesWithOp, which checks the file position, reads 1 MiB chunks
 * and feeds each one to Add. Calls that take an operation record store their failure in it; the
 * other forms log it through LogFailure. ChecksumState keeps the running value of complete
 * 128-byte units, a partial-unit buffer and a history of running values, and Add, Clear and
 * TruncateToPosition keep these three in step.
 */
#include "file/base/checksummer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/substitute.h"
#include "file/bandwidthlimit/bandwidthlimit.h"
#include "file/base/file_closer.h"
#include "file/base/helpers.h"
#include "file/base/open.h"
#include "platform/string_hash.h"
#include "util/task/status.h"

namespace {

// kChunkSize is the read size of ChecksumBytesWithOp; kSampleSize is both the sparse sample length
// and the size of AddSample's stack buffer.
constexpr int64_t kChunkSize = 1 << 20;
constexpr uint64_t kSampleSize = 4096;

// A failure of a call without a record goes to the log.
bool LogFailure(bool ok, const file::Operation& op) {
  // Logging depends only on the record's status and `ok` is passed back unchanged, so a call can
  // fail without logging if it never set a status.
  if (!op.status().ok()) LOG(ERROR) << util::StatusToString(op.status());
  return ok;
}

// Checks that `f` stands at position 0, as the whole-file checksums need.
bool CheckAtStart(File* f, file::Operation* op) {
  // A failed Tell is stored in `op` as it is, before the position is ever compared.
  int64_t position = 0;
  const absl::Status status = f->Tell(&position, file::Defaults());
  if (!status.ok()) {
    op->set_status(status);
    return false;
  }
  if (position != 0) {
    op->set_status(absl::InvalidArgumentError(
        absl::StrCat("Checksum requested of file with pointer not at beginning. Pos=", position)));
    return false;
  }
  return true;
}

// Adds `count` bytes read from the current position of `f`; false when fewer arrive.
bool AddSample(ChecksumState* sum, File* f, uint64_t count, const file::Options& options) {
  // The buffer holds kSampleSize bytes, so `count` must not exceed it; every caller passes
  // min(size, 4096) or exactly 4096.
  char buffer[kSampleSize];
  int64_t read = 0;
  const absl::Status status =
      file::ReadToBuffer(f, buffer, static_cast<int64_t>(count), &read, options);
  if (!status.ok() || read != static_cast<int64_t>(count)) return false;
  sum->Add(buffer, count);
  return true;
}

}  // namespace

// ----- ChecksumState -----

void ChecksumState::Clear() {
  // One history entry of 0 makes History(0) the value before any byte, and the first entry to be
  // recorded is the one at 1 MiB.
  nbuf_ = 0;
  csum_ = 0;
  len_ = 0;
  history_.assign(1, 0);
  next_history_len_ = kBlockSize;
}

void ChecksumState::ChainUnit(const char* unit) {
  // The previous running value is the seed, so each unit's hash depends on every unit before it.
  csum_ = NUVIOx_Hash64StringWithSeed(unit, kUnitSize, csum_);
  len_ += kUnitSize;
}

void ChecksumState::MaybeRecordHistory() {
  // kBlockSize is 8192 units of 128 bytes, so len_, which grows only by whole units, lands exactly
  // on each mebibyte boundary.
  if (len_ != next_history_len_) return;
  // There must be one entry per mebibyte reached: at len_ = 1 MiB the history holds only entry 0,
  // and entry 1 is pushed.
  CHECK(len_ == static_cast<int64_t>(history_.size()) * kBlockSize)
      << "len_ == static_cast<int64_t>(history_.size()) * kBlockSize";
  history_.push_back(csum_);
  next_history_len_ += kBlockSize;
}

void ChecksumState::Add(const void* data, size_t n) {
  const char* bytes = static_cast<const char*>(data);
  // The test is strict, so input that exactly fills the buffer is chained at once and nbuf_ stays
  // below kUnitSize; for example nbuf_ = 100 with n = 28 chains. Units therefore end at the same
  // byte offsets however the input is split.
  if (n < static_cast<size_t>(kUnitSize - nbuf_)) {
    if (n > 0) std::memcpy(buf_ + nbuf_, bytes, n);
    nbuf_ += static_cast<int32_t>(n);
    return;
  }
  // The buffered bytes are completed first, so a chained unit always begins on a multiple of 128
  // in the stream.
  const size_t fill = kUnitSize - nbuf_;
  std::memcpy(buf_ + nbuf_, bytes, fill);
  ChainUnit(buf_);
  nbuf_ = 0;
  bytes += fill;
  n -= fill;
  // Whole units are hashed straight from the caller's bytes.
  while (true) {
    // The history check runs before the size check, so a boundary is recorded both when the
    // buffered unit completes it and when the last whole unit does.
    MaybeRecordHistory();
    if (n < static_cast<size_t>(kUnitSize)) break;
    ChainUnit(bytes);
    bytes += kUnitSize;
    n -= kUnitSize;
  }
  // The remainder is below kUnitSize and waits in buf_ for the next Add.
  if (n > 0) std::memcpy(buf_, bytes, n);
  nbuf_ = static_cast<int32_t>(n);
}

uint64_t ChecksumState::Checksum() const {
  // The tail is hashed with the running value as seed but not stored. After 1 MiB + 1 byte this
  // gives the hash of that byte seeded with History(1).
  if (nbuf_ > 0) return NUVIOx_Hash64StringWithSeed(buf_, nbuf_, csum_);
  return csum_;
}

// Entry i closes bytes [(i-1) MiB, i MiB); for example, entry 2 covers [1 MiB, 2 MiB).
bool ChecksumState::HistoryIndexToPositionRange(int index, int64_t* start, int64_t* end) const {
  if (index == 0) {
    *start = 0;
    *end = 0;
    return true;
  }
  *start = (static_cast<int64_t>(index) - 1) * kBlockSize;
  *end = *start + kBlockSize;
  if (index <= 0 || index >= HistoryLength()) {
    LOG(ERROR) << "Invalid history block " << index << ".  Valid range [ 0, " << HistoryLength()
               << ")";
    return false;
  }
  return true;
}

// Only csum_ changes: len_, the buffered tail and the history keep their values.
void ChecksumState::SetRunningChecksum(uint64_t value) {
  VLOG(1) << "Setting csum_ to " << absl::StrFormat("%x", value);
  csum_ = value;
}

void ChecksumState::TruncateToPosition(int64_t position) {
  // The bound on position means every boundary up to it was already recorded, so the resize only
  // drops entries. For example, truncating 3 MiB to 1 MiB keeps 2 entries, sets csum_ to
  // History(1) and sets the next record at 2 MiB.
  const int64_t offset_in_block = position % kBlockSize;
  CHECK(offset_in_block == 0) << "offset_in_block == 0";
  CHECK(position <= len_ + nbuf_) << "position <= len_ + nbuf_";
  CHECK(position >= 0) << "position >= 0";
  nbuf_ = 0;
  history_.resize(position / kBlockSize + 1);
  csum_ = history_.back();
  len_ = position;
  next_history_len_ = position + kBlockSize;
}

bool ChecksumState::Equals(const ChecksumState* expected, std::string* diff) const {
  // `*diff` is emptied even when the states turn out equal.
  if (diff != nullptr) diff->clear();
  bool equal = true;
  if (HistoryLength() != expected->HistoryLength()) {
    equal = false;
    if (diff != nullptr) {
      *diff = HistoryLength() < expected->HistoryLength() ? "stored history is too small"
                                                          : "stored history is too big";
    }
  } else {
    // Only the first differing entry is reported; entry i is printed as "@i-(i+1)MB".
    for (int i = 0; i < HistoryLength(); ++i) {
      if (history_[i] != expected->history_[i]) {
        equal = false;
        if (diff != nullptr) *diff = absl::StrFormat("difference @%d-%dMB", i, i + 1);
        break;
      }
    }
  }
  // Later findings are joined to the history message with one space.
  auto append = [diff](const std::string& text) {
    if (diff == nullptr) return;
    if (!diff->empty()) diff->push_back(' ');
    diff->append(text);
  };
  // The checksums are compared even after a history mismatch, so both findings can be reported.
  if (Checksum() != expected->Checksum()) {
    append(absl::StrFormat("expected: %x; found %x", expected->Checksum(), Checksum()));
    return false;
  }
  // Equal checksums can still come from different running values when the split between complete
  // units and buffered tail differs.
  if (csum_ != expected->csum_) {
    append(absl::StrFormat("aligned: expected: %x; found %x", expected->csum_, csum_));
    return false;
  }
  return equal;
}

void ChecksumState::AddFile(const char* path) { AddFileWithOptions(path, file::Defaults()); }

void ChecksumState::AddFileWithOptions(const char* path, const file::Options& options) {
  // OpenOrDie ends the process when the path cannot be opened, so this path never returns an
  // error.
  File* f = file::OpenOrDie(path, "r", options);
  CHECK(AddOpenFile(f)) << "AddOpenFile(f)";
  const absl::Status status = f->Close(options);
  CHECK(status.ok()) << "f->Close(options) is OK " << status;
}

void ChecksumState::AddFileBytes(const char* path, int64_t start_byte, int64_t end_byte) {
  File* f = file::OpenOrDie(path, "r", file::Defaults());
  // The seek result is not checked; if the file stands anywhere but `start_byte`, the position
  // test in ChecksumBytes fails and the CHECK stops the process.
  f->Seek(start_byte, file::Defaults()).IgnoreError();
  CHECK(ChecksumBytes(this, f, start_byte, end_byte, nullptr))
      << "AddOpenFileBytes(f, start_byte, end_byte)";
  const absl::Status status = f->Close(file::Defaults());
  CHECK(status.ok()) << "f->Close(file::Defaults()) is OK " << status;
}

bool ChecksumState::AddOpenFile(File* f) {
  file::Operation op;
  return LogFailure(AddOpenFileWithOp(f, &op), op);
}

bool ChecksumState::AddOpenFileWithOp(File* f, file::Operation* op) {
  CHECK(op != nullptr) << "op != nullptr";
  if (!CheckAtStart(f, op)) return false;
  // The range is 0 to Size(); a size of -1 leaves the loop in ChecksumBytesWithOp unentered.
  return ChecksumBytesWithOp(this, f, 0, f->Size(), nullptr, op);
}

bool ChecksumState::AddOpenFileBytes(File* f, int64_t start, int64_t end) {
  return ChecksumBytes(this, f, start, end, nullptr);
}

bool ChecksumState::AddOpenFileBytesWithBandwidthLimit(File* f, int64_t start, int64_t end,
                                                       BandwidthLimit* limit) {
  return ChecksumBytes(this, f, start, end, limit);
}

uint64_t ChecksumState::SparseChecksumFile(absl::string_view path) {
  return SparseChecksumFileWithOptions(path, file::Defaults());
}

uint64_t ChecksumState::SparseChecksumFileWithOptions(absl::string_view path,
                                                      const file::Options& options) {
  File* opened = nullptr;
  const absl::Status open_status = file::Open(path, "r", &opened, options);
  if (!open_status.ok()) {
    LOG(WARNING) << "SparseChecksumFileWithOptions on " << path
                 << " failed with status: " << util::StatusToString(open_status);
    return 0;
  }
  FileCloser file(opened, options);
  // The sparse checksum is built in a fresh local state, and `this` plays no part since the method
  // is static.
  ChecksumState sum;
  // Sizes compare as unsigned: an unknown size (-1) asks for every sample, which then fails.
  const uint64_t size = static_cast<uint64_t>(opened->Size());
  char size_bytes[8];
  // The size is fed as 8 little-endian bytes; for example, 5000 (0x1388) becomes 0x88, 0x13 and
  // six zeros.
  for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<char>(size >> (8 * i));
  sum.Add(size_bytes, sizeof(size_bytes));

  // A file under 4 KiB gives a single sample of its whole length, and a file of 0 bytes gives an
  // empty sample.
  if (!AddSample(&sum, opened, std::min(size, kSampleSize), options)) return 0;
  // At 12 KiB or more, 4 KiB is also read from size/2; for example, 20000 bytes gives a middle
  // sample at 10000.
  if (size >= 3 * kSampleSize) {
    if (!opened->Seek(static_cast<int64_t>(size / 2), file::Defaults()).ok() ||
        !AddSample(&sum, opened, kSampleSize, options)) {
      return 0;
    }
  }
  // Above 4 KiB the last 4 KiB is read, which can overlap the first sample: 5000 bytes gives a
  // sample at 904.
  if (size > kSampleSize) {
    if (!opened->Seek(static_cast<int64_t>(size - kSampleSize), file::Defaults()).ok() ||
        !AddSample(&sum, opened, kSampleSize, options)) {
      return 0;
    }
  }
  // The file is closed here so that a close failure can turn the result into 0.
  const absl::Status close_status = file.Close(options);
  if (!close_status.ok()) {
    LOG(WARNING) << "SparseChecksumFileWithOptions on " << path
                 << " failed to close: " << util::StatusToString(close_status);
    return 0;
  }
  const uint64_t checksum = sum.Checksum();
  // A real checksum of 0 is moved to 1, so 0 is left to mean failure.
  return checksum == 0 ? 1 : checksum;
}

// ----- Sha1Checksum -----

bool Sha1Checksum::AddOpenFile(File* f) {
  file::Operation op;
  // The && skips all reading when the file is not at position 0; either failure ends in `op`.
  const bool ok = CheckAtStart(f, &op) && ChecksumBytesWithOp(this, f, 0, f->Size(), nullptr, &op);
  return LogFailure(ok, op);
}

bool Sha1Checksum::AddFile(const char* path) {
  File* opened = nullptr;
  if (!file::Open(path, "r", &opened, file::Defaults()).ok()) {
    LOG(ERROR) << "Could not open " << path;
    return false;
  }
  // FileCloser closes the file on both return paths.
  FileCloser file(opened, file::Defaults());
  if (!AddOpenFile(opened)) {
    LOG(ERROR) << "Could not checksum " << path;
    return false;
  }
  return true;
}

// ----- Range helpers -----

template <typename Sum>
bool ChecksumBytesWithOp(Sum* sum, File* f, int64_t start, int64_t end, BandwidthLimit* limit,
                         file::Operation* op) {
  CHECK(op != nullptr) << "op != nullptr";
  int64_t position = 0;
  const absl::Status status = f->Tell(&position, file::Defaults());
  if (!status.ok()) {
    op->set_status(status);
    return false;
  }
  // The file must already stand at `start`; this function never seeks.
  if (position != start) {
    op->set_status(absl::InvalidArgumentError(absl::Substitute(
        "Checksum requested of file with pointer at position : Pos=$0 : Required position is $1",
        position, start)));
    return false;
  }
  // The 1 MiB buffer is on the heap because it is too large for a stack frame.
  const std::unique_ptr<char[]> buffer(new char[kChunkSize]);
  // Throttle(0) runs before the first read, then Throttle(want) after each chunk, so 1 MiB + 10
  // bytes makes the calls 0, 1048576 and 10.
  if (limit != nullptr) limit->Throttle(0);
  while (position < end) {
    // Each read is at most 1 MiB; the last one is whatever is left before `end`.
    const int64_t want = std::min(end - position, kChunkSize);
    const int64_t got = f->ReadWithOp(buffer.get(), static_cast<uint64_t>(want), op);
    if (got != want) {
      // A status already stored by the read is kept, and only a silent short read gets the UNKNOWN
      // message.
      if (op->status().ok()) {
        op->set_status(absl::UnknownError(
            absl::Substitute("Read of $0 bytes read only $1 bytes.", want, got)));
      }
      return false;
    }
    position += want;
    // Chunks are added only after a full read, but chunks added before a failure stay in `sum`.
    sum->Add(buffer.get(), static_cast<size_t>(want));
    if (limit != nullptr) limit->Throttle(want);
  }
  return true;
}

template <typename Sum>
bool ChecksumBytes(Sum* sum, File* f, int64_t start, int64_t end, BandwidthLimit* limit) {
  file::Operation op;
  return LogFailure(ChecksumBytesWithOp(sum, f, start, end, limit, &op), op);
}

// The templates are defined here, so only these explicitly instantiated sum types can be linked.
template bool ChecksumBytesWithOp<ChecksumState>(ChecksumState*, File*, int64_t, int64_t,
                                                 BandwidthLimit*, file::Operation*);
template bool ChecksumBytesWithOp<Sha1Checksum>(Sha1Checksum*, File*, int64_t, int64_t,
                                                BandwidthLimit*, file::Operation*);
template bool ChecksumBytes<ChecksumState>(ChecksumState*, File*, int64_t, int64_t,
                                           BandwidthLimit*);
template bool ChecksumBytes<Sha1Checksum>(Sha1Checksum*, File*, int64_t, int64_t, BandwidthLimit*);
