/*
 * Serializes asynchronous writes to one file: callers queue operations, at most one is active at a
 * time, and each completion (Finish, with this pipe acting as the AsyncIO of the file write)
 * issues the next. Admission is bounded by the count of queued operations and by pending bytes,
 * with blocking, non-blocking-with-callback and forced modes; FLUSH and CLOSE are barriers that
 * complete as soon as they become active. A per-thread flag and stack turn completions arriving
 * inside ExecuteNoLock into deferred work, so synchronous completions loop instead of recursing.
 * mu_ guards the queue, active operation, append position and flags; file calls and callbacks run
 * outside it.
 */
#include "file/base/aiopipe.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "file/base/file.h"
#include "file/base/options.h"
#include "iobuffer/iobuffer.h"
#include "thread/thread_local.h"

ABSL_FLAG(int, aiopipe_log, 0, "AIOPipe logging: 1 state changes, 2 also operations and waits");

namespace {

// A follow-up action of a completion that arrived inside ExecuteNoLock: a pipe with an operation
// to run, or a callback to notify.
struct FinishStackEntry {
  enum Kind { kPipe, kCallback } kind;
  void* target;
};

// The per-thread state shared by all pipes: whether the thread is inside ExecuteNoLock, and the
// follow-up actions that nested completions left for it.
ThreadLocal<bool>& IsExecuting() {
  // Allocated and never deleted, so it stays valid through static destruction.
  static auto* const is_executing = new ThreadLocal<bool>();
  return *is_executing;
}

ThreadLocal<std::vector<FinishStackEntry>>& AioFinishStack() {
  static auto* const stack = new ThreadLocal<std::vector<FinishStackEntry>>();
  return *stack;
}

int LogLevel() { return absl::GetFlag(FLAGS_aiopipe_log); }

}  // namespace

int64_t AIOPipe::Op::GetMemoryUse() const {
  // An explicit memory figure of 0 or more takes precedence over the data's unread length; an
  // operation with neither costs nothing.
  if (memory >= 0) return memory;
  if (data != nullptr) return data->UnreadLength();
  return 0;
}

const char* AIOPipe::OpTypeName(OpType type) {
  switch (type) {
    case NOP:
      return "nop";
    case PWRITE_ASYNC:
      return "PWriteAsync";
    case APPEND_ASYNC:
      return "AppendAsync";
    case FLUSH:
      return "Flush";
    case CLOSE:
      return "Close";
  }
  return "unknown";
}

AIOPipe::AIOPipe(File* file, int max_ops, int64_t max_bytes)
    : file_(file), max_bytes_(max_bytes), max_ops_(max_ops) {
  CHECK(max_ops_ >= 0);
  CHECK(file->SupportsAsyncWrite());
  int64_t position = 0;
  // If Tell fails, position_ keeps its initial value.
  if (file->Tell(&position, file::Defaults()).ok()) position_ = position;
}

AIOPipe::~AIOPipe() {
  // Waits for the close barrier, which completes only after every operation queued before it has
  // finished.
  if (IsOpen()) Close(true, nullptr);
}

bool AIOPipe::PWriteAsync(int64_t position, IOBuffer* data, int64_t* result, AsyncIO* done,
                          const ControlArgs& control) {
  CHECK(data != nullptr);
  CHECK(position >= 0);
  Op op;
  op.type = PWRITE_ASYNC;
  op.data = data;
  op.position = position;
  op.result = result;
  op.done = done;
  return Insert(&op, control);
}

bool AIOPipe::AppendAsync(IOBuffer* data, int64_t* offset, AsyncIO* done,
                          const ControlArgs& control) {
  CHECK(data != nullptr);
  CHECK(!data->IsEmpty());
  Op op;
  op.type = APPEND_ASYNC;
  op.data = data;
  op.offset = offset;
  op.done = done;
  return Insert(&op, control);
}

void AIOPipe::Flush(bool wait, AsyncIO* done) { Sync(wait, done, FLUSH); }

// Barriers are queued with zero cost in FORCE mode, so they pass the limits, the seal and a closed
// pipe.
void AIOPipe::Sync(bool wait, AsyncIO* done, OpType type) {
  ControlArgs control;
  control.memory = 0;
  control.action = PUSH_BACK;
  control.mode = FORCE;
  Op op;
  op.type = type;
  if (!wait) {
    op.done = done;
    CHECK(Insert(&op, control));
    return;
  }
  // With wait, a watcher serves as the barrier's completion and the call blocks until the barrier
  // finishes.
  auto* watcher = new AsyncIOWatcher();
  op.done = watcher;
  CHECK(Insert(&op, control));
  watcher->Wait();
  watcher->Abandon();
}

