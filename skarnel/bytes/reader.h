// Reader: the abstract base of the byte-stream library's readers, and the status helpers that
// readers and writers share.
//
// A reader exposes a window of buffered bytes [start, limit) with a cursor inside it, so that
// callers read from memory directly; the one operation a concrete reader must implement,
// `PullSlow`, refills the window. Everything else (reading into arrays, strings, chains and
// cords, copying to writers, seeking forward, verifying the end) is built on it here:
//
//   while (reader.Pull()) {
//     Consume(absl::string_view(reader.cursor(), reader.available()));
//     reader.move_cursor(reader.available());
//   }
//   if (!reader.ok()) return reader.status();  // a failure, not just the end of the data
//
// Operations return false at the end of the data or on failure; `ok()` tells which. End of data
// leaves the reader healthy. Failures are annotated with "at byte <position>" while the reader
// is open. Size overflows of a destination are programming errors and end the process.
//
// Thread-safety: a reader is used by one thread at a time.
#ifndef SKARNEL_BYTES_READER_H_
#define SKARNEL_BYTES_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/source_location.h"
#include "skarnel/base/chain.h"
#include "skarnel/base/object.h"

namespace skarnel {

class Writer;
class BackwardWriter;

// How far `Sync` and `Flush` push the data.
enum class SyncType { kFromObject, kFromProcess, kFromMachine };

// `status` with `detail` added to its message ("<message>; <detail>", or `detail` alone for an
// empty message), its payloads kept and `location` added to its source locations. An OK status,
// or an empty detail, gives `status` unchanged.
absl::Status Annotate(const absl::Status& status, absl::string_view detail,
                      absl::SourceLocation location = absl::SourceLocation::current());
// A status with the code of `status`, the message `message` and its payloads; `location` comes
// first in its source locations, followed by those of `status`.
absl::Status SetMessage(const absl::Status& status, absl::string_view message,
                        absl::SourceLocation location = absl::SourceLocation::current());
// The errno value that stands for a status code (EIO for codes it does not know).
int StatusCodeToErrno(absl::StatusCode code);

class Reader : public Object {
 public:
  // The window: [start(), limit()) with the cursor between them.
  const char* start() const { return start_; }
  const char* cursor() const { return cursor_; }
  const char* limit() const { return limit_; }
  size_t available() const { return static_cast<size_t>(limit_ - cursor_); }
  void move_cursor(size_t length) { cursor_ += length; }
  void set_cursor(const char* cursor) { cursor_ = cursor; }
  // The stream position of the cursor, and of the limit.
  uint64_t pos() const { return limit_pos_ - available(); }
  uint64_t limit_pos() const { return limit_pos_; }
  uint64_t start_pos() const { return limit_pos_ - static_cast<size_t>(limit_ - start_); }

  // Makes at least `min_length` bytes available, trying for `recommended_length`.
  bool Pull(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PullSlow(min_length, recommended_length);
  }

  // Read exactly `length` bytes (appending to a string, chain or cord). On a short read the
  // bytes read stay in `dest`; `length_read` receives their number.
  bool Read(size_t length, char* dest);
  bool Read(size_t length, char* dest, size_t& length_read);
  bool Read(size_t length, std::string& dest);
  bool Read(size_t length, std::string& dest, size_t& length_read);
  bool Read(size_t length, Chain& dest);
  bool Read(size_t length, Chain& dest, size_t& length_read);
  bool Read(size_t length, absl::Cord& dest);
  bool Read(size_t length, absl::Cord& dest, size_t& length_read);

  // Read at least one and at most `max_length` bytes; a request of 0 succeeds at once.
  bool ReadSome(size_t max_length, char* dest);
  bool ReadSome(size_t max_length, char* dest, size_t& length_read);
  bool ReadSome(size_t max_length, std::string& dest);
  bool ReadSome(size_t max_length, std::string& dest, size_t& length_read);
  bool ReadSome(size_t max_length, Chain& dest);
  bool ReadSome(size_t max_length, Chain& dest, size_t& length_read);
  bool ReadSome(size_t max_length, absl::Cord& dest);
  bool ReadSome(size_t max_length, absl::Cord& dest, size_t& length_read);

  // Copy `length` bytes to a writer (a backward writer receives them before what it holds).
  bool Copy(uint64_t length, Writer& dest);
  bool Copy(size_t length, BackwardWriter& dest);
  // Copy at least one and at most `max_length` bytes.
  bool CopySome(size_t max_length, Writer& dest);
  bool CopySome(size_t max_length, Writer& dest, size_t& length_read);

