// Fingerprints of byte streams and files.
//
// `ChecksumState` is a fast incremental 64-bit checksum. It chains a seeded 64-bit string hash
// over 128-byte units and keeps its value at every mebibyte (its history), so that two checksums
// of one stream can be compared block by block, and a stored state can be rewound to an earlier
// mebibyte and continued:
//
//   ChecksumState sum;
//   sum.Add(data, size);
//   uint64_t value = sum.Checksum();   // depends only on the bytes, not on how they were split
//
// `Sha1Checksum` feeds the same kind of input into a SHA-1 digest. Both read files through the
// `File` interface in 1 MiB chunks, optionally paced by a bandwidth limit (ChecksumBytes).
// `ChecksumState::SparseChecksumFile` is a cheap fingerprint of a file from its size and at most
// three 4 KiB samples.
//
// Checksums are stored by callers: the hash they chain is pinned (platform/string_hash.h) and
// must never change.
//
// Errors: calls with an operation record store their failure in it and return false; their forms
// without a record log the failure at ERROR. `AddFile`, `AddFileWithOptions` and `AddFileBytes`
// have no error result: a missing file or a failed read stops the process, so they are for paths
// the caller knows to be there. The sparse checksum answers 0 for every failure.
//
// Not thread-safe: one object is used by one thread at a time.
#ifndef FILE_BASE_CHECKSUMMER_H_
#define FILE_BASE_CHECKSUMMER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/operation.h"
#include "file/base/options.h"
#include "util/sig/sha1.h"

class BandwidthLimit;

class ChecksumState {
 public:
  // The distance between history entries.
  static constexpr int64_t kBlockSize = 1 << 20;

  ChecksumState() { Clear(); }

  // Back to the empty state: checksum 0, one history entry (0).
  void Clear();
  void Add(const void* data, size_t n);
  // The checksum of every byte added so far; 0 for none.
  uint64_t Checksum() const;

  // Entry `i` is the running value after exactly `i` MiB (entry 0 is 0). `i` must be below
  // HistoryLength().
  uint64_t History(int i) const { return history_[i]; }
  int HistoryLength() const { return static_cast<int>(history_.size()); }
  // The byte range [*start, *end) that history entry `index` closes; [0, 0] for entry 0. An index
  // outside [0, HistoryLength()) is logged and gives false (the range is written all the same).
  bool HistoryIndexToPositionRange(int index, int64_t* start, int64_t* end) const;
  // Replaces the running value of the complete units.
  void SetRunningChecksum(uint64_t value);
  // Rewinds to `position`, a multiple of kBlockSize not beyond what was added (fatal otherwise),
  // as if only the bytes before it had been added.
  void TruncateToPosition(int64_t position);

  // Whether this (stored, found) state equals `expected`. When they differ, `*diff` (when given)
  // says how: "stored history is too small" or "too big", "difference @<k>-<k+1>MB" for the first
  // differing mebibyte, then "expected: <hex>; found <hex>" for different checksums, or
  // "aligned: expected: <hex>; found <hex>" for different running values of the complete units.
  bool Equals(const ChecksumState* expected, std::string* diff) const;

  // Adds the whole file at `path`; stops the process when it cannot be opened, read or closed.
  void AddFile(const char* path);
  void AddFileWithOptions(const char* path, const file::Options& options);
  // Adds [start_byte, end_byte) of the file at `path`; stops the process on failure.
  void AddFileBytes(const char* path, int64_t start_byte, int64_t end_byte);
  // Adds the whole open file `f`, which must stand at position 0 (INVALID_ARGUMENT "Checksum
  // requested of file with pointer not at beginning. Pos=<position>" otherwise). A file whose
  // size is unknown adds nothing.
  bool AddOpenFile(File* f);
  bool AddOpenFileWithOp(File* f, file::Operation* op);
  // Adds [start, end) of `f`, which must stand at `start`.
  bool AddOpenFileBytes(File* f, int64_t start, int64_t end);
  bool AddOpenFileBytesWithBandwidthLimit(File* f, int64_t start, int64_t end,
                                          BandwidthLimit* limit);

  // A checksum of the size of the file at `path`, its first 4 KiB, 4 KiB at its middle (from
  // 12 KiB up) and its last 4 KiB (above 4 KiB). Never 0 for a file it could read: 0 means the
  // file could not be opened, read or closed (logged as a warning).
  static uint64_t SparseChecksumFile(absl::string_view path);
  static uint64_t SparseChecksumFileWithOptions(absl::string_view path,
                                                const file::Options& options);

 private:
  static constexpr int kUnitSize = 128;

  // Chains one complete unit into the running value.
  void ChainUnit(const char* unit);
  // Records the running value when a mebibyte is complete.
  void MaybeRecordHistory();

  char buf_[kUnitSize];
  int32_t nbuf_;
  uint64_t csum_;
  int64_t len_;
  int64_t next_history_len_;
  std::vector<uint64_t> history_;
};

// A SHA-1 digest of bytes and files. The digest is read with Digest().
class Sha1Checksum : public Sha1 {
 public:
  void Add(const char* data, size_t n) { Update(data, n); }
  // Adds the whole open file `f`, which must stand at position 0; failures are logged.
  bool AddOpenFile(File* f);
  // Adds the whole file at `path`; false (logged) when it cannot be opened or read.
  bool AddFile(const char* path);
};

// Feeds [start, end) of `f`, which must stand at `start`, into `sum` (a ChecksumState or a
// Sha1Checksum) in 1 MiB reads, paced by `limit` when given. `op` must not be null; failures
// are stored there: a wrong position is INVALID_ARGUMENT "Checksum requested of file with pointer
// at position : Pos=<p> : Required position is <start>", a short read UNKNOWN "Read of <n> bytes
// read only <m> bytes." unless the read stored its own failure. An empty range is true.
template <typename Sum>
bool ChecksumBytesWithOp(Sum* sum, File* f, int64_t start, int64_t end, BandwidthLimit* limit,
                         file::Operation* op);
// The same with a private record; a failure is logged at ERROR.
template <typename Sum>
bool ChecksumBytes(Sum* sum, File* f, int64_t start, int64_t end, BandwidthLimit* limit);

#endif  // FILE_BASE_CHECKSUMMER_H_
