// `Encoder`: a byte writer over the caller's memory or over a buffer it owns and grows.
// `Decoder`: a bounded reader over the caller's bytes, the counterpart for varints.
//
//   Encoder encoder;                       // owns its buffer, grows on demand
//   encoder.put_varint32(300);
//   encoder.putn("abc", 3);
//   absl::string_view bytes(encoder.base(), encoder.length());
//
// An encoder made over the caller's memory never grows and never frees; asking it for more room
// than it has is a programming error and stops the process. An encoder belongs to one thread at
// a time.
//
//   Decoder decoder(bytes.data(), bytes.size());
//   uint32_t v;
//   if (!decoder.get_varint32(&v)) return error;  // cut off by the end of the bytes, or overflow

#ifndef UTIL_CODING_CODER_H_
#define UTIL_CODING_CODER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "absl/numeric/bits.h"
#include "util/coding/varint.h"

class Encoder {
 public:
  // An empty encoder that allocates on first use.
  Encoder() = default;
  // Writes into the caller's `n` bytes at `p`; never grows, never frees.
  Encoder(void* p, size_t n);
  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(Encoder&& other) noexcept;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  // Bytes written so far, and room left before the buffer must grow.
  size_t length() const { return static_cast<size_t>(buf_ - base_); }
  size_t avail() const { return static_cast<size_t>(limit_ - buf_); }
  // Start of the written bytes; valid until the next call that may grow the buffer.
  const char* base() const { return base_; }
  // The write position. After writing at it, move it with `skip`.
  char* ptr() { return buf_; }
  void skip(size_t n) { buf_ += n; }

  // Makes room for `n` more bytes. Growing a caller-owned buffer stops the process.
  void Ensure(size_t n) {
    if (avail() < n) EnsureSlowPath(n);
  }
  void EnsureSlowPath(size_t n);
  // Shortens the written bytes to `n`; `n` must not exceed `length()`.
  void Resize(size_t n);
  // True when the encoder owns its buffer (or has none yet), so that it may grow.
  bool ensure_allowed() const { return storage_ == base_; }

  // Writers; each makes room first.
  void put8(uint8_t v) {
    Ensure(1);
    *buf_++ = static_cast<char>(v);
  }
  void putn(const void* bytes, size_t n) {
    Ensure(n);
    if (n > 0) std::memcpy(buf_, bytes, n);
    buf_ += n;
  }
  void put_varint32(uint32_t v) {
    Ensure(varint32_length(v));
    buf_ = Varint::Encode32(buf_, v);
  }
  void put_varint64(uint64_t v) {
    Ensure(varint64_length(v));
    buf_ = Varint::Encode64(buf_, v);
  }

  // Varint lengths from the count of leading zeros, without a loop.
  static int varint32_length(uint32_t v) { return (352 - 9 * absl::countl_zero(v)) >> 6; }
  static int varint64_length(uint64_t v) { return (640 - 9 * absl::countl_zero(v)) >> 6; }

  // A block of at least `size` bytes from the size-returning allocator; `*usable` receives its
  // real size. Free it with `DeleteBuffer`.
  static char* NewBuffer(size_t size, size_t* usable);
  static void DeleteBuffer(char* p, size_t size);

 private:
  void FreeOwnedBlock();

  char* buf_ = nullptr;      // write position
  char* limit_ = nullptr;    // end of the usable memory
  char* storage_ = nullptr;  // the owned block, or null when the memory is the caller's
  char* base_ = nullptr;     // start of the buffer
};

// Reads varints from the caller's bytes, never past their end. It neither owns nor copies the
// bytes, which must outlive it. A decoder belongs to one thread at a time.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const void* p, size_t n)
      : begin_(static_cast<const char*>(p)), buf_(begin_), limit_(begin_ + n) {}

  // Bytes read so far, and bytes left.
  size_t pos() const { return static_cast<size_t>(buf_ - begin_); }
  size_t avail() const { return static_cast<size_t>(limit_ - buf_); }
  // The read position.
  const char* ptr() const { return buf_; }

  // Read one varint and move past it. Return false, leaving the position and `*v` as they were,
  // when the varint is cut off by the end of the bytes or overflows (a fifth byte above 0x0F for
  // 32 bits, a tenth byte above 0x01 for 64 bits).
  bool get_varint32(uint32_t* v) { return Advance(Varint::Parse32WithLimit(buf_, limit_, v)); }
  bool get_varint64(uint64_t* v) { return Advance(Varint::Parse64WithLimit(buf_, limit_, v)); }

 private:
  bool Advance(const char* next) {
    if (next == nullptr) return false;
    buf_ = next;
    return true;
  }

  const char* begin_ = nullptr;
  const char* buf_ = nullptr;
  const char* limit_ = nullptr;
};

#endif  // UTIL_CODING_CODER_H_
