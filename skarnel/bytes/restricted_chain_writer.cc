/*
 * Implements the chain writer's slow paths. Each path first hands the unwritten window back to
 * `dest_` with SyncBuffer, so the position and the chain's size count only written bytes. It then
 * checks that the 64-bit position cannot overflow, changes the chain, and takes fresh room at the
 * chain's end as the new window with MakeBuffer. Done and OnFail both end with no window at all.
 */
#include "skarnel/bytes/restricted_chain_writer.h"

#include <limits>
#include <utility>

namespace skarnel {

void RestrictedChainWriter::SyncBuffer() {
  // Folds the bytes written into the window into the position before the window is dropped; a
  // cursor 5 bytes past start adds 5.
  move_start_pos(static_cast<size_t>(cursor() - start()));
  // The chain's size already counted the whole window, so removing the unwritten rest leaves only
  // written bytes in it.
  dest_.RemoveSuffix(available());
  set_buffer();
}

void RestrictedChainWriter::MakeBuffer(size_t min_length, size_t recommended_length) {
  const absl::Span<char> room =
      dest_.AppendBuffer(min_length, recommended_length, std::numeric_limits<size_t>::max());
  set_buffer(room.data(), room.size());
}

bool RestrictedChainWriter::PushSlow(size_t min_length, size_t recommended_length) {
  if (!ok()) return false;
  SyncBuffer();
  // This is checked after SyncBuffer, so start_pos() already includes the bytes just written
  // through the window.
  if (min_length > std::numeric_limits<uint64_t>::max() - start_pos()) return FailOverflow();
  MakeBuffer(min_length, recommended_length);
  return true;
}

template <typename Src>
bool RestrictedChainWriter::WriteInternal(Src&& src, uint64_t size) {
  if (!ok()) return false;
  SyncBuffer();
  if (size > std::numeric_limits<uint64_t>::max() - start_pos()) return FailOverflow();
  move_start_pos(size);
  dest_.Append(std::forward<Src>(src));
  // Asks for at least one byte of room, so the writer has a window again after the append.
  MakeBuffer(1, 0);
  return true;
}

bool RestrictedChainWriter::WriteSlow(const Chain& src) { return WriteInternal(src, src.size()); }

bool RestrictedChainWriter::WriteSlow(Chain&& src) {
  // The size is read before `src` is passed on as an rvalue, so it never comes from a moved-from
  // chain.
  const uint64_t size = src.size();
  return WriteInternal(std::move(src), size);
}

bool RestrictedChainWriter::WriteSlow(const absl::Cord& src) {
  return WriteInternal(src, src.size());
}

bool RestrictedChainWriter::WriteSlow(absl::Cord&& src) {
  const uint64_t size = src.size();
  return WriteInternal(std::move(src), size);
}

bool RestrictedChainWriter::WriteZerosSlow(uint64_t length) {
  // ChainOfZeros takes a size_t, so a length wider than size_t fails here instead of being
  // truncated.
  if (length > std::numeric_limits<size_t>::max()) return FailOverflow();
  return WriteInternal(ChainOfZeros(static_cast<size_t>(length)), length);
}

void RestrictedChainWriter::OnFail() { SyncBuffer(); }

void RestrictedChainWriter::Done() {
  if (ok()) {
    SyncBuffer();
  } else {
    set_buffer();
  }
}

}  // namespace skarnel
