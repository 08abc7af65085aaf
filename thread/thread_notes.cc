/*
 * Keeps each live thread's notes as a stack of Note pointers in its record, guarded by a
 * per-record spin flag. A Note pushes itself when made and pops itself when destroyed, bumping the
 * generation both times. Readers copy the texts under the lock, while the signal-handler reader
 * gives up rather than spin.
 */
#include "thread/thread_notes.h"

#include <sched.h>

#include <atomic>
#include <string>
#include <vector>

#include "absl/log/check.h"

// Spin lock over a record's notes.
class LiveThreadNotes {
 public:
  // Yields rather than blocks; each hold covers only a push, a pop or a pass over the notes.
  static void Lock(const LiveThread* thread) {
    while (thread->notes_lock_.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  static bool TryLock(const LiveThread* thread) {
    // A single attempt, because a signal handler that interrupted the holder on its own thread
    // would spin forever.
    return !thread->notes_lock_.test_and_set(std::memory_order_acquire);
  }
  static void Unlock(const LiveThread* thread) {
    thread->notes_lock_.clear(std::memory_order_release);
  }
  static const std::vector<thread::Note*>& Notes(const LiveThread* thread) {
    return thread->notes_;
  }
  static int64_t Generation(const LiveThread* thread) {
    return thread->notes_generation_.load(std::memory_order_acquire);
  }
};

namespace thread {

Note::Note(absl::string_view text) : text_(text), thread_(Thread_GetMyLiveThread()) {
  // A thread without a live-thread record keeps the note only in this object; the destructor makes
  // the same check.
  if (thread_ == nullptr) return;
  LiveThreadNotes::Lock(thread_);
  thread_->notes_.push_back(this);
  thread_->notes_generation_.fetch_add(1, std::memory_order_acq_rel);
  LiveThreadNotes::Unlock(thread_);
}

Note::~Note() {
  if (thread_ == nullptr) return;
  LiveThreadNotes::Lock(thread_);
  // Only the newest note may leave; popping any other would drop the wrong pointer.
  CHECK(!thread_->notes_.empty() && thread_->notes_.back() == this)
      << "thread notes must be destroyed in reverse order of creation";
  thread_->notes_.pop_back();
  thread_->notes_generation_.fetch_add(1, std::memory_order_acq_rel);
  LiveThreadNotes::Unlock(thread_);
}

}  // namespace thread

std::vector<std::string> LiveThread_GetNotes(const LiveThread* thread) {
  std::vector<std::string> texts;
  LiveThreadNotes::Lock(thread);
  for (const thread::Note* note : LiveThreadNotes::Notes(thread)) texts.push_back(note->text());
  LiveThreadNotes::Unlock(thread);
  return texts;
}

int64_t LiveThread_GetNotesGeneration(const LiveThread* thread) {
  return LiveThreadNotes::Generation(thread);
}

bool LiveThread_ForEachNoteAsyncSignalSafe(const LiveThread* thread,
                                           void (*fn)(void* arg, absl::string_view text),
                                           void* arg) {
  if (!LiveThreadNotes::TryLock(thread)) return false;
  for (const thread::Note* note : LiveThreadNotes::Notes(thread)) fn(arg, note->text());
  LiveThreadNotes::Unlock(thread);
  return true;
}