  // Moves to `new_position`. The base class seeks only forwards; past the end of the data it
  // stops at the end and returns false, leaving the reader healthy.
  bool Seek(uint64_t new_position);
  // Fails the reader unless it is at the end of the data; returns `ok()`.
  bool VerifyEnd();
  // The size of the data, when the reader knows it.
  std::optional<uint64_t> Size() { return SizeImpl(); }
  // A second, independent reader of the same data at `initial_position`.
  std::unique_ptr<Reader> NewReader(uint64_t initial_position) {
    return NewReaderImpl(initial_position);
  }
  bool Sync(SyncType sync_type = SyncType::kFromObject) { return SyncImpl(sync_type); }
  void ReadHint(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() < min_length) ReadHintSlow(min_length, recommended_length);
  }
  void SetReadAllHint(bool read_all_hint) { SetReadAllHintImpl(read_all_hint); }

  virtual bool ToleratesReadingAhead() { return false; }
  virtual bool SupportsRandomAccess() { return false; }
  virtual bool SupportsRewind() { return SupportsRandomAccess(); }
  virtual bool SupportsSize() { return SupportsRandomAccess(); }
  virtual bool SupportsNewReader() { return false; }

  // Fails with RESOURCE_EXHAUSTED "Reader position overflow"; returns false.
  bool FailOverflow();

 protected:
  Reader() = default;

  // Sets the window; the cursor starts `cursor_offset` bytes into it.
  void set_buffer(const char* start = nullptr, size_t length = 0, size_t cursor_offset = 0) {
    start_ = start;
    cursor_ = start + cursor_offset;
    limit_ = start + length;
  }
  void set_limit_pos(uint64_t limit_pos) { limit_pos_ = limit_pos; }
  void move_limit_pos(uint64_t length) { limit_pos_ += length; }

  // Keeps the position and drops the window.
  void Done() override;
  // Adds "at byte <position>" while the reader is open.
  absl::Status AnnotateStatusImpl(absl::Status status) override;

  virtual void VerifyEndImpl();
  virtual void SetReadAllHintImpl(bool /*read_all_hint*/) {}
  // Makes at least `min_length` bytes available (precondition: fewer are), trying for
  // `recommended_length`. False at the end of the data or on failure, with whatever it could
  // make available.
  virtual bool PullSlow(size_t min_length, size_t recommended_length) = 0;
  // The tails of `Read`: called with `length` > `available()`.
  virtual bool ReadSlow(size_t length, char* dest);
  bool ReadSlow(size_t length, std::string& dest);
  virtual bool ReadSlow(size_t length, Chain& dest);
  virtual bool ReadSlow(size_t length, absl::Cord& dest);
  bool ReadSlowWithSizeCheck(size_t length, Chain& dest);
  bool ReadSlowWithSizeCheck(size_t length, absl::Cord& dest);
  virtual bool CopySlow(uint64_t length, Writer& dest);
  virtual bool CopySlow(size_t length, BackwardWriter& dest);
  // Makes bytes available or reads up to `max_length` bytes straight into memory that
  // `get_dest(length)` provides (lowering `length` if it likes); callers tell the two apart by
  // the position having advanced. The base class pulls.
  virtual bool ReadOrPullSomeSlow(size_t max_length,
                                  absl::FunctionRef<char*(size_t&)> get_dest);
  virtual void ReadHintSlow(size_t /*min_length*/, size_t /*recommended_length*/) {}
  virtual bool SyncImpl(SyncType /*sync_type*/) { return ok(); }
  // Called with `new_position` outside the window.
  virtual bool SeekSlow(uint64_t new_position);
  virtual std::optional<uint64_t> SizeImpl();
  virtual std::unique_ptr<Reader> NewReaderImpl(uint64_t initial_position);

  bool ReadSomeSlow(size_t max_length, char* dest);
  bool ReadSomeSlow(size_t max_length, std::string& dest);
  bool ReadSomeSlow(size_t max_length, Chain& dest);
  bool ReadSomeSlow(size_t max_length, absl::Cord& dest);
  bool CopySomeSlow(size_t max_length, Writer& dest);

 private:
  // Writes `length` window bytes to a writer: into its room, or through its `WriteSlow`.
  static bool WriteToWriter(absl::string_view bytes, Writer& dest);

  const char* start_ = nullptr;
  const char* cursor_ = nullptr;
  const char* limit_ = nullptr;
  uint64_t limit_pos_ = 0;
};

}  // namespace skarnel

#endif  // SKARNEL_BYTES_READER_H_
