// Lets an `IOBuffer` receive Abseil formatting directly:
//
//   absl::Format(&buffer, "<b>%s</b> ", name);
//
// The formatted pieces are appended to the buffer as by `IOBuffer::Append`.
#ifndef STATS_IO_INTERNAL_IOBUFFER_FORMAT_H_
#define STATS_IO_INTERNAL_IOBUFFER_FORMAT_H_

#include "absl/strings/string_view.h"
#include "iobuffer/iobuffer.h"

inline void AbslFormatFlush(IOBuffer* out, absl::string_view piece) {
  out->Append(piece.data(), piece.size());
}

#endif  // STATS_IO_INTERNAL_IOBUFFER_FORMAT_H_
