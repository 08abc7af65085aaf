// The byte reader every loader of the approximate-map store reads through, and the padding rule of
// its images.
//
// Approximate-map images are little-endian groups of bytes, each followed by padding to the image's
// padding factor p (1 or 8; the opener passes it, the image does not store it): after a group of n
// bytes, p - (n mod p) bytes are skipped when n mod p is not 0. A loader takes the reader and p and
// leaves the reader at the first byte after its record.
#ifndef NLP_APPROX_MAP_PUBLIC_INPUT_READER_H_
#define NLP_APPROX_MAP_PUBLIC_INPUT_READER_H_

#include <cstdint>
#include <string>

#include "absl/log/log.h"

namespace nlp {
namespace approx_map {

class InputReader {
 public:
  virtual ~InputReader() = default;

  // Copies the next `n` bytes to `dst` and moves on; false, consuming nothing, when fewer remain.
  virtual bool Read(void* dst, uint64_t n) = 0;
  // The same into `out`.
  virtual bool ReadToString(std::string* out, uint64_t n) = 0;
  // Bytes not yet consumed.
  virtual uint64_t GetNumAvailableBytes() const = 0;
  // Bytes consumed so far, by reads and skips.
  virtual uint64_t GetNumLoadedBytes() const = 0;
  // Skips `n` bytes; false, consuming nothing, when fewer remain.
  virtual bool Advance(uint64_t n) = 0;
  // True when loaders may keep pointers into the reader's memory instead of copying.
  virtual bool SupportUseDataInPlace() const = 0;
  // The address of the next unread byte (meaningful when data can be used in place).
  virtual const char* GetCurrent() const = 0;
};

// The number of padding bytes after a group of `group_bytes` bytes.
inline uint64_t PaddingAfter(uint64_t group_bytes, int padding_factor) {
  if (padding_factor <= 1) return 0;
  const uint64_t p = static_cast<uint64_t>(padding_factor);
  const uint64_t rest = group_bytes % p;
  return rest == 0 ? 0 : p - rest;
}

// Reads one `T` in place; on a short read logs `failure` at WARNING and answers false.
template <typename T>
bool ReadOrWarn(InputReader* reader, T* value, const char* failure) {
  if (reader->Read(value, sizeof(T))) return true;
  LOG(WARNING) << failure;
  return false;
}

// Skips the padding after a group of `group_bytes` bytes; false when the reader runs out or the
// padding factor is not positive.
inline bool SkipPadding(InputReader* reader, uint64_t group_bytes, int padding_factor) {
  if (padding_factor < 1) return false;
  const uint64_t padding = PaddingAfter(group_bytes, padding_factor);
  return padding == 0 || reader->Advance(padding);
}

}  // namespace approx_map
}  // namespace nlp

#endif  // NLP_APPROX_MAP_PUBLIC_INPUT_READER_H_
