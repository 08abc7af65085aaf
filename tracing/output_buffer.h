// `tavel::OutputBuffer`: writes the chunks of a trace file to an output stream.
//
// A trace file is a run of chunks. Every chunk starts with a 24-byte `ChunkHeader`, then one
// 12-byte `PartHeader` per part, then the parts' data in order, each padded with zero bytes to a
// multiple of 4. Part offsets count from the end of the part headers, earlier parts with their
// padding. Words are written little-endian.
//
//   tavel::OutputBuffer out(&stream);
//   tavel::PartHeader part{0x10000, 0, static_cast<uint32_t>(json.size())};
//   out.StartChunk({1, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0}, &part, 1);
//   out.Write(json.data(), json.size());
//   out.Align();
//
// Not thread-safe.
#ifndef TRACING_OUTPUT_BUFFER_H_
#define TRACING_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace tavel {

struct ChunkHeader {
  uint32_t id = 0;
  uint32_t type = 0;
  // Bytes of the whole chunk: headers and padded part data (filled by `StartChunk`).
  uint32_t length = 0;
  uint32_t start_time = 0;
  uint32_t end_time = 0;
  // Filled by `StartChunk`.
  uint32_t part_count = 0;
};

struct PartHeader {
  uint32_t type = 0;
  // Filled by `StartChunk`.
  uint32_t offset = 0;
  // Bytes of data, without padding.
  uint32_t length = 0;
};

// Bytes `length` takes once padded to a multiple of 4.
inline uint32_t PaddedLength(uint32_t length) { return (length + 3u) & ~3u; }

class OutputBuffer {
 public:
  // `out` is not owned.
  explicit OutputBuffer(std::ostream* out) : out_(out) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Fills the parts' offsets and the chunk's length and part count, then writes the chunk
  // header and the `count` part headers. False when the stream failed.
  bool StartChunk(ChunkHeader header, PartHeader* parts, size_t count);
  bool Write(const void* data, size_t size);
  bool WriteWord(uint32_t word);
  // Zero bytes up to the next multiple of 4 bytes written.
  bool Align();

  size_t bytes_written() const { return bytes_written_; }

 private:
  std::ostream* out_;
  size_t bytes_written_ = 0;
};

}  // namespace tavel

#endif  // TRACING_OUTPUT_BUFFER_H_
