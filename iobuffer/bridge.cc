/*
 * Adapts data buffers to protobuf's zero-copy stream interfaces and routes each parse either to a
 * flat-array parse, when every byte from the position lies in one piece, or through a
 * DataBufferInputStream bounded to the remaining length. The input stream hands out whole pieces
 * from Next and moves the position only when the next call, or the destructor, commits them, so
 * BackUp can return an unread tail and ByteCount counts pending bytes. The output stream claims
 * tail room as data at once and trims it with RemoveLast. Cords are copied piece by piece below
 * 512 bytes and otherwise go through the buffer's sharing copy.
 */
#include "iobuffer/bridge.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/cord_byte_sink.h"
#include "platform/cord_reader.h"

namespace proto2 {
namespace bridge {
namespace {

// Ranges below these are copied through the generic stream path.
constexpr int kMinCordSharingLength = 512;
// WriteCord copies cords of at most this many bytes through Next; larger ones go through a cord
// reader.
constexpr size_t kMaxCordCopyLength = 511;

enum class ParseKind { kParsePartial, kParse, kParseWithAliasing, kMerge };

// Picks the parse template for the kind; the final return only covers a value outside the enum.
bool ParseFlat(absl::string_view bytes, MessageLite* message, ParseKind kind) {
  const StringPiece input(bytes.data(), bytes.size());
  switch (kind) {
    case ParseKind::kParsePartial:
      return message->ParseFrom<MessageLite::kParsePartial>(input);
    case ParseKind::kParse:
      return message->ParseFrom<MessageLite::kParse>(input);
    case ParseKind::kParseWithAliasing:
      return message->ParseFrom<MessageLite::kParseWithAliasing>(input);
    case ParseKind::kMerge:
      return message->ParseFrom<MessageLite::kMerge>(input);
  }
  return false;
}

// The stream parse has no aliasing variant, so kParseWithAliasing parses as kParse here; size
// bounds the read to the bytes left from the position.
bool ParseStream(io::ZeroCopyInputStream* stream, int size, MessageLite* message,
                 ParseKind kind) {
  switch (kind) {
    case ParseKind::kParsePartial:
      return message->ParsePartialFromBoundedZeroCopyStream(stream, size);
    case ParseKind::kParse:
    case ParseKind::kParseWithAliasing:
      return message->ParseFromBoundedZeroCopyStream(stream, size);
    case ParseKind::kMerge:
      return message->MergeFromBoundedZeroCopyStream(stream, size);
  }
  return false;
}

bool ParseFromPosition(DataPositionBase* position, MessageLite* message, ParseKind kind) {
  const size_t available = position->Available();
  const absl::string_view piece = position->Peek();
  // When the current piece holds every remaining byte, the position is skipped before parsing, so
  // even a failed flat parse consumes everything.
  if (piece.size() >= available) {
    const absl::string_view bytes = piece.substr(0, available);
    position->Skip(available);
    return ParseFlat(bytes, message, kind);
  }
  // A message longer than protobuf's int sizes cannot be parsed; it fails without reading.
  if (available > static_cast<size_t>(INT_MAX)) return false;
  // The stream's destructor runs as the function returns and commits the last piece handed out,
  // leaving the position after what the parser read.
  DataBufferInputStream stream(position);
  return ParseStream(&stream, static_cast<int>(available), message, kind);
}

bool ParseFromIOBufferImpl(IOBuffer* buffer, MessageLite* message, ParseKind kind) {
  // Parses from a copy of the read position and writes it back whatever the result, so a failed
  // parse still drops the bytes it read.
  DataPosition position(buffer->read_position());
  const bool result = ParseFromPosition(&position, message, kind);
  buffer->SetReadPosition(position);
  return result;
}

}  // namespace

DataBufferInputStream::DataBufferInputStream(DataPositionBase* position)
    : position_(position), start_offset_(position->offset()) {}

DataBufferInputStream::~DataBufferInputStream() { Commit(); }

void DataBufferInputStream::Commit() {
  if (pending_ > 0) position_->Skip(static_cast<size_t>(pending_));
  pending_ = 0;
}

// Commits the previous piece first, then hands out the whole current piece, capped at INT_MAX,
// without moving the position; false only when no bytes remain.
bool DataBufferInputStream::Next(const void** data, int* size) {
  Commit();
  const absl::string_view piece = position_->Peek();
  const int length = static_cast<int>(std::min<size_t>(piece.size(), INT_MAX));
  *data = piece.data();
  *size = length;
  pending_ = length;
  return length > 0;
}

void DataBufferInputStream::BackUp(int count) {
  // Clamps count to the range 0 to pending_, so backing up too far returns only the last piece;
  // what stays pending is then committed.
  pending_ -= std::min(std::max(count, 0), pending_);
  Commit();
}

bool DataBufferInputStream::Skip(int count) {
  Commit();
  if (count < 0) return false;
  const size_t available = position_->Available();
  // A skip past the end consumes what remains and fails.
  if (available < static_cast<size_t>(count)) {
    position_->Skip(available);
    return false;
  }
  position_->Skip(static_cast<size_t>(count));
  return true;
}

int64_t DataBufferInputStream::ByteCount() const {
  // Bytes handed out but not yet committed count as read.
  return position_->offset() + pending_ - start_offset_;
}

bool DataBufferInputStream::ReadCord(absl::Cord* cord, int count) {
  if (count < 0) return false;
  // With 511 bytes from a 600-byte block, the bytes are copied through Next and BackUp and the
  // position ends at 511; 512 bytes take the sharing path.
  if (count < kMinCordSharingLength) {
    // Copies, piece by piece.
    int remaining = count;
    const void* data;
    int size;
    while (remaining > 0) {
      if (!Next(&data, &size)) return false;
      const int used = std::min(size, remaining);
      cord->Append(absl::string_view(static_cast<const char*>(data), used));
      BackUp(size - used);
      remaining -= used;
    }
    return true;
  }
  Commit();
  const size_t available = position_->Available();
  NUVIOx_CordByteSink sink(cord);
  // A short read still appends and consumes everything available, then returns false.
  position_->CopyTo(&sink, std::min(static_cast<size_t>(count), available));
  return available >= static_cast<size_t>(count);
}

bool DataBufferInputStream::CopyToByteSink(NUVIOx_strings::ByteSink* sink, int count) {
  Commit();
  if (count < 0) return false;
  const size_t available = position_->Available();
  position_->CopyTo(sink, std::min(static_cast<size_t>(count), available));
  return available >= static_cast<size_t>(count);
}

DataBufferOutputStream::DataBufferOutputStream(DataBuffer* buffer)
    : buffer_(buffer), initial_length_(buffer->length()) {}

bool DataBufferOutputStream::Next(void** data, int* size) {
  // A full or non-writable tail gets a fresh block first, so Next never reports failure.
  if (buffer_->WritableTailRoom() == 0) buffer_->AppendEmptyBlock();
  const int length =
      static_cast<int>(std::min<int64_t>(buffer_->WritableTailRoom(), INT_MAX));
  *data = length > 0 ? buffer_->AppendN(length) : nullptr;
  *size = length;
  return true;
}

// Removes the last count bytes of the buffer, which after Next are the unused end of the room it
// handed out.
void DataBufferOutputStream::BackUp(int count) { buffer_->RemoveLast(count); }

int64_t DataBufferOutputStream::ByteCount() const {
  return buffer_->length() - initial_length_;
}

bool DataBufferOutputStream::WriteAliasedRaw(const void* data, int size) {
  // AppendRawBlock copies up to 64 bytes and refers to the caller's memory above that, without
  // taking ownership.
  buffer_->AppendRawBlock(static_cast<const char*>(data), size);
  return true;
}

bool DataBufferOutputStream::WriteCord(const absl::Cord& cord) {
  if (cord.size() <= kMaxCordCopyLength) {
    // Copies into the room that `Next` hands out.
    for (absl::string_view chunk : cord.Chunks()) {
      while (!chunk.empty()) {
        void* data;
        int size;
        Next(&data, &size);
        // Each pass fills the room that Next claims and gives back the rest, so no unwritten bytes
        // stay in the buffer.
        const int used = static_cast<int>(std::min<size_t>(chunk.size(), size));
        std::memcpy(data, chunk.data(), used);
        BackUp(size - used);
        chunk.remove_prefix(used);
      }
    }
    return true;
  }
  NUVIOx_CordReader reader(&cord);
  reader.CopyTo(buffer_, cord.size());
  return true;
}

DataBuffer* DataBufferOutputStream::InternalGetDestinationDataBuffer(int claimed) {
  // Giving back the claimed room first leaves the buffer's length equal to the bytes actually
  // written.
  if (claimed > 0) buffer_->RemoveLast(claimed);
  return buffer_;
}

bool ParsePartialFromDataBuffer(DataPositionBase* position, MessageLite* message) {
  return ParseFromPosition(position, message, ParseKind::kParsePartial);
}
bool ParseFromDataBuffer(DataPositionBase* position, MessageLite* message) {
  return ParseFromPosition(position, message, ParseKind::kParse);
}
bool ParseFromDataBufferWithAliasing(DataPositionBase* position, MessageLite* message) {
  return ParseFromPosition(position, message, ParseKind::kParseWithAliasing);
}
bool MergeFromDataBuffer(DataPositionBase* position, MessageLite* message) {
  return ParseFromPosition(position, message, ParseKind::kMerge);
}

bool ParsePartialFromIOBuffer(IOBuffer* buffer, MessageLite* message) {
  return ParseFromIOBufferImpl(buffer, message, ParseKind::kParsePartial);
}
bool ParseFromIOBuffer(IOBuffer* buffer, MessageLite* message) {
  return ParseFromIOBufferImpl(buffer, message, ParseKind::kParse);
}
bool MergeFromIOBuffer(IOBuffer* buffer, MessageLite* message) {
  return ParseFromIOBufferImpl(buffer, message, ParseKind::kMerge);
}

void OutputToIOBuffer(IOBuffer* buffer, const MessageLite& message) {
  DataBufferOutputStream stream(buffer);
  message.SerializeToZeroCopyStream(&stream);
}

void OutputPartialToIOBuffer(IOBuffer* buffer, const MessageLite& message) {
  DataBufferOutputStream stream(buffer);
  message.SerializePartialToZeroCopyStream(&stream);
}

}  // namespace bridge
}  // namespace proto2
