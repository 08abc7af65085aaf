// A fixed-size ring of timestamped events for post-mortem debugging. Recording stores a format
// string and four integers (formatted only when the buffer is dumped), so it is cheap; the most
// recent events are printed when the process fails.
//
//   EventBuffer::Event("request %ld took %ld us", id, micros, 0, 0);   // the process-wide buffer
//   std::string text;
//   buffer.Dump(&text, /*reverse=*/true);
//
// The process-wide buffer exists when the `event_buffer_size` setting is above 0 at start-up (or
// after `InitEventBuffer`); a failure callback prints it. Format strings must outlive the buffer.
// Every operation of a buffer takes its mutex; `Event` reads the process-wide pointer without a
// lock, so replace that buffer only while no other thread records.
#ifndef BASE_EVENTBUF_H_
#define BASE_EVENTBUF_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "absl/synchronization/mutex.h"

class EventBuffer {
 public:
  explicit EventBuffer(int capacity);
  EventBuffer(const EventBuffer&) = delete;
  EventBuffer& operator=(const EventBuffer&) = delete;
  ~EventBuffer();

  // Empties every slot and restarts the time base.
  void Clear();
  void Add(const char* format, long a1, long a2, long a3, long a4);
  void Add(const char* format, const void* a1, long a2, long a3, long a4);
  // Stores a copy of `text`, printed as it is.
  void AddPreformatted(const char* text);

  // Adds to the process-wide buffer, if there is one.
  static void Event(const char* format, long a1, long a2, long a3, long a4);
  static void Event(const char* format, const void* a1, long a2, long a3, long a4);

  // Appends "Cycles/Sec: N" and the last `n` events ("E <cycles since Clear> <text>"), oldest first
  // or newest first.
  void Dump(std::string* out, bool reverse) const;
  void DumpLastN(std::string* out, int n, bool reverse) const;
  // The same with local wall-clock times ("MM/DD hh:mm:ss.mmm ").
  void PrettyPrint(std::string* out, int n, bool reverse) const;

  int capacity() const { return capacity_; }

 private:
  struct Slot {
    int64_t cycles = 0;  // 0 in a slot never used
    const char* text = nullptr;
    bool owned = false;  // `text` is a heap copy
    int64_t args[4] = {};
  };

  // Takes the slot the next event overwrites, freeing what it held.
  Slot* NextSlot() ABSL_EXCLUSIVE_LOCKS_REQUIRED(*mutex_);
  // Calls `visit` for the non-empty slots among the last `n`, in dump order.
  template <typename Visit>
  void ForLastN(int n, bool reverse, Visit visit) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(*mutex_);

  std::unique_ptr<Slot[]> slots_;
  const int capacity_;
  int next_ = 0;
  std::unique_ptr<absl::Mutex> mutex_;
  int64_t start_cycles_ = 0;
};

// `Dump(forward)` followed by one NUL character.
std::ostream& operator<<(std::ostream& out, const EventBuffer& buffer);

// Replaces the process-wide buffer with one of `capacity` slots.
void InitEventBuffer(int capacity);
// The process-wide buffer dumped forward or in reverse; "(no event buffer)" without one.
std::string ShowGlobalEventbuffer();
std::string ShowGlobalEventbufferReverse();

// Slots of the process-wide buffer made at start-up; 0 or less means none.
extern int event_buffer_size;

namespace event_buffer_internal {
// Runs the failure callback that prints the process-wide buffer.
void PrintGlobalEventBufferForTesting();
}  // namespace event_buffer_internal

namespace base {
// No mutex contention profile exists: false, the out-parameters untouched.
bool GetMutexProfile(int64_t* cycles, absl::Duration* duration);
}  // namespace base

#endif  // BASE_EVENTBUF_H_
