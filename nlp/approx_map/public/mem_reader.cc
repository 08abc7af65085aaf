/*
 * Bounds-checked reads and skips over a memory block the caller owns. Each successful operation
 * goes through Consume, which moves the cursor, the remaining count and the loaded count together.
 */
#include "nlp/approx_map/public/mem_reader.h"

#include <cstring>

#include "absl/log/log.h"

namespace nlp {
namespace approx_map {

void MemReader::Consume(uint64_t n) {
  current_ += n;
  num_available_bytes_ -= n;
  num_loaded_bytes_ += n;
}

bool MemReader::Read(void* dst, uint64_t n) {
  if (n > num_available_bytes_) {
    LOG(WARNING) << "Not enough bytes: available " << num_available_bytes_ << " < required " << n;
    return false;
  }
  // The copy is skipped for zero bytes, because a reader built over null data has a null cursor.
  if (n > 0) std::memcpy(dst, current_, n);
  Consume(n);
  return true;
}

bool MemReader::ReadToString(std::string* out, uint64_t n) {
  if (n > num_available_bytes_) {
    LOG(WARNING) << "Not enough bytes: " << num_available_bytes_ << " available < " << n
                 << " required ";
    return false;
  }
  out->assign(current_, n);
  Consume(n);
  return true;
}

bool MemReader::Advance(uint64_t n) {
  if (n > num_available_bytes_) return false;
  Consume(n);
  return true;
}

}  // namespace approx_map
}  // namespace nlp
