/*
 * Serializes chunk headers, part headers and raw data as little-endian words, counting the bytes
 * written so that padding can be computed.
 */
#include "tracing/output_buffer.h"

namespace tavel {

bool OutputBuffer::StartChunk(ChunkHeader header, PartHeader* parts, size_t count) {
  uint32_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    parts[i].offset = offset;
    // Offsets include the padding of earlier parts: lengths 5 and 8 give offsets 0 and 8, and a
    // chunk length of 24 + 24 + 16 = 64.
    offset += PaddedLength(parts[i].length);
  }
  header.part_count = static_cast<uint32_t>(count);
  header.length = static_cast<uint32_t>(24 + 12 * count) + offset;
  bool ok = WriteWord(header.id) && WriteWord(header.type) && WriteWord(header.length) &&
            WriteWord(header.start_time) && WriteWord(header.end_time) &&
            WriteWord(header.part_count);
  for (size_t i = 0; ok && i < count; ++i) {
    ok = WriteWord(parts[i].type) && WriteWord(parts[i].offset) && WriteWord(parts[i].length);
  }
  return ok;
}

bool OutputBuffer::Write(const void* data, size_t size) {
  // Align passes zero bytes when already aligned; that call only reports the stream's state.
  if (size == 0) return out_->good();
  out_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out_->good()) return false;
  bytes_written_ += size;
  return true;
}

bool OutputBuffer::WriteWord(uint32_t word) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
      static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
  return Write(bytes, sizeof(bytes));
}

bool OutputBuffer::Align() {
  static constexpr char kZeros[4] = {0, 0, 0, 0};
  // Counts from this buffer's own writes, not from the stream position: after 10 bytes the pad is
  // 2.
  const size_t pad = (4 - bytes_written_ % 4) % 4;
  return Write(kZeros, pad);
}

}  // namespace tavel
