// Parsing protocol-buffer messages from data buffers and serialising them into I/O buffers
// without flattening the buffer first.
//
//   IOBuffer buffer;
//   proto2::bridge::OutputToIOBuffer(&buffer, message);
//   MyMessage copy;
//   if (!proto2::bridge::ParseFromIOBuffer(&buffer, &copy)) ...;  // consumes what it read
//
// Two zero-copy stream adapters let the protobuf runtime read a buffer's blocks in place
// (`DataBufferInputStream`) and write into its free room directly (`DataBufferOutputStream`).
// Parsing takes every byte from the position to the end of its buffer as the message; when they
// lie in one contiguous piece they are parsed as one flat array. A parse that fails still
// consumes the bytes it read. Bytes from outside are checked by the protobuf runtime: malformed
// input gives false, never a crash.
//
// Thread-safety: as for the buffers, one thread at a time.
#ifndef IOBUFFER_BRIDGE_H_
#define IOBUFFER_BRIDGE_H_

#include <cstdint>

#include "absl/strings/cord.h"
#include "google/protobuf/io/zero_copy_stream.h"
#include "google/protobuf/message_lite.h"
#include "iobuffer/databuffer.h"
#include "iobuffer/iobuffer.h"
#include "strings/bytestream.h"
#include "util/proto2.h"

namespace proto2 {
namespace bridge {

// Reads a buffer from a position, advancing the position as bytes are consumed. The position
// must outlive the stream; the destructor commits what was read.
class DataBufferInputStream : public io::ZeroCopyInputStream {
 public:
  explicit DataBufferInputStream(DataPositionBase* position);
  DataBufferInputStream(const DataBufferInputStream&) = delete;
  DataBufferInputStream& operator=(const DataBufferInputStream&) = delete;
  ~DataBufferInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override;

  // Appends the next `count` bytes to `cord` (sharing large pieces of the buffer); true when
  // that many were available, otherwise all that remained are appended.
  bool ReadCord(absl::Cord* cord, int count);
  // Appends the next `count` bytes to `sink`; true when that many were available.
  bool CopyToByteSink(NUVIOx_strings::ByteSink* sink, int count);
  bool AllowsAliasing() const { return true; }

 private:
  // Moves the position past the bytes handed out by the last `Next`.
  void Commit();

  DataPositionBase* position_;
  int64_t start_offset_;
  int pending_ = 0;
};

// Appends to a buffer: `Next` claims the free room of its last block (or of a new block), which
// counts as data at once; `BackUp` gives unused room back. The buffer must outlive the stream.
class DataBufferOutputStream : public io::ZeroCopyOutputStream {
 public:
  explicit DataBufferOutputStream(DataBuffer* buffer);
  DataBufferOutputStream(const DataBufferOutputStream&) = delete;
  DataBufferOutputStream& operator=(const DataBufferOutputStream&) = delete;

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override;
  // Refers to the caller's bytes when there are more than 64 (they must outlive every block
  // that refers to them); copies shorter ones.
  bool WriteAliasedRaw(const void* data, int size) override;
  bool AllowsAliasing() const override { return true; }

  // Appends a cord's bytes.
  bool WriteCord(const absl::Cord& cord);
  // Gives back `claimed` bytes of room handed out by `Next` and returns the buffer, so that a
  // caller may append to it directly.
  DataBuffer* InternalGetDestinationDataBuffer(int claimed);

 private:
  DataBuffer* buffer_;
  int64_t initial_length_;
};

// Parse (or merge) the bytes from `position` to the end of its buffer into `message`, moving
// the position past what was read.
bool ParsePartialFromDataBuffer(DataPositionBase* position, MessageLite* message);
bool ParseFromDataBuffer(DataPositionBase* position, MessageLite* message);
// The message may refer to the buffer's bytes (which must then outlive it).
bool ParseFromDataBufferWithAliasing(DataPositionBase* position, MessageLite* message);
bool MergeFromDataBuffer(DataPositionBase* position, MessageLite* message);

// The same for the unread bytes of an I/O buffer, whose read position moves past what was read
// (consumed bytes are discarded unless a mark is set).
bool ParsePartialFromIOBuffer(IOBuffer* buffer, MessageLite* message);
bool ParseFromIOBuffer(IOBuffer* buffer, MessageLite* message);
bool MergeFromIOBuffer(IOBuffer* buffer, MessageLite* message);

// Serialise `message` at the end of `buffer` (the partial form allows missing required fields).
void OutputToIOBuffer(IOBuffer* buffer, const MessageLite& message);
void OutputPartialToIOBuffer(IOBuffer* buffer, const MessageLite& message);

}  // namespace bridge
}  // namespace proto2

#endif  // IOBUFFER_BRIDGE_H_
