// `IOBuffer`: a `DataBuffer` with one built-in read position.
//
// Producers append at the end; a consumer reads from the read position. A consuming read does not
// free the bytes it returns at once: they stay in the buffer until the next consuming read (or
// any other discard), so that views returned by the previous read stay valid. While a mark is
// set nothing consumed is discarded, and the reader can return to the mark.
//
// Line handling: `ReadLine` ends a line at LF, at CR LF or at a lone CR. When a line ends at a CR
// that is the last byte so far, the buffer remembers it, and the next append swallows one LF at
// the read position so that a CR LF pair split across appends counts as one line end.
//
// The buffer is also the unit of data of the asynchronous file calls (`File::PReadAsync` and
// `File::PWriteAsync` append to, or write from, an IOBuffer), and reads and writes POSIX
// descriptors with gathered I/O (`ReadFD`, `WriteFD`).
//
//   IOBuffer buffer;
//   buffer.AppendCord(cord);
//   absl::string_view line;
//   while (buffer.ReadLine(&line)) Handle(line);
//
// Thread-safety: one thread at a time, like `DataBuffer`.
#ifndef IOBUFFER_IOBUFFER_H_
#define IOBUFFER_IOBUFFER_H_

#include <cstdint>
#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "iobuffer/databuffer.h"

namespace NUVIOx_strings {
class MemBlock;
}  // namespace NUVIOx_strings

class IOBuffer : public DataBuffer {
 public:
  // Blocks of `max_block_size` bytes with `headroom` bytes free in front of the first (see
  // `DataBuffer`). The default is what every caller uses: 1024-byte blocks, 16 bytes of headroom.
  IOBuffer(int max_block_size, int headroom, int initial_block_size);
  IOBuffer() : IOBuffer(1024, 16, 0) {}
  ~IOBuffer() override;

  // Empties the buffer: drops the mark and the pending line-feed swallow, and releases a scratch
  // string of 512 bytes or more.
  void Clear();
  // Exchanges everything but the scratch strings with `other`.
  void Swap(IOBuffer& other);

  // ---- Appending. Each append below ends by swallowing a pending LF (`SnarfLineFeed`), except
  // `AppendN`, whose bytes the caller fills in afterwards.

  void Append(const char* data, size_t n) override;
  void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) override;
  void AppendRawBlock(const char* data, int64_t n);
  // Moves all of `other`'s unread data here, first discarding what `other` consumed.
  void AppendIOBuffer(IOBuffer* other);
  // Moves the first `n` unread bytes of `other` here. For `n` == 0, only discards what `other`
  // consumed.
  void AppendIOBufferN(IOBuffer* other, int64_t n);
  // Copies `other`'s unread bytes (or the first `n`) without consuming them; large pieces are
  // shared as views.
  void AppendIOBufferNonDestructive(const IOBuffer& other);
  void AppendIOBufferNonDestructiveN(const IOBuffer& other, int64_t n);
  // Takes over `*s`'s bytes without copying them; `*s` is left empty.
  void AppendStringDestructive(std::string* s);
  // Takes ownership of `block` and refers to its bytes; the block is deleted once no buffer uses
  // them.
  void AppendMemBlock(NUVIOx_strings::MemBlock* block);
  void AppendCord(const absl::Cord& cord);

  // ---- Reading.

  // Unread bytes.
  int64_t UnreadLength() const { return static_cast<int64_t>(read_pos_.Available()); }
  bool IsEmpty() const { return UnreadLength() == 0; }
  // The next contiguous unread bytes, without consuming them; empty when none are unread.
  absl::string_view Peek();
  // The next `n` unread bytes as one contiguous range (gathered into the scratch string when
  // they span blocks), without consuming them; null when fewer are unread. Valid until the next
  // change of the buffer.
  const char* PeekContiguous(int64_t n);
  // Consumes `n` bytes (`n` <= UnreadLength()).
  void Skip(int64_t n);
  // Copies `n` bytes to `dst` and consumes them; false, consuming nothing, when fewer are unread.
  bool Read(char* dst, int64_t n);
  // Reads one line without its line end into `*line` (valid until the next consuming read) and
  // returns true; false, consuming nothing, when no complete line is unread.
  bool ReadLine(absl::string_view* line);
  // Swallows one LF at the read position when the last line ended at a CR and a byte has
  // arrived since.
  void SnarfLineFeed();

  // A copy of the unread bytes.
  std::string ToString() const;
  // The unread bytes as a cord; large pieces are shared with the cord rather than copied.
  absl::Cord ToCord() const;
  // Moves the read position to `pos` (a position in this buffer) and discards what lies before.
  void SetReadPosition(const DataPosition& pos);
  // Keeps only the first `n` unread bytes. False, changing nothing, when fewer are unread.
  bool TruncateToLength(int64_t n);

  // ---- Mark.

  // Remembers the read position; consumed bytes are kept from now on.
  void SetMark();
  // Moves the read position back to the mark. The mark must be set.
  void ReturnToMark();
  // Forgets the mark; consumed bytes are discarded at the next read.
  void ClearMark();
  bool HasMark() const { return mark_ != nullptr; }

  // ---- Descriptors.

  // Appends up to `n` bytes read from `fd` (fewer at end of file), never letting the unread
  // bytes exceed `max_unread()` when that is not negative. Returns the bytes read, or the failing
  // read's result (0 at end of file, -1 with errno set) when nothing was read; -1 with errno
  // ENOMEM when the cap leaves no room, and -1 for a negative `n`.
  int64_t ReadFD(int fd, int64_t n);
  // Writes up to `n` unread bytes to `fd` and consumes them. Returns the bytes written, or the
  // failing write's result when nothing was written; -1 for a negative `n`.
  int64_t WriteFD(int fd, int64_t n);

  // "Current block:\n  <read position>\nAll blocks:\n  <buffer>".
  std::string DebugString() const;

  // ---- Settings and state.

  // The most unread bytes that `ReadFD` may bring in; negative for no cap (the default).
  int64_t max_unread() const { return max_unread_; }
  void set_max_unread(int64_t max_unread) { max_unread_ = max_unread; }
  // True while one LF arriving at the read position is to be swallowed.
  bool skip_lf() const { return skip_lf_; }
  void set_skip_lf(bool skip_lf) { skip_lf_ = skip_lf; }
  // Bytes of the last consuming read that are not yet discarded.
  int64_t last_read() const { return last_read_; }
  const TrackingDataPosition& read_position() const { return read_pos_; }
  // The memory held by the scratch string.
  size_t scratch_capacity() const { return scratch_.capacity(); }

 private:
  // Frees the consumed bytes unless a mark is set.
  void DiscardConsumed();
  // Discards what the previous read consumed, then consumes `n` bytes.
  void ConsumingRead(int64_t n);
  // Empties the scratch string, releasing its memory when it is 512 bytes or more.
  void ReleaseScratch();
  // Clears the data after everything was written out, or discards what was written.
  void DiscardWritten();

  TrackingDataPosition read_pos_;
  TrackingDataPosition* mark_ = nullptr;
  int64_t last_read_ = 0;
  std::string scratch_;
  int64_t max_unread_ = -1;
  bool skip_lf_ = false;
};

#endif  // IOBUFFER_IOBUFFER_H_