void AIOPipe::Close(bool wait, AsyncIO* done) {
  // The pipe counts as closed from the moment its barrier is queued (see Insert), so that no
  // request is admitted behind the barrier.
  Sync(wait, done, CLOSE);
}

bool AIOPipe::IsOpen() {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

bool AIOPipe::Insert(Op* op, const ControlArgs& control) {
  // A closed pipe accepts only forced inserts; any other insert is fatal.
  CHECK(IsOpen() || (control.mode == FORCE));
  if (control.action != PUSH_BACK && control.action != PUSH_FRONT) {
    LOG(FATAL) << "unexpected AIOPipe action " << static_cast<char>(control.action);
  }
  op->memory = control.memory;
  // Resolved once, so that the bytes counted when the operation leaves are those counted now,
  // whatever the file does with the data meanwhile.
  const int64_t cost = std::min<int64_t>(op->GetMemoryUse(), std::numeric_limits<int32_t>::max());
  op->memory = static_cast<int32_t>(cost);
  // An oversized operation is only warned about; it is still admitted when nothing else is
  // pending.
  if (cost > max_bytes_) {
    LOG(WARNING) << "Operation " << OpTypeName(op->type) << " alone requiring " << cost
                 << " bytes, exceeding memory budget " << max_bytes_;
  }

  bool issued = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    // Queues the operation, adds its cost, marks the pipe closed for a CLOSE, and then makes it
    // active if the pipe is idle.
    const auto queue = [&](bool front) {
      if (front) {
        queue_.push_front(*op);
      } else {
        queue_.push_back(*op);
      }
      pending_bytes_ += cost;
      if (op->type == CLOSE) {
        open_ = false;
        // Wakes blocked inserters so they see the pipe closed and return false.
        cv_.notify_all();
      }
      issued = TryIssueLocked();
    };
    // PUSH_FRONT skips every limit check and goes ahead of queued work, though not ahead of the
    // active operation.
    if (control.action == PUSH_FRONT) {
      queue(true);
    } else if (control.mode == FORCE) {
      queue(false);
    } else {
      for (;;) {
        if (!open_) return false;
        // Room needs the pipe unsealed, a free slot and either nothing pending or the cost within
        // budget: with max_bytes_ 100, pending 80 and cost 30 there is no room, but with nothing
        // pending a cost of 300 is admitted. A max_ops_ of 0 admits only forced and front inserts.
        const bool room = unsealed_ && static_cast<int64_t>(queue_.size()) + 1 <= max_ops_ &&
                          (pending_bytes_ < 1 || pending_bytes_ + cost <= max_bytes_);
        if (room) {
          queue(false);
          break;
        }
        // Non-blocking callers get false; their callback is kept once in a set and notified with
        // Finish(0, 0) after a completion, Unseal or Clear.
        if (control.mode != BLOCK) {
          if (control.callback != nullptr) callbacks_.insert(control.callback);
          return false;
        }
        if (LogLevel() >= 2) {
          LOG(INFO) << "AIOPipe " << this << " waits at queue size " << queue_.size()
                    << ", pending bytes " << pending_bytes_;
        }
        // Woken by a completion, Unseal, Clear or a close, then checks again.
        cv_.wait(lock);
      }
    }
  }
  // Executes outside mu_, because the file call may complete at once and call Finish, which takes
  // mu_.
  if (issued) ExecuteNoLock();
  return true;
}

bool AIOPipe::TryIssueLocked() {
  // Issues only while issuing, with no completion in progress, nothing active and work queued;
  // this keeps at most one operation active.
  if (!issuing_ || finishing_ || active_.type != NOP || queue_.empty()) return false;
  active_ = queue_.front();
  queue_.pop_front();
  if (LogLevel() >= 2) {
    LOG(INFO) << "AIOPipe " << this << " issues op " << OpTypeName(active_.type) << " @ "
              << active_.done;
  }
  return true;
}

