#include "strings/bytestream.h"

#include <algorithm>

namespace NUVIOx_strings {

void ByteSource::CopyTo(ByteSink* sink, size_t n) {
  while (n > 0) {
    const absl::string_view piece = Peek();
    if (piece.empty()) return;
    const size_t take = std::min(n, piece.size());
    sink->Append(piece.data(), take);
    Skip(take);
    n -= take;
  }
}

}  // namespace NUVIOx_strings
