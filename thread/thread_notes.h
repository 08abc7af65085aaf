// Thread notes: free-text lines a thread attaches to its live-thread record (thread/live_thread.h)
// so that a stack dump (thread/thread_stacks.h) shows what the thread was doing.
//
//   void Server::Handle(const Request& request) {
//     thread::Note note(absl::StrCat("handling ", request.id()));
//     ...
//   }   // the note is gone again
//
// Notes are scoped: a thread destroys its notes in the reverse order of their creation. Each
// creation and destruction advances the thread's notes generation, so that a dump can tell that
// the notes it prints may be newer than the stack it prints. A note made on a thread without a
// live-thread record (a thread neither started through `Thread` nor registered) is kept by the
// note object only and appears in no dump.
//
// Thread-safety: a note belongs to the thread that made it. Readers on other threads take the
// record's spin lock; the signal-safe reader only tries it.
#ifndef THREAD_THREAD_NOTES_H_
#define THREAD_THREAD_NOTES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "thread/live_thread.h"

namespace thread {

class Note {
 public:
  // Copies `text` and appends the note to the calling thread's notes.
  explicit Note(absl::string_view text);
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;
  // Removes the calling thread's newest note, which must be this one.
  ~Note();

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  LiveThread* thread_;
};

}  // namespace thread

// The texts of the record's notes, oldest first.
std::vector<std::string> LiveThread_GetNotes(const LiveThread* thread);

// The record's current notes generation.
int64_t LiveThread_GetNotesGeneration(const LiveThread* thread);

// Tries the record's notes lock once: false, without calling `fn`, when it is held; otherwise
// calls `fn` for each note, oldest first, and returns true. Allocates nothing.
bool LiveThread_ForEachNoteAsyncSignalSafe(const LiveThread* thread,
                                           void (*fn)(void* arg, absl::string_view text),
                                           void* arg);

#endif  // THREAD_THREAD_NOTES_H_