void AIOPipe::ExecuteActiveNoLock() {
  Op op;
  File* file = nullptr;
  int64_t append_position = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied under the lock so the file call runs without mu_ and sees one consistent file and
    // append position even if Redirect runs meanwhile.
    op = active_;
    file = file_;
    append_position = position_;
  }
  bool started = true;
  switch (op.type) {
    case FLUSH:
    case CLOSE:
      // A barrier has nothing to write: everything before it has completed.
      Finish(0, 0);
      return;
    case PWRITE_ASYNC:
      started = file->PWriteAsync(op.position, op.data, op.result, this);
      break;
    case APPEND_ASYNC:
      // The offset is reported before the write starts; position_ advances by the bytes written
      // only when Finish runs.
      if (op.offset != nullptr) *op.offset = append_position;
      // An append becomes a positional write at the tracked end, with this pipe as its completion.
      started = file->PWriteAsync(append_position, op.data, nullptr, this);
      break;
    default:
      LOG(FATAL) << "Unexpected op type " << static_cast<char>(op.type);
  }
  // A write that fails to start completes at once with error -1, so the queue keeps moving.
  if (!started) Finish(-1, 0);
}

void AIOPipe::ExecuteNoLock() {
  // Saving and restoring the flag leaves an outer ExecuteNoLock on this thread in charge of the
  // stack.
  bool* is_executing = IsExecuting().pointer();
  std::vector<FinishStackEntry>* stack = AioFinishStack().pointer();
  const bool was_executing = *is_executing;
  *is_executing = true;
  AIOPipe* pipe = this;
  while (pipe != nullptr) {
    pipe->ExecuteActiveNoLock();
    pipe = nullptr;
    // After the active operation starts, deferred entries are drained newest first: callbacks are
    // notified here, and a pipe entry becomes the next operation to execute, so a chain of
    // synchronous completions runs as a loop.
    while (pipe == nullptr && !stack->empty()) {
      const FinishStackEntry entry = stack->back();
      stack->pop_back();
      switch (entry.kind) {
        case FinishStackEntry::kCallback:
          static_cast<AsyncIO*>(entry.target)->Finish(0, 0);
          break;
        case FinishStackEntry::kPipe:
          pipe = static_cast<AIOPipe*>(entry.target);
          break;
        default:
          LOG(FATAL) << "unexpected stack type";
      }
    }
  }
  *is_executing = was_executing;
}

std::set<AsyncIO*> AIOPipe::TakeCallbacksLocked() {
  std::set<AsyncIO*> callbacks;
  callbacks.swap(callbacks_);
  return callbacks;
}

void AIOPipe::Finish(int error, int64_t bytes) {
  Op finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (LogLevel() >= 2) {
      LOG(INFO) << "AIOPipe " << this << " finishes op " << OpTypeName(active_.type) << " @ "
                << active_.done;
    }
    // A completion with nothing active is ignored.
    if (active_.type == NOP) return;
    if (active_.type == APPEND_ASYNC) position_ += bytes;
    finished = active_;
    active_.Clear();
    // finishing_ stops TryIssueLocked while the caller's completion runs outside the lock, so the
    // next operation is not issued before this one is reported.
    finishing_ = true;
  }
  // Runs without mu_, so the callback may call back into the pipe.
  if (finished.done != nullptr) finished.done->Finish(error, bytes);
  // Once the close barrier has completed the pipe stays finishing: nothing is issued any more.
  if (finished.type == CLOSE) return;

  bool issued = false;
  std::set<AsyncIO*> callbacks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    finishing_ = false;
    // Subtracts the cost fixed at insert time, matching what Insert added.
    pending_bytes_ -= finished.GetMemoryUse();
    issued = TryIssueLocked();
    cv_.notify_all();
    callbacks = TakeCallbacksLocked();
  }
  // Inside ExecuteNoLock on this thread, follow-ups go onto the stack for that loop to run.
  if (*IsExecuting().pointer()) {
    std::vector<FinishStackEntry>* stack = AioFinishStack().pointer();
    for (AsyncIO* callback : callbacks) {
      stack->push_back({FinishStackEntry::kCallback, callback});
    }
    if (issued) {
      if (LogLevel() >= 2) {
        LOG(INFO) << "Finish called inside ExecuteNoLock. Pushing follow-up "
                  << "actions to aio_finish_stack.";
      }
      stack->push_back({FinishStackEntry::kPipe, this});
    }
    return;
  }
  // Outside it, the next operation starts before waiting callbacks are notified.
  if (issued) ExecuteNoLock();
  for (AsyncIO* callback : callbacks) callback->Finish(0, 0);
}

