/*
 * Walks a Cord with a chunk iterator. chunk_ holds the unread part of the current chunk, and
 * remaining_ counts the unread bytes overall. Skip and CopyTo trim chunk_ and advance to the next
 * non-empty chunk once it runs out, while ReadFragment hands out the whole remainder of the chunk.
 */
#include "platform/cord_reader.h"

#include <algorithm>

void NUVIOx_CordReader::ResetInternal(const absl::Cord* cord) {
  cord_ = cord;
  chunk_ = absl::string_view();
  if (cord == nullptr) {
    next_chunk_ = absl::Cord::ChunkIterator();
    size_ = remaining_ = 0;
    return;
  }
  size_ = remaining_ = cord->size();
  next_chunk_ = cord->chunk_begin();
  // Loads the first non-empty chunk so Peek is valid right away.
  NextChunk();
}

void NUVIOx_CordReader::NextChunk() {
  chunk_ = absl::string_view();
  if (cord_ == nullptr) return;
  // Empty chunks are skipped, so chunk_ is empty only when the Cord is exhausted.
  while (chunk_.empty() && next_chunk_ != cord_->chunk_end()) {
    chunk_ = *next_chunk_;
    ++next_chunk_;
  }
}

bool NUVIOx_CordReader::ReadFragment(absl::string_view* fragment) {
  *fragment = chunk_;
  if (chunk_.empty()) return false;
  // chunk_ may be partial after a Skip, so only its remaining size is subtracted.
  remaining_ -= chunk_.size();
  NextChunk();
  return true;
}

void NUVIOx_CordReader::Skip(size_t n) {
  // Clamped to what is left. With chunks "abc" and "defg", Skip(5) removes 3 bytes and then 2,
  // leaving "fg".
  n = std::min(n, remaining_);
  while (n > 0 && !chunk_.empty()) {
    const size_t step = std::min(n, chunk_.size());
    chunk_.remove_prefix(step);
    remaining_ -= step;
    n -= step;
    if (chunk_.empty()) NextChunk();
  }
}

void NUVIOx_CordReader::CopyTo(NUVIOx_strings::ByteSink* sink, size_t n) {
  n = std::min(n, remaining_);
  while (n > 0 && !chunk_.empty()) {
    const size_t step = std::min(n, chunk_.size());
    sink->Append(chunk_.data(), step);
    chunk_.remove_prefix(step);
    remaining_ -= step;
    n -= step;
    if (chunk_.empty()) NextChunk();
  }
}
