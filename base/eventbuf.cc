/*
 * Implements the event ring and its process-wide instance. Each buffer holds capacity_ slots and a
 * cursor next_; Add and AddPreformatted take the slot at next_ through NextSlot, which frees any
 * owned copy, stamps the cycle counter and advances the cursor with wrap-around, so the oldest
 * event is overwritten. Dumps walk the last n slots through ForLastN and format each event from
 * its stored format and arguments only then. InitEventBuffer sets the global pointer; the static
 * Event calls and the Show functions read it, and a failure callback registered at module
 * initialisation prints it.
 */
#include "base/eventbuf.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "absl/base/internal/cycleclock.h"
#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/time/clock.h"
#include "base/failure_handling.h"
#include "base/stringprintf.h"
#include "base/sysinfo.h"
#include "base/timer.h"
#include "base/vorpex_initializer.h"

// Read by the module initializer below; setting it later has no effect unless InitEventBuffer is
// called.
int event_buffer_size = 0;

namespace {

// The process-wide buffer; atomic so that a reader never sees a torn pointer.
std::atomic<EventBuffer*> eventbuf{nullptr};

int64_t CyclesNow() { return absl::base_internal::CycleClock::Now(); }

// Always passes all four arguments as long; a format uses as many as it names, e.g. "%ld of %ld"
// reads args[0] and args[1].
void AppendFormatted(std::string* out, const char* format, const int64_t* args) {
  StringAppendF(out, format, static_cast<long>(args[0]), static_cast<long>(args[1]),
                static_cast<long>(args[2]), static_cast<long>(args[3]));
}

}  // namespace

// A capacity of 0 or less becomes 1, so the modular index arithmetic never divides by zero.
EventBuffer::EventBuffer(int capacity)
    : slots_(new Slot[capacity > 0 ? capacity : 1]),
      capacity_(capacity > 0 ? capacity : 1),
      mutex_(new absl::Mutex) {
  Clear();
}

EventBuffer::~EventBuffer() {
  for (int i = 0; i < capacity_; ++i) {
    // Only heap copies from AddPreformatted are freed; format strings belong to the caller.
    if (slots_[i].owned) std::free(const_cast<char*>(slots_[i].text));
  }
}

void EventBuffer::Clear() {
  absl::MutexLock lock(mutex_.get());
  next_ = 0;
  for (int i = 0; i < capacity_; ++i) {
    Slot& slot = slots_[i];
    if (slot.owned) std::free(const_cast<char*>(slot.text));
    slot.owned = false;
    slot.cycles = 0;
    slot.text = nullptr;
  }
  // Dumps print cycle counts relative to this value.
  start_cycles_ = CyclesNow();
}

EventBuffer::Slot* EventBuffer::NextSlot() {
  Slot* slot = &slots_[next_];
  if (slot->owned) std::free(const_cast<char*>(slot->text));
  slot->owned = false;
  slot->text = nullptr;
  // Wraps the cursor: with capacity 3, next_ goes 0, 1, 2, 0.
  next_ = next_ + 1 == capacity_ ? 0 : next_ + 1;
  // A slot with nonzero cycles or non-null text counts as used in ForLastN.
  slot->cycles = CyclesNow();
  return slot;
}

void EventBuffer::Add(const char* format, long a1, long a2, long a3, long a4) {
  absl::MutexLock lock(mutex_.get());
  Slot* slot = NextSlot();
  slot->text = format;
  slot->args[0] = a1;
  slot->args[1] = a2;
  slot->args[2] = a3;
  slot->args[3] = a4;
}

void EventBuffer::Add(const char* format, const void* a1, long a2, long a3, long a4) {
  // The pointer is stored as its integer value, so the format must print it as a long.
  Add(format, static_cast<long>(reinterpret_cast<intptr_t>(a1)), a2, a3, a4);
}

void EventBuffer::AddPreformatted(const char* text) {
  absl::MutexLock lock(mutex_.get());
  Slot* slot = NextSlot();
  slot->text = strdup(text);
  // If strdup fails the slot keeps its timestamp with null text and dumps as an empty event.
  slot->owned = slot->text != nullptr;
}

void EventBuffer::Event(const char* format, long a1, long a2, long a3, long a4) {
  // Acquire pairs with the release store in InitEventBuffer, so a buffer seen here is fully built.
  if (EventBuffer* buffer = eventbuf.load(std::memory_order_acquire)) {
    buffer->Add(format, a1, a2, a3, a4);
  }
}

void EventBuffer::Event(const char* format, const void* a1, long a2, long a3, long a4) {
  if (EventBuffer* buffer = eventbuf.load(std::memory_order_acquire)) {
    buffer->Add(format, a1, a2, a3, a4);
  }
}

