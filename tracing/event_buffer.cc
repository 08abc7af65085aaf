/*
 * Holds one buffer's recorded 32-bit slots and its interned texts, and writes both as parts of a
 * saved chunk. The owning thread reserves slots in the tail chunk, fills them and publishes them.
 * A saver first takes a part header (PopulateHeader), then writes exactly that many bytes
 * (WriteTo), even if more slots or texts arrive in between. A clearing write advances each chunk's
 * consumed count, so later headers count only newer slots.
 */
#include "tracing/event_buffer.h"

#include <algorithm>

#include "absl/log/check.h"

namespace tavel {

uint32_t StringTable::GetStringId(absl::string_view text) {
  if (text.empty()) return kNoStringId;
  absl::MutexLock lock(&mutex_);
  // A new text takes the current size as its id, which keeps ids dense, and a repeat finds its
  // earlier id: interning "a", "b", "a" yields 0, 1, 0.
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

void StringTable::PopulateHeader(PartHeader* header) const {
  absl::MutexLock lock(&mutex_);
  uint32_t length = 0;
  // Each text counts with its terminating zero byte, so "ab" and "c" give 3 + 2 = 5.
  for (const std::string& text : texts_) length += static_cast<uint32_t>(text.size()) + 1;
  header->type = kStringTablePartType;
  header->length = length;
}

bool StringTable::WriteTo(const PartHeader& header, OutputBuffer* out) const {
  static constexpr char kZero = 0;
  bool ok = true;
  {
    absl::MutexLock lock(&mutex_);
    uint32_t written = 0;
    for (const std::string& text : texts_) {
      // Texts added after the header was taken lie past its length and are left for the next save.
      if (written == header.length) break;
      const uint32_t size = static_cast<uint32_t>(text.size()) + 1;
      if (size > header.length - written) {
        ok = false;
        break;
      }
      if (!out->Write(text.data(), text.size()) || !out->Write(&kZero, 1)) return false;
      written += size;
    }
    // When texts were cleared since the header, zero bytes make up the rest, keeping the part at
    // the length the chunk header announced.
    for (; ok && written < header.length; ++written) {
      if (!out->Write(&kZero, 1)) return false;
    }
  }
  // Pads the part to a multiple of 4, matching the padded length StartChunk counted for it.
  return out->Align() && ok;
}

// 16384 bytes give 4096 slots per chunk, and 100 bytes are raised to 1024 and give 256.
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
  // Fast path: the reservation fits in the tail, so only the writer-owned size moves, and readers
  // see nothing until Publish.
  if (tail_->size + k > tail_->capacity) return ExpandAndAddSlots(k);
  uint32_t* slots = tail_->slots.get() + tail_->size;
  tail_->size += k;
  return slots;
}

uint32_t* EventBuffer::ExpandAndAddSlots(uint32_t k) {
  CHECK_LE(k, slots_per_chunk_);
  // The old tail is published before the new chunk is linked, so a reader that loads next has
  // already seen every slot of the old chunk.
  tail_->published_size.store(tail_->size, std::memory_order_release);
  SlotChunk* chunk = new SlotChunk(slots_per_chunk_);
  // These first k slots stay unpublished until Publish stores the new tail's size.
  chunk->size = k;
  tail_->next.store(chunk, std::memory_order_release);
  tail_ = chunk;
  return chunk->slots.get();
}

void EventBuffer::Publish() { tail_->published_size.store(tail_->size, std::memory_order_release); }

void EventBuffer::FreezePrefixSlots() {
  // Copies the slots recorded so far, so they are written ahead of every saved chunk and are never
  // consumed by clearing saves.
  prefix_slots_.assign(tail_->slots.get(), tail_->slots.get() + tail_->size);
  tail_->size = 0;
  tail_->published_size.store(0, std::memory_order_release);
}

void EventBuffer::PopulateHeader(PartHeader* header) const {
  uint64_t slots = prefix_slots_.size();
  for (const SlotChunk* chunk = head_; chunk != nullptr;
       chunk = chunk->next.load(std::memory_order_acquire)) {
    // Slots a clearing save already consumed are left out.
    slots += chunk->published_size.load(std::memory_order_acquire) - chunk->consumed;
  }
  header->type = kEventDataPartType;
  header->length = static_cast<uint32_t>(slots * 4);
}

bool EventBuffer::WriteTo(const PartHeader& header, OutputBuffer* out, bool clear) {
  // The length is in bytes. Once the prefix's slots are taken out, what is left is the number of
  // chunk slots still owed.
  const uint32_t m = header.length / 4;
  if (m < prefix_slots_.size()) return false;
  auto write_slots = [out](const uint32_t* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!out->WriteWord(slots[i])) return false;
    }
    return true;
  };
  if (out != nullptr &&
      !write_slots(prefix_slots_.data(), static_cast<uint32_t>(prefix_slots_.size()))) {
    return false;
  }
  uint32_t remaining = m - static_cast<uint32_t>(prefix_slots_.size());
  SlotChunk* chunk = head_;
  while (remaining > 0 && chunk != nullptr) {
    const uint32_t published = chunk->published_size.load(std::memory_order_acquire);
    // Reads neither past what was published nor past what the header counted, so slots published
    // after the header wait for a later save.
    const uint32_t count = std::min(published - chunk->consumed, remaining);
    if (out != nullptr && !write_slots(chunk->slots.get() + chunk->consumed, count)) return false;
    remaining -= count;
    SlotChunk* next = chunk->next.load(std::memory_order_acquire);
    if (clear) {
      chunk->consumed += count;
      // Slots still owed past this chunk mean the header counted a successor, so this chunk
      // was published in full before it was linked: nothing of it is left to save.
      if (chunk == head_ && next != nullptr && remaining > 0) {
        delete head_;
        head_ = next;
      }
    }
    chunk = next;
  }
  return remaining == 0;
}

}  // namespace tavel
