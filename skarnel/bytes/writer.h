// Writer: the abstract base of the byte-stream library's writers that append.
//
// A writer exposes a window of writable memory [start, limit) after the data written so far,
// with a cursor where the next byte goes; callers write into it directly and call `Push` for
// more room. The one operation a concrete writer must implement, `PushSlow`, makes room; the
// base class builds writing of strings, chains, cords, runs of zeros or of one character and
// the text of floating-point numbers on it:
//
//   if (!writer.Push(5)) return writer.status();
//   std::memcpy(writer.cursor(), "hello", 5);
//   writer.move_cursor(5);
//
// Operations return false once the writer has failed; the status says why, annotated with
// "at byte <position>" while the writer is open. A failed writer drops its window, so every
// inline write falls through to a tail that sees the failure.
//
// Thread-safety: a writer is used by one thread at a time.
#ifndef SKARNEL_BYTES_WRITER_H_
#define SKARNEL_BYTES_WRITER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "skarnel/base/chain.h"
#include "skarnel/base/object.h"
#include "skarnel/bytes/reader.h"

namespace skarnel {

// How far `Flush` pushes the data.
enum class FlushType { kFromObject, kFromProcess, kFromMachine };

namespace writer_internal {

// Deletes a reader through its virtual destructor; null is allowed.
void DeleteReader(Reader* reader);

// The longest moved string that is copied rather than handed over as a chain block.
inline constexpr size_t kMaxBytesToCopy = 255;

// Whether a moved string is worth handing over as a chain block rather than copied.
bool ShouldHandOverString(const std::string& src, bool prefers_copying);
// A chain holding a moved string, sized for exactly that string.
Chain StringToChain(std::string&& src);

// The write paths that Writer and BackwardWriter share, for either as `AnyWriter`. They differ
// only in where new bytes go: after a writer's cursor, or (kBackward) before it.

// Takes `length` available bytes at the cursor and answers where they start.
template <bool kBackward, typename AnyWriter>
char* ClaimRoom(AnyWriter& writer, size_t length) {
  if constexpr (kBackward) {
    writer.move_cursor(length);
    return writer.cursor();
  } else {
    char* const room = writer.cursor();
    writer.move_cursor(length);
    return room;
  }
}

// Writes `length` copies of `src`, pushing for room as the window fills.
template <bool kBackward, typename AnyWriter>
bool FillSlow(AnyWriter& writer, uint64_t length, char src) {
  while (length > writer.available()) {
    const size_t piece = writer.available();
    char* const room = ClaimRoom<kBackward>(writer, piece);
    if (piece > 0) std::memset(room, src, piece);
    length -= piece;
    if (!writer.PushSlow(1, static_cast<size_t>(std::min<uint64_t>(
                                length, std::numeric_limits<size_t>::max())))) {
      return false;
    }
  }
  std::memset(ClaimRoom<kBackward>(writer, static_cast<size_t>(length)), src,
              static_cast<size_t>(length));
  return true;
}

// A moved string: a long one in a heap buffer goes to `WriteStringSlow`, a short one is copied.
template <typename AnyWriter>
bool WriteMovedString(AnyWriter& writer, std::string&& src) {
  static const size_t kInlineCapacity = std::string().capacity();
  if (src.size() > kMaxBytesToCopy && src.capacity() > kInlineCapacity) {
    return writer.WriteStringSlow(std::move(src));
  }
  return writer.Write(absl::string_view(src));
}

// Hands a moved string over as a chain block when that pays, otherwise copies it.
template <typename AnyWriter>
bool WriteStringSlow(AnyWriter& writer, std::string&& src) {
  if (ShouldHandOverString(src, writer.PrefersCopying())) {
    return writer.WriteSlow(StringToChain(std::move(src)));
  }
  return writer.Write(absl::string_view(src));
}

}  // namespace writer_internal

class Writer : public Object {
 public:
  char* start() const { return start_; }
  char* cursor() const { return cursor_; }
  char* limit() const { return limit_; }
  size_t available() const { return static_cast<size_t>(limit_ - cursor_); }
  void move_cursor(size_t length) { cursor_ += length; }
  void set_cursor(char* cursor) { cursor_ = cursor; }
  // The stream position of the cursor, and of the window's start.
  uint64_t pos() const { return start_pos_ + static_cast<size_t>(cursor_ - start_); }
  uint64_t start_pos() const { return start_pos_; }

