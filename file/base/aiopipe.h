// `AIOPipe`: an ordered, bounded queue of asynchronous writes in front of one `File` that supports
// them (`File::SupportsAsyncWrite`).
//
// Writers hand the pipe positioned writes (`PWriteAsync`) and appends (`AppendAsync`), each with
// its own completion (`AsyncIO`, asyncio.h). The pipe issues them to the file strictly one at a
// time, in queue order, so appends land at consecutive offsets and completions arrive in order.
// Back-pressure comes from two limits: the number of operations waiting in the queue and a budget
// of bytes (queued plus in flight). Barriers (`Flush`, `Close`) complete once everything queued
// before them has completed.
//
//   AIOPipe pipe(file, /*max_ops=*/10, /*max_bytes=*/1 << 20);
//   int64_t offset;
//   pipe.AppendAsync(&data, &offset, done, AIOPipe::ControlArgs());  // blocks while full
//   pipe.Flush(/*wait=*/true, nullptr);                               // everything is written
//
// Requests carry `ControlArgs`: `PUSH_BACK` requests wait (`BLOCK`) or are refused (`NONBLOCK`)
// while the limits, a seal or a closed pipe keep them out; `FORCE` and `PUSH_FRONT` requests pass
// regardless. A refused `NONBLOCK` request's callback receives `Finish(0, 0)` when room may have
// appeared, and the caller tries again. A `BLOCK` request still waiting when the pipe closes is
// refused (returns false).
//
// Errors: a write the file refuses completes with error -1 and 0 bytes; a write that fails later
// completes with the file's error; either way the pipe goes on with the next operation. Broken
// preconditions are fatal.
//
// Thread-safety: any thread may make requests. One mutex guards the pipe; completions, waiting
// callbacks and the file's `PWriteAsync` are called without it. Completions may arrive on any
// thread, also inside `PWriteAsync`: such nested completions are turned into a loop on the
// issuing thread, so a file that completes every write at once never grows the call stack.
#ifndef FILE_BASE_AIOPIPE_H_
#define FILE_BASE_AIOPIPE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

#include "absl/base/thread_annotations.h"
#include "absl/flags/declare.h"
#include "file/base/asyncio.h"

class File;
class IOBuffer;

// At 1 or more the pipes log their state changes at INFO; at 2 or more also every operation issued
// and finished and every wait.
ABSL_DECLARE_FLAG(int, aiopipe_log);

class AIOPipe : public AsyncIO {
 public:
  enum OpType : uint8_t {
    NOP = 0,
    PWRITE_ASYNC = 1,
    APPEND_ASYNC = 2,
    FLUSH = 3,
    CLOSE = 4,
  };

  enum Action : uint8_t {
    PUSH_BACK = 0,   // at the back of the queue, subject to the limits
    PUSH_FRONT = 1,  // at the front, bypassing the limits
  };

  // Any value other than BLOCK and FORCE refuses like NONBLOCK.
  enum Mode : uint8_t {
    BLOCK = 0,     // wait until the limits admit the operation
    NONBLOCK = 1,  // refuse at once
    FORCE = 2,     // queue regardless of limits, seal and closed state
  };

  // One operation of the queue.
  struct Op {
    IOBuffer* data = nullptr;   // the bytes to write, handed to the file; null for barriers
    AsyncIO* done = nullptr;    // the writer's completion, or null
    int64_t position = -1;      // the offset of a positioned write
    int64_t* result = nullptr;  // passed to the file's PWriteAsync (positioned writes)
    int64_t* offset = nullptr;  // receives an append's offset when it is issued
    int32_t memory = -1;        // bytes counted against the budget; -1: the data's unread bytes
    OpType type = NOP;

    // `memory` when not negative, else the data's unread bytes, else 0.
    int64_t GetMemoryUse() const;
    void Clear() { *this = Op(); }
  };

