// Byte sinks and byte sources: the two interfaces through which code streams bytes without caring
// where they come from or go to (a string, a file, a buffer chain).
//
// A `ByteSink` accepts bytes in order. Besides plain `Append`, a sink may take over external
// memory (`AppendExternalMemory`) instead of copying it, and may lend its own free room to a
// producer (`GetAppendBuffer`); the defaults copy. A `ByteSource` hands out its bytes in
// contiguous pieces: `Peek` shows the next piece without consuming it, `Skip` consumes bytes, and
// `CopyTo` moves bytes into a sink. Neither interface is thread-safe; one user at a time.
#ifndef STRINGS_BYTESTREAM_H_
#define STRINGS_BYTESTREAM_H_

#include <cstddef>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// A type token: the address of a `TypeId` object names one sink type, so that code can recognise
// a sink of a given type through `ByteSink::GetTypeId`.
class TypeId {
 public:
  constexpr TypeId() = default;
  TypeId(const TypeId&) = delete;
  TypeId& operator=(const TypeId&) = delete;
};

class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;

  // Appends the `n` bytes at `data`.
  virtual void Append(const char* data, size_t n) = 0;
  // Appends `data`, which the sink may keep instead of copying; `release(arg)` is called once the
  // sink is done with the memory (at once when it copied). The default copies.
  virtual void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*));
  // External memory shorter than this is better handed to `Append`. The default, which always
  // copies, answers the largest size.
  virtual size_t MinAppendExternalMemoryLength() const;
  // Returns room for at least `min_size` bytes (and `*allocated`, its size), ideally
  // `desired_size`. The bytes count only once passed to `Append` with the returned pointer.
  // The default returns `scratch` (`scratch_size` must be at least `min_size`).
  virtual char* GetAppendBuffer(size_t min_size, size_t desired_size, char* scratch,
                                size_t scratch_size, size_t* allocated);
  // Pushes buffered bytes to their destination. The default has nothing to push.
  virtual void Flush() {}
  // The sink type's token, or null for sinks that have none (the default).
  virtual const TypeId* GetTypeId() const { return nullptr; }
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
