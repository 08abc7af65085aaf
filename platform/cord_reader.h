// NUVIOx_CordReader: reads an absl::Cord from its start, chunk by chunk, without flattening it.
//
//   NUVIOx_CordReader reader(&cord);
//   absl::string_view fragment;
//   while (reader.ReadFragment(&fragment)) Consume(fragment);
//
// Stand-in for the reader a shared kit supplies. It walks the Cord with the Cord's own chunk
// iteration (never its internals): fragments are views into the Cord's storage, in order, and
// together are exactly its bytes. The Cord must outlive the reader and must not change while it
// is read. A reader is not thread-safe; several readers may read one Cord at once.
#ifndef PLATFORM_CORD_READER_H_
#define PLATFORM_CORD_READER_H_

#include <cstddef>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "strings/bytestream.h"

class NUVIOx_CordReader {
 public:
  // A reader with nothing to read, until ResetInternal.
  NUVIOx_CordReader() = default;
  explicit NUVIOx_CordReader(const absl::Cord* cord) { ResetInternal(cord); }
  NUVIOx_CordReader(const NUVIOx_CordReader&) = delete;
  NUVIOx_CordReader& operator=(const NUVIOx_CordReader&) = delete;

  // Positions the reader at the start of `*cord`; a null `cord` reads as empty.
  void ResetInternal(const absl::Cord* cord);

  // The unread bytes of the current chunk (empty only when everything was read).
  absl::string_view Peek() const { return chunk_; }
  // Bytes read so far and bytes left.
  size_t Consumed() const { return size_ - remaining_; }
  size_t Available() const { return remaining_; }
  bool done() const { return remaining_ == 0; }

  // Stores the unread bytes of the current chunk in `*fragment` and moves to the next chunk.
  // Returns false, storing an empty view, when nothing is left.
  bool ReadFragment(absl::string_view* fragment);
  // Skips min(n, Available()) bytes.
  void Skip(size_t n);
  // Appends the next min(n, Available()) bytes to `sink` and moves past them.
  void CopyTo(NUVIOx_strings::ByteSink* sink, size_t n);

 private:
  // Makes the next non-empty chunk current (or leaves the reader at its end).
  void NextChunk();

  const absl::Cord* cord_ = nullptr;
  absl::Cord::ChunkIterator next_chunk_;
  absl::string_view chunk_;
  size_t size_ = 0;
  size_t remaining_ = 0;
};

#endif  // PLATFORM_CORD_READER_H_
