#include "iobuffer/iobuffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "platform/cord_byte_sink.h"
#include "platform/cord_reader.h"

namespace {

// Scratch strings at least this large give their memory back when the buffer is emptied.
constexpr size_t kScratchReleaseCapacity = 512;

}  // namespace

IOBuffer::IOBuffer(int max_block_size, int headroom, int initial_block_size)
    : DataBuffer(max_block_size, headroom, initial_block_size), read_pos_(this) {}

IOBuffer::~IOBuffer() { delete mark_; }

void IOBuffer::Clear() {
  delete mark_;
  mark_ = nullptr;
  DataBuffer::Clear();
  skip_lf_ = false;
  last_read_ = 0;
  ReleaseScratch();
}

void IOBuffer::ReleaseScratch() {
  if (scratch_.capacity() >= kScratchReleaseCapacity) {
    std::string().swap(scratch_);
  } else {
    scratch_.clear();
  }
}

void IOBuffer::Swap(IOBuffer& other) {
  if (&other == this) return;
  // The position rings follow the data, so each read position now tracks the other buffer's
  // data; swapping the cursors brings each back to its own buffer.
  DataBuffer::Swap(&other);
  read_pos_.Swap(&other.read_pos_);
  std::swap(mark_, other.mark_);
  std::swap(max_unread_, other.max_unread_);
  std::swap(skip_lf_, other.skip_lf_);
  std::swap(last_read_, other.last_read_);
}

// ---------------------------------------------------------------------------------------------
// Appending

void IOBuffer::Append(const char* data, size_t n) {
  DataBuffer::Append(data, n);
  SnarfLineFeed();
}

void IOBuffer::AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) {
  DataBuffer::AppendExternalMemory(data, arg, release);
  SnarfLineFeed();
}

void IOBuffer::AppendRawBlock(const char* data, int64_t n) {
  DataBuffer::AppendRawBlock(data, n);
  SnarfLineFeed();
}

void IOBuffer::AppendIOBuffer(IOBuffer* other) {
  other->DiscardConsumed();
  AppendBuffer(other);
  SnarfLineFeed();
}

void IOBuffer::AppendIOBufferN(IOBuffer* other, int64_t n) {
  other->DiscardConsumed();
  if (n == 0) return;
  AppendBufferN(other, n);
  other->read_pos_.Reset(other);
  SnarfLineFeed();
}

void IOBuffer::AppendIOBufferNonDestructive(const IOBuffer& other) {
  AppendIOBufferNonDestructiveN(other, other.UnreadLength());
}

void IOBuffer::AppendIOBufferNonDestructiveN(const IOBuffer& other, int64_t n) {
  const int64_t unread_before = other.UnreadLength();
  {
    // Tracking, so that it stays valid should this buffer be `other` itself.
    TrackingDataPosition from(other.read_pos_);
    CopyFrom(&from, n);
  }
  if (other.UnreadLength() != unread_before) {
    LOG(ERROR) << other.UnreadLength() << " != " << unread_before;
  }
  SnarfLineFeed();
}

void IOBuffer::AppendCord(const absl::Cord& cord) {
  // The reader hands the chunks to the buffer's sink interface; a pending line-feed swallow
  // looks only at the first unread byte, so checking after each chunk changes nothing.
  NUVIOx_CordReader reader(&cord);
  reader.CopyTo(this, cord.size());
  SnarfLineFeed();
}

// ---------------------------------------------------------------------------------------------
// Reading

void IOBuffer::DiscardConsumed() {
  if (mark_ == nullptr) RemoveBefore(read_pos_);
  last_read_ = 0;
}

void IOBuffer::ConsumingRead(int64_t n) {
  DiscardConsumed();
  last_read_ = n;
  read_pos_.Skip(n);
}

absl::string_view IOBuffer::Peek() { return read_pos_.Peek(); }

const char* IOBuffer::PeekContiguous(int64_t n) {
  const absl::string_view piece = read_pos_.Peek();
  if (static_cast<int64_t>(piece.size()) >= n) return piece.data();
  return read_pos_.PeekFallback(n, nullptr, &scratch_);
}

void IOBuffer::Skip(int64_t n) { ConsumingRead(n); }

bool IOBuffer::Read(char* dst, int64_t n) {
  if (n < 0 || n > UnreadLength()) return false;
  // Copy before the read: it may free the blocks of earlier consumed bytes, never these.
  DataPosition from(read_pos_);
  from.ReadToBuffer(dst, n);
  ConsumingRead(n);
  return true;
}

bool IOBuffer::ReadLine(absl::string_view* line) {
  // Find the first CR or LF among the unread bytes.
  DataPosition scan(read_pos_);
  int64_t length = 0;
  char terminator = 0;
  for (absl::string_view piece = scan.Peek(); !piece.empty(); piece = scan.Peek()) {
    const auto found = std::find_if(piece.begin(), piece.end(),
                                    [](char c) { return c == '\n' || c == '\r'; });
    length += found - piece.begin();
    if (found != piece.end()) {
      terminator = *found;
      break;
    }
    scan.Skip(piece.size());
  }
  if (terminator == 0) return false;

  DiscardConsumed();
  const char* start = PeekContiguous(length);
  *line = absl::string_view(start, length);
  ConsumingRead(length + 1);
  if (terminator == '\r') {
    // A CR LF pair is one line end, even when the LF has not arrived yet.
    skip_lf_ = true;
    SnarfLineFeed();
  }
  return true;
}

void IOBuffer::SnarfLineFeed() {
  if (!skip_lf_ || IsEmpty()) return;
  skip_lf_ = false;
  if (read_pos_.Peek().front() == '\n') {
    read_pos_.Skip(1);
    ++last_read_;
  }
}

std::string IOBuffer::ToString() const {
  std::string out;
  DataPosition from(read_pos_);
  from.ReadToString(&out, UnreadLength());
  return out;
}

absl::Cord IOBuffer::ToCord() const {
  absl::Cord cord;
  NUVIOx_CordByteSink sink(&cord);
  DataPosition from(read_pos_);
  from.CopyTo(&sink, UnreadLength());
  return cord;
}

void IOBuffer::SetReadPosition(const DataPosition& pos) {
  read_pos_.SetPosition(pos);
  DiscardConsumed();
}

bool IOBuffer::TruncateToLength(int64_t n) {
  if (n < 0 || UnreadLength() < n) return false;
  DataPosition cut(read_pos_);
  cut.Skip(n);
  RemoveAfter(cut);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Mark

void IOBuffer::SetMark() {
  if (mark_ == nullptr) {
    mark_ = new TrackingDataPosition(read_pos_);
  } else {
    mark_->SetPosition(read_pos_);
  }
}

void IOBuffer::ReturnToMark() {
  CHECK(mark_ != nullptr) << "ReturnToMark without a mark";
  read_pos_.SetPosition(*mark_);
  last_read_ = 0;
}

void IOBuffer::ClearMark() {
  delete mark_;
  mark_ = nullptr;
}

void IOBuffer::DiscardWritten() {
  if (mark_ == nullptr) {
    if (IsEmpty()) {
      DataBuffer::Clear();
      ReleaseScratch();
    } else {
      RemoveBefore(read_pos_);
    }
  }
  last_read_ = 0;
}

std::string IOBuffer::DebugString() const {
  return absl::StrCat("Current block:\n  ", read_pos_.DebugString(), "\nAll blocks:\n  ",
                      DataBuffer::DebugString());
}
