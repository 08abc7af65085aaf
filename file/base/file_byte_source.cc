/*
 * Feeds an open file to a stream reader one chunk at a time. It keeps one chunk in a Cord, with an
 * iterator into it and a count of consumed bytes, and refills it whenever Peek or Skip exhausts
 * it.
 */
#include "file/base/file_byte_source.h"

#include <algorithm>

namespace file {

FileByteSource::FileByteSource(File* file, int chunk_size, absl::Status* status,
                               const Options& options)
    : file_(file), chunk_size_(chunk_size), status_(status), read_options_(PartialRead()) {
  if (options.has_palemoss()) *read_options_.mutable_palemoss() = options.palemoss();
  // Size() is -1 on failure; clamping to 0 keeps Available from wrapping.
  remaining_ = std::max<int64_t>(file_->Size(), 0);
  FetchChunk();
}

void FileByteSource::FetchChunk() {
  chunk_.Clear();
  absl::Status status = file_->Read(&chunk_, chunk_size_, read_options_);
  reader_ = chunk_.char_begin();
  consumed_ = 0;
  // End of file counts as OK. Other errors reach `status_` and leave the chunk empty, which ends
  // the stream.
  if (absl::IsOutOfRange(status)) status = absl::OkStatus();
  if (status_ != nullptr) *status_ = status;
  const int64_t fetched = static_cast<int64_t>(chunk_.size());
  remaining_ = (fetched > 0 && remaining_ >= fetched) ? remaining_ - fetched : 0;
}

size_t FileByteSource::Available() const {
  return LeftInChunk() + static_cast<size_t>(remaining_);
}

absl::string_view FileByteSource::Peek() {
  if (LeftInChunk() == 0) FetchChunk();
  if (LeftInChunk() == 0) return absl::string_view();
  return absl::Cord::ChunkRemaining(reader_);
}

void FileByteSource::Skip(size_t n) {
  while (n >= LeftInChunk()) {
    const size_t left = LeftInChunk();
    if (left == 0) return;  // an exhausted source ends the skip
    n -= left;
    FetchChunk();
  }
  absl::Cord::Advance(&reader_, n);
  consumed_ += n;
}

}  // namespace file
