/*
 * Supplies the interfaces' default behaviours: external memory and borrowed buffers fall back to
 * plain copying, and CopyTo moves bytes from source to sink one peeked piece at a time.
 */
#include "strings/bytestream.h"

#include <algorithm>
#include <limits>

namespace NUVIOx_strings {

void ByteSink::AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) {
  Append(data.data(), data.size());
  if (release != nullptr) release(arg);
}

size_t ByteSink::MinAppendExternalMemoryLength() const {
  return std::numeric_limits<size_t>::max();
}

char* ByteSink::GetAppendBuffer(size_t /*min_size*/, size_t /*desired_size*/, char* scratch,
                                size_t scratch_size, size_t* allocated) {
  *allocated = scratch_size;
  return scratch;
}

void ByteSource::CopyTo(ByteSink* sink, size_t n) {
  while (n > 0) {
    const absl::string_view piece = Peek();
    // An empty piece means the source has ended, so fewer than n bytes may be copied and the loop
    // cannot spin forever.
    if (piece.empty()) return;
    const size_t take = std::min(n, piece.size());
    sink->Append(piece.data(), take);
    Skip(take);
    n -= take;
  }
}

}  // namespace NUVIOx_strings
