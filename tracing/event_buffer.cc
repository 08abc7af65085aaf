#include "tracing/event_buffer.h"

#include <algorithm>

#include "absl/log/check.h"

namespace tavel {

uint32_t StringTable::GetStringId(absl::string_view text) {
  if (text.empty()) return kNoStringId;
  absl::MutexLock lock(&mutex_);
  auto [it, inserted] = ids_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
  if (inserted) texts_.emplace_back(text);
  return it->second;
}

void StringTable::Clear() {
  absl::MutexLock lock(&mutex_);
  texts_.clear();
  ids_.clear();
}

std::vector<std::string> StringTable::texts() const {
  absl::MutexLock lock(&mutex_);
  return texts_;
}

EventBuffer::EventBuffer(size_t bytes)
    : slots_per_chunk_(static_cast<uint32_t>(std::max<size_t>(bytes, 1024) / 4)),
      head_(new SlotChunk(slots_per_chunk_)),
      tail_(head_) {}

EventBuffer::~EventBuffer() {
  SlotChunk* chunk = head_;
  while (chunk != nullptr) {
    SlotChunk* next = chunk->next.load(std::memory_order_acquire);
    delete chunk;
    chunk = next;
  }
}

uint32_t* EventBuffer::ReserveSlots(uint32_t k) {
  CHECK_LE(k, slots_per_chunk_);
  if (tail_->size + k > tail_->capacity) return ExpandAndAddSlots(k);
  uint32_t* slots = tail_->slots.get() + tail_->size;
  tail_->size += k;
  return slots;
}

uint32_t* EventBuffer::ExpandAndAddSlots(uint32_t k) {
  CHECK_LE(k, slots_per_chunk_);
  tail_->published_size.store(tail_->size, std::memory_order_release);
  SlotChunk* chunk = new SlotChunk(slots_per_chunk_);
  chunk->size = k;
  tail_->next.store(chunk, std::memory_order_release);
  tail_ = chunk;
  return chunk->slots.get();
}

void EventBuffer::Publish() { tail_->published_size.store(tail_->size, std::memory_order_release); }

void EventBuffer::FreezePrefixSlots() {
  prefix_slots_.assign(tail_->slots.get(), tail_->slots.get() + tail_->size);
  tail_->size = 0;
  tail_->published_size.store(0, std::memory_order_release);
}

}  // namespace tavel
