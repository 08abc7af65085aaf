// Byte sinks and byte sources: the two interfaces through which code streams bytes without caring
// where they come from or go to (a string, a file, a buffer chain).
//
// A `ByteSink` accepts bytes in order. A `ByteSource` hands out its bytes in contiguous pieces:
// `Peek` shows the next piece without consuming it, `Skip` consumes bytes, and `CopyTo` moves bytes
// into a sink. Neither interface is thread-safe; one user at a time.
#ifndef STRINGS_BYTESTREAM_H_
#define STRINGS_BYTESTREAM_H_

#include <cstddef>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;

  // Appends the `n` bytes at `data`.
  virtual void Append(const char* data, size_t n) = 0;
  // Pushes buffered bytes to their destination. The default has nothing to push.
  virtual void Flush() {}
};

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // The number of bytes that can still be read (an estimate for sources of unknown length).
  virtual size_t Available() const = 0;
  // The next contiguous bytes, without consuming them; empty at the end. The view stays valid
  // until the next non-const call.
  virtual absl::string_view Peek() = 0;
  // Consumes `n` bytes; `n` must not exceed what is left.
  virtual void Skip(size_t n) = 0;
  // Appends the next `n` bytes to `sink` and consumes them. Stops early when the source ends.
  virtual void CopyTo(ByteSink* sink, size_t n);
};

}  // namespace NUVIOx_strings

#endif  // STRINGS_BYTESTREAM_H_