  struct ControlArgs {
    int32_t memory = -1;
    Action action = PUSH_BACK;
    Mode mode = BLOCK;
    // A refused NONBLOCK request's callback: receives Finish(0, 0) when room may have appeared.
    AsyncIO* callback = nullptr;
  };

  struct Stat {
    Op* active_op = nullptr;        // receives a copy of the active operation, when not null
    std::deque<Op>* ops = nullptr;  // receives copies of the waiting operations, when not null
    int64_t bytes_to_write = 0;
    int32_t pending_count = 0;
    bool issuing = false;
    bool unsealed = false;
    bool has_active_op = false;
  };

  // A pipe to `file` (not owned), whose current position is where appends start. At most
  // `max_ops` operations wait in the queue (the one in flight not counted) and `max_bytes` bytes
  // are queued or in flight.
  AIOPipe(File* file, int max_ops, int64_t max_bytes);
  // Closes an open pipe and waits for everything queued.
  ~AIOPipe() override;

  // Queue a write of `data` at `position`, or an append of `data` whose offset `*offset` receives
  // when it is issued. True when queued, false when refused.
  bool PWriteAsync(int64_t position, IOBuffer* data, int64_t* result, AsyncIO* done,
                   const ControlArgs& control);
  bool AppendAsync(IOBuffer* data, int64_t* offset, AsyncIO* done, const ControlArgs& control);

  // Barriers. With `wait` the call returns once the barrier has completed (and `done` is
  // ignored); otherwise `done` (when not null) receives Finish(0, 0) then. After `Close` only
  // FORCE requests are accepted, and once its barrier completes nothing is issued any more.
  void Flush(bool wait, AsyncIO* done);
  void Sync(bool wait, AsyncIO* done, OpType type);
  void Close(bool wait, AsyncIO* done);
  bool IsOpen();

  // A sealed pipe keeps ordinary PUSH_BACK requests out.
  void Seal();
  void Unseal();
  // A suspended pipe issues nothing new; the operation in flight goes on.
  void Suspend();
  void Resume();
  // Drops every queued operation; their completions are never called.
  void Clear();
  // Sends the queued operations to `out` (not owned), appending from its current position.
  void Redirect(File* out);
  // Moves the append position forward; only when nothing is active or queued.
  void AdvanceAppendPosition(int64_t pos);

  void GetStatus(Stat* stat);
  bool Issuing();
  bool HasActiveOp();
  int PendingCount();
  int64_t BytesToWrite();
  // 0 when consistent; 1 when it could issue but has not; 2 while a completion is delivered;
  // 3 when the pending bytes disagree with the operations.
  int Validate();

  // The file reports the active write's end here.
  void Finish(int error, int64_t bytes) override;

  // The printed name of an operation type.
  static const char* OpTypeName(OpType type);

 private:
  bool Insert(Op* op, const ControlArgs& control);
  bool TryIssueLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void ExecuteActiveNoLock();
  void ExecuteNoLock();
  // Takes the waiting callbacks out of their set.
  std::set<AsyncIO*> TakeCallbacksLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  std::mutex mu_;
  std::condition_variable cv_;
  File* file_ ABSL_GUARDED_BY(mu_);
  int64_t position_ ABSL_GUARDED_BY(mu_) = 0;
  std::deque<Op> queue_ ABSL_GUARDED_BY(mu_);
  Op active_ ABSL_GUARDED_BY(mu_);
  int64_t pending_bytes_ ABSL_GUARDED_BY(mu_) = 0;
  const int64_t max_bytes_;
  const int32_t max_ops_;
  std::set<AsyncIO*> callbacks_ ABSL_GUARDED_BY(mu_);
  bool open_ ABSL_GUARDED_BY(mu_) = true;
  bool unsealed_ ABSL_GUARDED_BY(mu_) = true;
  bool issuing_ ABSL_GUARDED_BY(mu_) = true;
  bool finishing_ ABSL_GUARDED_BY(mu_) = false;
};

#endif  // FILE_BASE_AIOPIPE_H_