template <typename Visit>
void EventBuffer::ForLastN(int n, bool reverse, Visit visit) const {
  // n clamped to 0..capacity_; e.g. n = 10 with capacity 4 gives 4.
  const int count = n < capacity_ ? (n > 0 ? n : 0) : capacity_;
  for (int i = 0; i < count; ++i) {
    // next_ is the oldest slot once the ring has wrapped; adding capacity_ keeps the operand of %
    // non-negative. Capacity 4, next_ 1, count 2: reverse visits 0 then 3, forward visits 3 then
    // 0.
    const int index = reverse ? (capacity_ + next_ - 1 - i) % capacity_
                              : (capacity_ + next_ - count + i) % capacity_;
    const Slot& slot = slots_[index];
    // Skips slots not written since Clear.
    if (slot.cycles == 0 && slot.text == nullptr) continue;
    visit(slot);
  }
}

void EventBuffer::Dump(std::string* out, bool reverse) const {
  DumpLastN(out, capacity_, reverse);
}

void EventBuffer::DumpLastN(std::string* out, int n, bool reverse) const {
  absl::MutexLock lock(mutex_.get());
  // Called before cycles_per_usec_ is read below.
  CycleTimerRoot::Init();
  StringAppendF(out, "Cycles/Sec: %d\n",
                static_cast<int>(std::lround(CycleTimerRoot::cycles_per_usec_ * 1000000)));
  ForLastN(n, reverse, [&](const Slot& slot) {
    StringAppendF(out, "E %lld ", static_cast<long long>(slot.cycles - start_cycles_));
    // Owned text is printed as it is; unowned text is a format filled from args.
    if (slot.owned) {
      out->append(slot.text);
    } else if (slot.text != nullptr) {
      AppendFormatted(out, slot.text, slot.args);
    }
    out->push_back('\n');
  });
}

void EventBuffer::PrettyPrint(std::string* out, int n, bool reverse) const {
  CycleTimerRoot::Init();
  // Wall time and the cycle counter are sampled together, before the lock, so every event's age is
  // measured from the same instant.
  const double now = base::ToWallTime(absl::Now());
  const int64_t cycles_now = CyclesNow();
  absl::MutexLock lock(mutex_.get());
  ForLastN(n, reverse, [&](const Slot& slot) {
    const double elapsed_usec =
        std::round(static_cast<double>(cycles_now - slot.cycles) * CycleTimerRoot::usec_per_cycle_);
    const double t = now - (elapsed_usec / 1000000 + 0.5);
    // Whole seconds for localtime_r; the fraction gives the milliseconds below, e.g. t = 100.25
    // gives 250.
    const time_t seconds = static_cast<time_t>(static_cast<uint32_t>(t));
    struct tm local;
    localtime_r(&seconds, &local);
    const int millis = static_cast<int>((t - std::floor(t)) * 1000);
    StringAppendF(out, "%02d/%02d %02d:%02d:%02d.%03d ", local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, millis);
    if (slot.owned) {
      StringAppendF(out, "%s\n", slot.text);
    } else if (slot.text != nullptr) {
      AppendFormatted(out, slot.text, slot.args);
    }
  });
}

std::ostream& operator<<(std::ostream& out, const EventBuffer& buffer) {
  std::string text;
  buffer.Dump(&text, false);
  return out << text << '\0';
}

void InitEventBuffer(int capacity) {
  // Takes the old buffer out of the global pointer before deleting it, so Event calls made after
  // the exchange see null rather than the old buffer.
  delete eventbuf.exchange(nullptr);
  LOG(INFO) << "New global event buffer: " << capacity << " entries";
  // Release publishes the fully constructed buffer to the acquire loads.
  eventbuf.store(new EventBuffer(capacity), std::memory_order_release);
}

namespace {

std::string ShowGlobalEventbufferInOrder(bool reverse) {
  EventBuffer* buffer = eventbuf.load(std::memory_order_acquire);
  if (buffer == nullptr) return "(no event buffer)";
  std::string text;
  // Dumps the whole ring, capacity() slots.
  buffer->DumpLastN(&text, buffer->capacity(), reverse);
  return text;
}

}  // namespace

std::string ShowGlobalEventbuffer() { return ShowGlobalEventbufferInOrder(false); }

std::string ShowGlobalEventbufferReverse() { return ShowGlobalEventbufferInOrder(true); }

namespace base {
bool GetMutexProfile(int64_t*, absl::Duration*) { return false; }
}  // namespace base

namespace {

void PrintGlobalEventBufferOnFailure(FailureContext) {
  // No output when failure output is suppressed or no buffer exists.
  if (absl::GetFlag(FLAGS_suppress_failure_output)) return;
  if (eventbuf.load(std::memory_order_acquire) == nullptr) return;
  // Printed newest first.
  LOG(INFO) << "Global EventBuffer:\n" << ShowGlobalEventbufferReverse() << "\nDone";
}

}  // namespace

namespace event_buffer_internal {
// The failure callback, reachable by tests.
void PrintGlobalEventBufferForTesting() { PrintGlobalEventBufferOnFailure(FailureContext{}); }
}  // namespace event_buffer_internal

// Creates the buffer only when event_buffer_size is above 0 but registers the failure callback
// either way; the callback checks for a buffer itself.
REGISTER_MODULE_INITIALIZER(global_eventbuf_initialized, {
  if (event_buffer_size > 0) InitEventBuffer(event_buffer_size);
  RunOnFailure(&PrintGlobalEventBufferOnFailure, nullptr);
});
