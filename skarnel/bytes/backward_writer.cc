/*
 * Implements the out-of-line and slow paths of the prepending writer. Slow writes first fill
 * whatever window remains with the tail of the data. They then ask the derived class for a fresh
 * window through PushSlow and continue towards the front. Sources made of several pieces are
 * written from their last piece to their first, so their bytes keep their order. Done and OnFail
 * fold the written bytes into start_pos_ and drop the window.
 */
#include "skarnel/bytes/backward_writer.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "skarnel/base/cord_utils.h"

namespace skarnel {

bool BackwardWriter::Write(std::string&& src) {
  return writer_internal::WriteMovedString(*this, std::move(src));
}

bool BackwardWriter::Write(float src) { return Write(absl::string_view(absl::StrCat(src))); }
bool BackwardWriter::Write(double src) { return Write(absl::string_view(absl::StrCat(src))); }

bool BackwardWriter::Write(long double src) {
  return Write(absl::string_view(absl::StrFormat("%g", src)));
}

bool BackwardWriter::WriteZeros(uint64_t length) {
  if (length > available()) return WriteZerosSlow(length);
  std::memset(writer_internal::ClaimRoom<true>(*this, length), 0, static_cast<size_t>(length));
  return true;
}

bool BackwardWriter::WriteChars(uint64_t length, char src) {
  if (length > available()) return WriteCharsSlow(length, src);
  std::memset(writer_internal::ClaimRoom<true>(*this, length), src, static_cast<size_t>(length));
  return true;
}

bool BackwardWriter::FailOverflow() {
  return Fail(absl::ResourceExhaustedError("BackwardWriter position overflow"));
}

bool BackwardWriter::WriteSlow(absl::string_view src) {
  // The tail goes first because everything written later lands before it. Example: with 3 bytes
  // available and src "abcdef", "def" fills the window, then PushSlow(1, 3) asks for room for
  // "abc".
  while (src.size() > available()) {
    const size_t piece = available();
    move_cursor(piece);
    if (piece > 0) std::memcpy(cursor_, src.data() + src.size() - piece, piece);
    src.remove_suffix(piece);
    if (!PushSlow(1, src.size())) return false;
  }
  move_cursor(src.size());
  if (!src.empty()) std::memcpy(cursor_, src.data(), src.size());
  return true;
}

bool BackwardWriter::WriteSlow(const Chain& src) {
  Chain::BlockIterator iter = src.blocks().end();
  while (iter != src.blocks().begin()) {
    --iter;
    if (!Write(*iter)) return false;
  }
  return true;
}

bool BackwardWriter::WriteSlow(Chain&& src) { return WriteSlow(static_cast<const Chain&>(src)); }

bool BackwardWriter::WriteSlow(const absl::Cord& src) {
  // A flat cord is one piece, and a cord that fits the window is copied into it in one go.
  if (const absl::optional<absl::string_view> flat = src.TryFlat()) return Write(*flat);
  if (src.size() <= available()) {
    move_cursor(src.size());
    cord_internal::CopyCordToArray(src, cursor_);
    return true;
  }
  // The chunks are collected first so they can be written from last to first.
  std::vector<absl::string_view> chunks;
  for (absl::string_view chunk : src.Chunks()) chunks.push_back(chunk);
  for (auto iter = chunks.rbegin(); iter != chunks.rend(); ++iter) {
    if (!Write(*iter)) return false;
  }
  return true;
}

bool BackwardWriter::WriteSlow(absl::Cord&& src) {
  return WriteSlow(static_cast<const absl::Cord&>(src));
}

bool BackwardWriter::WriteZerosSlow(uint64_t length) {
  return writer_internal::FillSlow<true>(*this, length, '\0');
}

bool BackwardWriter::WriteStringSlow(std::string&& src) {
  return writer_internal::WriteStringSlow(*this, std::move(src));
}

bool BackwardWriter::WriteCharsSlow(uint64_t length, char src) {
  // Zeros go to WriteZerosSlow, which derived classes may override.
  if (src == '\0') return WriteZerosSlow(length);
  return writer_internal::FillSlow<true>(*this, length, src);
}

bool BackwardWriter::TruncateImpl(uint64_t /*new_size*/) {
  return Fail(absl::UnimplementedError("BackwardWriter::Truncate() not supported"));
}

void BackwardWriter::Done() {
  // pos() is saved before the window is cleared, so it does not change afterwards.
  start_pos_ = pos();
  set_buffer();
}

void BackwardWriter::OnFail() {
  start_pos_ = pos();
  set_buffer();
}

absl::Status BackwardWriter::AnnotateStatusImpl(absl::Status status) {
  if (is_open()) return Annotate(status, absl::StrCat("at byte ", pos()));
  return status;
}

}  // namespace skarnel
