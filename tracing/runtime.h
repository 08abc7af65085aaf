// `tavel::Runtime`: the registered event buffers of the process and saving them to a trace file.
//
// Every traced thread or task run records into its own `EventBuffer`, registered here with a
// zone of its own ("<n>:<name>" for the n-th registered thread, "<task>:<k>" for a task's k-th
// buffer). `Save` writes a trace: for a new file a prefix (0xDEADBEEF, 0xE8214400, 10) and a
// file-header chunk holding a JSON description, then an event chunk with the event definitions
// and zones not written before, then one event chunk per registered buffer.
//
//   tavel::Runtime* runtime = tavel::Runtime::GetInstance();
//   runtime->EnableCurrentThread("main", "THREAD", "");
//   tavel::StandardEvents::FrameStart(tavel::PlatformGetThreadLocalEventBuffer(), 1);
//   tavel::Runtime::SaveCheckpoint checkpoint;
//   tavel::Runtime::SaveOptions options;
//   options.checkpoint = &checkpoint;
//   options.clear_thread_data = true;
//   runtime->SaveToFile("/tmp/app.trace", options);
//
// A checkpoint lets repeated saves append to one file: the file prefix and header are written
// once, and only definitions and zones added since are written again; with clearing saves, only
// events recorded since.
//
// Thread-safe. The runtime mutex is never held while a zone is created or an event recorded.
// Two clearing saves (or `ClearThreadData`) must not run at the same time.
#ifndef TRACING_RUNTIME_H_
#define TRACING_RUNTIME_H_

#include <cstddef>
#include <deque>
#include <ios>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tracing/event_buffer.h"

namespace tavel {

// The JSON the file-header chunk holds.
extern const char kFileHeaderJson[];

class Runtime {
 public:
  // State of incremental saves into one file, owned by the caller.
  struct SaveCheckpoint {
    bool needs_file_header = true;
    // Definitions and zones already written.
    size_t event_definition_count = 0;
    size_t zone_count = 0;
  };

  struct SaveOptions {
    SaveCheckpoint* checkpoint = nullptr;
    // Consume the saved events so that later saves do not write them again.
    bool clear_thread_data = false;
    // Open-mode bits `SaveToFile` adds to binary output (such as `std::ios::app`).
    std::ios_base::openmode open_mode = std::ios_base::openmode();
  };

  // The process-wide runtime, created on first use and never destroyed.
  static Runtime* GetInstance();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Registers the calling thread and gives it a buffer, unless it has one.
  void EnableCurrentThread(absl::string_view name, absl::string_view type,
                           absl::string_view location);
  // The calling thread stops recording; its buffer stays registered and is still saved.
  void DisableCurrentThread();

  // A new registered buffer whose zone is "<n>:<name>", n counting registered threads from 0.
  EventBuffer* RegisterExternalThread(absl::string_view name, absl::string_view type,
                                      absl::string_view location);
  // A free buffer of the task (the one pushed last first), or a new one whose zone is
  // "<task_name>:<k>" of type "TASK", k counting the task's buffers from 0.
  EventBuffer* PopTaskEventBuffer(absl::string_view task_name);
  // Returns a buffer to the task's free buffers; null is ignored.
  void PushTaskEventBuffer(absl::string_view task_name, EventBuffer* buffer);

  // Writes a trace into `out`; true when every chunk was written whole and the stream is good.
  bool Save(std::ostream* out, const SaveOptions& options);
  // Saves into the file at `path` (binary, plus `options.open_mode`). Appending to an empty file
  // with a checkpoint starts the checkpoint afresh, so the file gets its prefix and header.
  bool SaveToFile(const std::string& path, const SaveOptions& options);
  // Discards every event recorded so far.
  void ClearThreadData();
  // Destroys every buffer (clearing the calling thread's when it is one of them) and forgets
  // every task.
  void ResetForTesting();

 private:
  struct TaskDefinition {
    std::deque<EventBuffer*> free_buffers;
    size_t buffer_count = 0;
  };

  Runtime();

  std::vector<EventBuffer*> CopyBuffers();
  // A buffer whose prefix selects a new zone with the given description; not yet registered.
  static std::unique_ptr<EventBuffer> MakeZoneBuffer(const std::string& zone_name,
                                                     absl::string_view type,
                                                     absl::string_view location);

  absl::Mutex mutex_;
  std::vector<std::unique_ptr<EventBuffer>> buffers_ ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<std::string, TaskDefinition> tasks_ ABSL_GUARDED_BY(mutex_);
  size_t thread_count_ ABSL_GUARDED_BY(mutex_) = 0;
};

}  // namespace tavel

#endif  // TRACING_RUNTIME_H_