  // Makes room for at least `min_length` bytes, trying for `recommended_length`.
  bool Push(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PushSlow(min_length, recommended_length);
  }

  bool Write(char src) {
    if (!Push()) return false;
    *cursor_++ = src;
    return true;
  }
  bool Write(absl::string_view src) {
    if (src.size() <= available()) {
      if (!src.empty()) std::memcpy(cursor_, src.data(), src.size());
      cursor_ += src.size();
      return true;
    }
    return WriteSlow(src);
  }
  bool Write(const char* src) { return Write(absl::string_view(src)); }
  // A long string in a heap buffer may be handed over without copying.
  bool Write(std::string&& src);
  bool Write(const Chain& src) { return WriteSlow(src); }
  bool Write(Chain&& src) { return WriteSlow(std::move(src)); }
  bool Write(const absl::Cord& src) { return WriteSlow(src); }
  bool Write(absl::Cord&& src) { return WriteSlow(std::move(src)); }
  // Six significant digits, as absl::StrCat gives them ("0.1", "1e+20").
  bool Write(float src);
  bool Write(double src);
  // "%g".
  bool Write(long double src);
  bool WriteZeros(uint64_t length);
  bool WriteChars(uint64_t length, char src);

  bool Flush(FlushType flush_type = FlushType::kFromProcess) { return FlushImpl(flush_type); }
  bool Seek(uint64_t new_position);
  std::optional<uint64_t> Size() { return SizeImpl(); }
  bool Truncate(uint64_t new_size) { return TruncateImpl(new_size); }
  // A reader of what was written, owned by the writer; null when not supported.
  Reader* ReadMode(uint64_t initial_position) { return ReadModeImpl(initial_position); }
  void SetWriteSizeHint(std::optional<uint64_t> write_size_hint) {
    SetWriteSizeHintImpl(write_size_hint);
  }

  virtual bool PrefersCopying() const { return false; }
  virtual bool SupportsRandomAccess() { return false; }
  virtual bool SupportsTruncate() { return SupportsRandomAccess(); }
  virtual bool SupportsReadMode() { return false; }

  // Fails with RESOURCE_EXHAUSTED "Writer position overflow"; returns false.
  bool FailOverflow();

  // The tails of the inline writes, public so that readers copying into a writer reach them.
  // Makes room for at least `min_length` bytes (precondition: less is available).
  virtual bool PushSlow(size_t min_length, size_t recommended_length) = 0;
  virtual bool WriteSlow(absl::string_view src);
  virtual bool WriteSlow(const Chain& src);
  virtual bool WriteSlow(Chain&& src);
  virtual bool WriteSlow(const absl::Cord& src);
  virtual bool WriteSlow(absl::Cord&& src);
  virtual bool WriteZerosSlow(uint64_t length);
  bool WriteStringSlow(std::string&& src);
  bool WriteCharsSlow(uint64_t length, char src);

 protected:
  Writer() = default;

  void set_buffer(char* start = nullptr, size_t length = 0, size_t used = 0) {
    start_ = start;
    cursor_ = start + used;
    limit_ = start + length;
  }
  void set_start_pos(uint64_t start_pos) { start_pos_ = start_pos; }
  void move_start_pos(uint64_t length) { start_pos_ += length; }

  // Keeps the position and drops the window.
  void Done() override;
  // Drops the window.
  void OnFail() override;
  // Adds "at byte <position>" while the writer is open.
  absl::Status AnnotateStatusImpl(absl::Status status) override;

  virtual void SetWriteSizeHintImpl(std::optional<uint64_t> /*write_size_hint*/) {}
  virtual bool FlushImpl(FlushType /*flush_type*/) { return ok(); }
  virtual bool SeekSlow(uint64_t new_position);
  virtual std::optional<uint64_t> SizeImpl();
  virtual bool TruncateImpl(uint64_t new_size);
  virtual Reader* ReadModeImpl(uint64_t initial_position);

 private:
  char* start_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  uint64_t start_pos_ = 0;
};

}  // namespace skarnel

#endif  // SKARNEL_BYTES_WRITER_H_