void AIOPipe::Seal() {
  std::lock_guard<std::mutex> lock(mu_);
  // Sealing only fails the room check for new admissions; queued, front and forced operations
  // still proceed.
  unsealed_ = false;
  if (LogLevel() >= 1) LOG(INFO) << "AIOPipe " << this << " sealed";
}

void AIOPipe::Unseal() {
  std::set<AsyncIO*> callbacks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    unsealed_ = true;
    if (LogLevel() >= 1) LOG(INFO) << "AIOPipe " << this << " unsealed";
    cv_.notify_all();
    callbacks = TakeCallbacksLocked();
  }
  for (AsyncIO* callback : callbacks) callback->Finish(0, 0);
}

void AIOPipe::Suspend() {
  std::lock_guard<std::mutex> lock(mu_);
  // The active operation still finishes; queued ones wait until Resume.
  issuing_ = false;
  if (LogLevel() >= 1) LOG(INFO) << "AIOPipe " << this << " suspended";
}

void AIOPipe::Resume() {
  bool issued = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    issuing_ = true;
    if (LogLevel() >= 1) LOG(INFO) << "AIOPipe " << this << " resumed";
    issued = TryIssueLocked();
  }
  if (issued) ExecuteNoLock();
}

void AIOPipe::Clear() {
  std::set<AsyncIO*> callbacks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.clear();
    // Drops queued operations without completing them; only the active operation's cost stays
    // pending.
    pending_bytes_ = active_.type == NOP ? 0 : active_.GetMemoryUse();
    if (LogLevel() >= 1) LOG(INFO) << "AIOPipe " << this << " cleared";
    cv_.notify_all();
    callbacks = TakeCallbacksLocked();
  }
  for (AsyncIO* callback : callbacks) callback->Finish(0, 0);
}

void AIOPipe::Redirect(File* outfile) {
  CHECK(outfile != nullptr);
  CHECK(outfile->SupportsAsyncWrite());
  int64_t start = -1;
  // A failed Tell leaves start at -1, which the CHECK below makes fatal.
  outfile->Tell(&start, file::Defaults()).IgnoreError();
  CHECK(start >= 0);
  std::lock_guard<std::mutex> lock(mu_);
  if (LogLevel() >= 1) {
    LOG(INFO) << "AIOPipe " << this << " redirected to " << outfile->filename() << " starting at "
              << start;
  }
  file_ = outfile;
  position_ = start;
}

void AIOPipe::AdvanceAppendPosition(int64_t pos) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only forward moves, and only with the pipe idle, so no issued or queued append uses an old
  // position.
  CHECK(pos >= position_);
  CHECK(active_.type == NOP) << ": has active operation";
  CHECK(queue_.empty()) << ": has pending operation(s)";
  position_ = pos;
}

void AIOPipe::GetStatus(Stat* stat) {
  std::lock_guard<std::mutex> lock(mu_);
  // Copies go only to the outputs the caller supplied.
  if (stat->active_op != nullptr) *stat->active_op = active_;
  if (stat->ops != nullptr) *stat->ops = queue_;
  stat->bytes_to_write = pending_bytes_;
  stat->pending_count = static_cast<int32_t>(queue_.size());
  stat->issuing = issuing_;
  stat->unsealed = unsealed_;
  stat->has_active_op = active_.type != NOP;
}

// Each accessor takes a full snapshot under the lock and returns one field.
bool AIOPipe::Issuing() {
  Stat stat;
  GetStatus(&stat);
  return stat.issuing;
}

bool AIOPipe::HasActiveOp() {
  Stat stat;
  GetStatus(&stat);
  return stat.has_active_op;
}

int AIOPipe::PendingCount() {
  Stat stat;
  GetStatus(&stat);
  return stat.pending_count;
}

int64_t AIOPipe::BytesToWrite() {
  Stat stat;
  GetStatus(&stat);
  return stat.bytes_to_write;
}

// Returns 0 when consistent; 1 when an operation could be issued but is not; 3 when, outside a
// completion, pending bytes differ from the sum over the active and queued operations; 2 when,
// during a completion, pending bytes exceed that sum.
int AIOPipe::Validate() {
  std::lock_guard<std::mutex> lock(mu_);
  if (issuing_ && !finishing_ && active_.type == NOP && !queue_.empty()) return 1;
  int64_t sum = active_.type == NOP ? 0 : active_.GetMemoryUse();
  for (const Op& op : queue_) sum += op.GetMemoryUse();
  if (sum != pending_bytes_ && !finishing_) return 3;
  if (sum < pending_bytes_) return 2;
  return 0;
}
