// The process-wide list of live threads: one `LiveThread` record per thread that started through
// `Thread` (thread/thread.h) or registered itself, named "<prefix>/<os thread id>".
//
// A thread makes its record live without taking a lock (an atomic push onto a pending list); the
// list absorbs pending records, in the order they were made live, under its mutex at the start of
// every iteration and removal. Each absorption stamps the records with a new generation, and an
// iteration visits only records at most as new as the list was when it began, so a thread made
// live during an iteration is not visited. Visitors run without the mutex; a record that a
// visitor holds is unlinked only after the visitor returns. The signal-safe iteration only tries
// the mutex and keeps it while visiting.
//
// The calling thread's record lives in a per-thread slot that deletes it when the thread exits;
// the destructor takes it out of the list. Records of threads started before the list existed
// do not exist; the loading thread is "main". Threads get no alternate signal stack.
//
// C accessors with the class as prefix (`LiveThread_Name`, ...) read a record; they allocate
// nothing and may run in signal handlers on a record that is being visited.
#ifndef THREAD_LIVE_THREAD_H_
#define THREAD_LIVE_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/strings/string_view.h"
#include "base/scheduling/absl_sync_internal.h"

namespace thread {
class Note;
}  // namespace thread

class LiveThread {
 public:
  // The most creator-stack addresses a record keeps.
  static constexpr int kMaxCreatorStackDepth = 64;

  // A record of the calling thread; "unnamed" stands for an empty prefix. Not yet live.
  explicit LiveThread(absl::string_view name_prefix);
  LiveThread(const LiveThread&) = delete;
  LiveThread& operator=(const LiveThread&) = delete;
  // Takes the record out of the list once no visitor holds it.
  ~LiveThread();

  // Publishes the record and hands it to the calling thread's slot, which then owns it. Must run
  // on the thread the record describes; a thread that already has a record stops the process.
  void MakeLive();

  // Keeps min(depth, kMaxCreatorStackDepth) addresses of the stack that created the thread.
  void SetCreatorStack(void* const* frames, int depth);

 private:
  friend class LiveThreadList;
  friend int32_t LiveThread_OS_TID(const LiveThread* thread);
  friend pthread_t LiveThread_Pthread_TID(const LiveThread* thread);
  friend const char* LiveThread_NamePrefix(const LiveThread* thread);
  friend const char* LiveThread_Name(const LiveThread* thread);
  friend base::scheduling::ThreadIdentity* LiveThread_Identity(const LiveThread* thread);
  friend int LiveThread_CreatorStack(const LiveThread* thread, int max, const void** out);
  // The notes of thread/thread_notes.h.
  friend class thread::Note;
  friend class LiveThreadNotes;

  LiveThread* next_ = nullptr;
  LiveThread* previous_ = nullptr;
  pthread_t pthread_;
  base::scheduling::ThreadIdentity* identity_;
  int32_t thread_id_;
  int32_t creator_stack_depth_ = 0;
  char* name_prefix_;
  char* name_;
  LiveThread* pending_next_ = nullptr;
  int64_t generation_ = 0;
  uint64_t iteration_references_ = 0;
  bool made_live_ = false;
  const void* creator_stack_[kMaxCreatorStackDepth];
  // The thread's notes, oldest first, under `notes_lock_`; the generation counts every note
  // creation and destruction.
  mutable std::atomic_flag notes_lock_ = ATOMIC_FLAG_INIT;
  std::vector<thread::Note*> notes_;
  std::atomic<int64_t> notes_generation_{0};
};

// The record's operating-system thread id.
int32_t LiveThread_OS_TID(const LiveThread* thread);
// The record's POSIX thread handle.
pthread_t LiveThread_Pthread_TID(const LiveThread* thread);
// The prefix ("unnamed" for an empty one) and the full name "<prefix>/<tid>".
const char* LiveThread_NamePrefix(const LiveThread* thread);
const char* LiveThread_Name(const LiveThread* thread);
// The synchronisation library's identity of the thread.
base::scheduling::ThreadIdentity* LiveThread_Identity(const LiveThread* thread);
// Copies up to `max` creator-stack addresses to `out`; returns how many.
int LiveThread_CreatorStack(const LiveThread* thread, int max, const void** out);

// The calling thread's record, or null.
LiveThread* Thread_GetMyLiveThread();
// The calling thread's record; a thread without one gets a new live record with `name_prefix`.
// For threads not started through `Thread`.
LiveThread* Thread_RegisterExternalThread(absl::string_view name_prefix);

// The record "main", made live on the thread that loaded the library.
LiveThread* Thread_MainLiveThread();

namespace thread {

// "undefined" when the calling thread has no record; else its name, or, while a fiber name is
// set, "<fiber name> (<name>)".
std::string DebugName();

namespace internal {

// Always 0: the process is never migrated.
int64_t GetProcessMigrationCount();

// Calls `visitor` on every record live when the call began, without the list mutex held.
void ForEachLiveThread(absl::FunctionRef<void(const LiveThread*)> visitor);

// Tries the list mutex (false when it is held) and calls `visitor` on every record while holding
// it. Allocates nothing.
bool ForEachLiveThreadSignalSafe(void (*visitor)(void* arg, const LiveThread* thread), void* arg);

}  // namespace internal
}  // namespace thread

#endif  // THREAD_LIVE_THREAD_H_
