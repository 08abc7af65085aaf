/*
 * Out-of-line parts of Writer: the moved-string helpers, the text of floating-point numbers,
 * fills, the slow write tails and the default virtual methods. The slow tails copy one window at a
 * time and call PushSlow for more room. Defaults for seeking, size, truncation and read mode fail
 * with UNIMPLEMENTED. Done and OnFail both fold the cursor into start_pos_ before dropping the
 * window, so pos() keeps its value while every later inline write finds no room.
 */
#include "skarnel/bytes/writer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "skarnel/base/buffer.h"

namespace skarnel {
namespace writer_internal {

void DeleteReader(Reader* reader) { delete reader; }

namespace {

// A raw sink of Abseil's formatting that writes each formatted piece into a writer.
class WriterRawSink {
 public:
  explicit WriterRawSink(Writer* writer) : writer_(writer) {}

  // Found through argument-dependent lookup; absl::Format calls it for each formatted piece, and a
  // failed Write here is seen only through the writer's status.
  friend void AbslFormatFlush(WriterRawSink* sink, absl::string_view piece) {
    sink->writer_->Write(piece);
  }

 private:
  Writer* writer_;
};

}  // namespace

// A string's allocation (capacity + 1, or 23 in its short inline form, which is never
// wasteful) counts with the 64-byte block that would hold it.
bool ShouldHandOverString(const std::string& src, bool prefers_copying) {
  if (prefers_copying) return false;
  // The capacity of an empty string is the capacity of the inline form, computed once.
  static const size_t kInlineCapacity = std::string().capacity();
  // Example: a heap string with capacity 100 counts as an allocation of 101, so Wasteful is asked
  // about 165 bytes holding src.size().
  const size_t allocation = src.capacity() > kInlineCapacity ? src.capacity() + 1 : 23;
  return !Wasteful(allocation + 64, src.size());
}

Chain StringToChain(std::string&& src) {
  Chain chain;
  Chain::Options options;
  // Sizes the chain for exactly this string.
  options.size_hint = src.size();
  chain.Append(std::move(src), options);
  return chain;
}

}  // namespace writer_internal

bool Writer::Write(std::string&& src) {
  return writer_internal::WriteMovedString(*this, std::move(src));
}

bool Writer::Write(float src) { return Write(absl::string_view(absl::StrCat(src))); }
bool Writer::Write(double src) { return Write(absl::string_view(absl::StrCat(src))); }

bool Writer::Write(long double src) {
  writer_internal::WriterRawSink sink(this);
  // The sink drops Write results, so success is read back from ok().
  absl::Format(&sink, "%g", src);
  return ok();
}

bool Writer::WriteZeros(uint64_t length) {
  // Fast path: ClaimRoom<false> returns the cursor and advances it past the bytes that memset then
  // fills.
  if (length > available()) return WriteZerosSlow(length);
  std::memset(writer_internal::ClaimRoom<false>(*this, length), 0, static_cast<size_t>(length));
  return true;
}

bool Writer::WriteChars(uint64_t length, char src) {
  if (length > available()) return WriteCharsSlow(length, src);
  std::memset(writer_internal::ClaimRoom<false>(*this, length), src, static_cast<size_t>(length));
  return true;
}

bool Writer::Seek(uint64_t new_position) {
  // Seeking to the current position succeeds on any writer that is ok, even one without seek
  // support.
  if (new_position == pos()) return ok();
  return SeekSlow(new_position);
}

bool Writer::FailOverflow() {
  return Fail(absl::ResourceExhaustedError("Writer position overflow"));
}

bool Writer::WriteSlow(absl::string_view src) {
  // Fills whatever room is left, then asks PushSlow for at least 1 byte and recommends the
  // remaining size. Example: a 30-byte window and 100 bytes copy 30, then push (1, 70). memcpy is
  // skipped for an empty piece because the cursor may be null.
  while (src.size() > available()) {
    const size_t piece = available();
    if (piece > 0) std::memcpy(cursor_, src.data(), piece);
    move_cursor(piece);
    src.remove_prefix(piece);
    if (!PushSlow(1, src.size())) return false;
  }
  if (!src.empty()) std::memcpy(cursor_, src.data(), src.size());
  move_cursor(src.size());
  return true;
}

bool Writer::WriteSlow(const Chain& src) {
  for (Chain::BlockIterator iter = src.blocks().begin(); iter != src.blocks().end(); ++iter) {
    if (!Write(*iter)) return false;
  }
  return true;
}

// A moved chain is written like a const one here; no blocks are taken over at this level.
bool Writer::WriteSlow(Chain&& src) { return WriteSlow(static_cast<const Chain&>(src)); }

bool Writer::WriteSlow(const absl::Cord& src) {
  // A cord with one flat piece goes through a single write.
  if (const absl::optional<absl::string_view> flat = src.TryFlat()) return Write(*flat);
  for (absl::string_view chunk : src.Chunks()) {
    if (!Write(chunk)) return false;
  }
  return true;
}

bool Writer::WriteSlow(absl::Cord&& src) { return WriteSlow(static_cast<const absl::Cord&>(src)); }

bool Writer::WriteZerosSlow(uint64_t length) {
  return writer_internal::FillSlow<false>(*this, length, '\0');
}

bool Writer::WriteStringSlow(std::string&& src) {
  return writer_internal::WriteStringSlow(*this, std::move(src));
}

bool Writer::WriteCharsSlow(uint64_t length, char src) {
  // A zero fill goes through WriteZerosSlow, so overrides of that tail also see zero-character
  // fills.
  if (src == '\0') return WriteZerosSlow(length);
  return writer_internal::FillSlow<false>(*this, length, src);
}

bool Writer::SeekSlow(uint64_t /*new_position*/) {
  return Fail(absl::UnimplementedError("Writer::Seek() not supported"));
}

std::optional<uint64_t> Writer::SizeImpl() {
  Fail(absl::UnimplementedError("Writer::Size() not supported"));
  return std::nullopt;
}

bool Writer::TruncateImpl(uint64_t /*new_size*/) {
  return Fail(absl::UnimplementedError("Writer::Truncate() not supported"));
}

Reader* Writer::ReadModeImpl(uint64_t /*initial_position*/) {
  Fail(absl::UnimplementedError("Writer::ReadMode() not supported"));
  return nullptr;
}

void Writer::Done() {
  // The position is taken before set_buffer() nulls all three pointers, which makes available()
  // zero.
  start_pos_ = pos();
  set_buffer();
}

void Writer::OnFail() {
  start_pos_ = pos();
  set_buffer();
}

absl::Status Writer::AnnotateStatusImpl(absl::Status status) {
  // The position is added only while the writer is open.
  if (is_open()) return Annotate(status, absl::StrCat("at byte ", pos()));
  return status;
}

}  // namespace skarnel
