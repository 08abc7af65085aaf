/*
 * Allocates SharedBuffer blocks and converts their ranges to cords. Reset reuses a uniquely owned
 * block when it is large enough and not wasteful, and otherwise allocates a new Payload; a shared
 * block is left to its other owners. Conversions copy short or wasteful ranges into a blocky cord.
 * Other ranges go into an external cord node whose releaser drops one payload reference: the
 * const& forms add that reference, the && forms hand over the handle's own.
 */
#include "skarnel/base/shared_buffer.h"

#include "skarnel/base/cord_utils.h"

namespace skarnel {

void SharedBuffer::Payload::Allocate(size_t min_capacity) {
  if (min_capacity > 0) std::tie(data_, capacity_) = buffer_internal::Allocate(min_capacity);
}

void SharedBuffer::Payload::Reallocate(size_t min_capacity) {
  // Free before allocating so only one block is held at a time, and clear the fields so a request
  // for 0 leaves no block.
  buffer_internal::Free(data_);
  data_ = nullptr;
  capacity_ = 0;
  Allocate(min_capacity);
}

void SharedBuffer::Reset(size_t min_capacity) {
  if (payload_ != nullptr) {
    if (payload_->HasUniqueOwner()) {
      const size_t capacity = payload_->capacity();
      // For example, capacity 1000 is kept for 800 but replaced for 100, whose 900 bytes of slack
      // exceed 100 + 256.
      if (payload_->data() != nullptr && capacity >= min_capacity &&
          !Wasteful(capacity, min_capacity)) {
        return;
      }
      payload_->Reallocate(min_capacity);
      return;
    }
    // This drops only this handle's reference; the other owners keep the block.
    payload_.reset();
  }
  if (min_capacity > 0) payload_.reset(new Payload(min_capacity));
}

bool SharedBuffer::ShouldShare(size_t length, size_t max_to_copy) const {
  return length > max_to_copy && !Wasteful(capacity() + kCordNodeOverhead, length);
}

absl::Cord SharedBuffer::ExternalCord(const char* data, size_t length, const Payload* payload) {
  return absl::MakeCordFromExternal(absl::string_view(data, length),
                                    [payload] { payload->Unref(); });
}

absl::Cord SharedBuffer::ToCord(const char* data, size_t length) const& {
  if (!ShouldShare(length, kMaxBytesToCopyToNewCord)) {
    return cord_internal::MakeBlockyCord(absl::string_view(data, length));
  }
  payload_->Ref();
  return ExternalCord(data, length, payload_.get());
}

absl::Cord SharedBuffer::ToCord(const char* data, size_t length) && {
  if (!ShouldShare(length, kMaxBytesToCopyToNewCord)) {
    return cord_internal::MakeBlockyCord(absl::string_view(data, length));
  }
  // Only the sharing path releases, so a copied range leaves the handle holding its block.
  return ExternalCord(data, length, payload_.release());
}

void SharedBuffer::AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) const& {
  if (!ShouldShare(length, MaxBytesToCopyToCord(dest))) {
    cord_internal::AppendToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  payload_->Ref();
  dest.Append(ExternalCord(data, length, payload_.get()));
}

void SharedBuffer::AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) && {
  if (!ShouldShare(length, MaxBytesToCopyToCord(dest))) {
    cord_internal::AppendToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  dest.Append(ExternalCord(data, length, payload_.release()));
}

void SharedBuffer::PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) const& {
  if (!ShouldShare(length, MaxBytesToCopyToCord(dest))) {
    cord_internal::PrependToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  payload_->Ref();
  dest.Prepend(ExternalCord(data, length, payload_.get()));
}

void SharedBuffer::PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) && {
  if (!ShouldShare(length, MaxBytesToCopyToCord(dest))) {
    cord_internal::PrependToBlockyCord(absl::string_view(data, length), dest);
    return;
  }
  dest.Prepend(ExternalCord(data, length, payload_.release()));
}

}  // namespace skarnel
