// `tavel::EventBuffer`: one traced thread's (or task's) recorded events, and its string table.
//
// Events are runs of 32-bit slots (a wire id, a 32-bit microsecond time, then the arguments)
// kept in a singly linked list of fixed-size chunks. The buffer has one writer, the owning
// thread, which reserves slots at the tail, fills them and publishes them; savers on other
// threads read only published slots. A chunk that cannot take a whole reservation is published
// as it stands and a new tail chunk is linked in, so recorded slots never move.
//
//   uint32_t* slots = buffer->ReserveSlots(3);
//   slots[0] = wire_id; slots[1] = tavel::TimestampMicros(); slots[2] = value;
//   buffer->Publish();
//
// Concurrency: the writer publishes `published_size` and `next` with release stores; readers
// load them with acquire. The string table has its own mutex. Not copyable.
#ifndef TRACING_EVENT_BUFFER_H_
#define TRACING_EVENT_BUFFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tracing/output_buffer.h"

namespace tavel {

// The id a null or empty text argument is recorded as.
inline constexpr uint32_t kNoStringId = 0xFFFFFFFF;

// Part types of a saved event chunk.
inline constexpr uint32_t kEventDataPartType = 0x20002;
inline constexpr uint32_t kStringTablePartType = 0x30000;

// The texts of one event buffer's text arguments, numbered densely from 0 in first-use order.
// Thread-safe.
class StringTable {
 public:
  StringTable() = default;
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

  // The id of `text`, adding it when new; `kNoStringId` for an empty text (taking no lock).
  uint32_t GetStringId(absl::string_view text);
  // A null text is recorded like an empty one.
  uint32_t GetStringId(const char* text) {
    return text == nullptr ? kNoStringId : GetStringId(absl::string_view(text));
  }
  // Forgets every text.
  void Clear();
  // The texts in id order.
  std::vector<std::string> texts() const;

  // A string-table part covering every text so far: each text and its zero byte.
  void PopulateHeader(PartHeader* header) const;
  // Writes whole texts with their zero byte, in id order, up to the header's length, then pads
  // to 4 bytes. False when a text would cross that length or the stream failed. Texts cleared
  // since the header was taken are made up with zero bytes, so the chunk keeps its length.
  bool WriteTo(const PartHeader& header, OutputBuffer* out) const;

 private:
  mutable absl::Mutex mutex_;
  std::vector<std::string> texts_ ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<std::string, uint32_t> ids_ ABSL_GUARDED_BY(mutex_);
};

// A block of slots. The writer owns `size`; readers see `published_size` slots.
struct SlotChunk {
  explicit SlotChunk(uint32_t capacity) : capacity(capacity), slots(new uint32_t[capacity]()) {}

  const uint32_t capacity;
  uint32_t size = 0;
  std::unique_ptr<uint32_t[]> slots;
  std::atomic<uint32_t> published_size{0};
  std::atomic<SlotChunk*> next{nullptr};
  // Slots already written by clearing saves.
  uint32_t consumed = 0;
};

class EventBuffer {
 public:
  // Chunks of `bytes` / 4 slots; `bytes` below 1024 counts as 1024.
  explicit EventBuffer(size_t bytes);
  EventBuffer(const EventBuffer&) = delete;
  EventBuffer& operator=(const EventBuffer&) = delete;
  ~EventBuffer();

  // `k` consecutive slots at the tail, not yet published (writer only). `k` never exceeds
  // `slots_per_chunk()` (fatal otherwise).
  uint32_t* ReserveSlots(uint32_t k);
  // Publishes the tail's current chunk, links a new tail and reserves its first `k` slots there.
  uint32_t* ExpandAndAddSlots(uint32_t k);
  // Makes every slot reserved so far in the tail visible to readers (writer only).
  void Publish();
  // The tail's filled slots become the prefix written before every saved chunk of this buffer;
  // the tail starts empty again. Used once, right after registration.
  void FreezePrefixSlots();

  // An event-data part covering the prefix and every published slot not yet consumed by a
  // clearing save (saver side).
  void PopulateHeader(PartHeader* header) const;
  // Writes the prefix and then published slots from the oldest unconsumed one, exactly the
  // header's length. `out` may be null: nothing is written but a clearing
  // write still consumes. With `clear`, written slots are consumed and chunks that are read to
  // the end and have a successor are freed. False when the header is shorter than the prefix,
  // the published slots run out first, or the stream failed. Two clearing writes of one buffer
  // must not run at the same time.
  bool WriteTo(const PartHeader& header, OutputBuffer* out, bool clear);

  StringTable& string_table() { return string_table_; }
  uint32_t slots_per_chunk() const { return slots_per_chunk_; }
  const std::vector<uint32_t>& prefix_slots() const { return prefix_slots_; }
  SlotChunk* head() const { return head_; }
  SlotChunk* tail() const { return tail_; }

  // Set by the owning thread's exit hook.
  std::atomic<bool> thread_finished{false};

 private:
  StringTable string_table_;
  const uint32_t slots_per_chunk_;
  std::vector<uint32_t> prefix_slots_;
  SlotChunk* head_;
  SlotChunk* tail_;
};

}  // namespace tavel

#endif  // TRACING_EVENT_BUFFER_H_
