// Dispatch queues of the class interface: labelled serial queues, the main queue and the global
// user-initiated queue.
//
//   auto queue = NVOSerialQueue::Create("com.vorpex.nuvio.nl.translate.modelloader");
//   queue->async([] { LoadModel(); });
//   queue->asyncAfter(absl::Seconds(2), [] { Retry(); });
//   queue->waitUntilAllOperationsAreFinished();
//
// A serial queue runs its blocks one at a time, in the order they became due, on a thread of its
// own. The main queue runs its blocks only on the thread the app chooses: the thread that drains
// it (`NVOMainQueue::drain`) or runs it (`run`) is the main thread. The global queue runs blocks
// concurrently on a few worker threads.
//
// Thread-safety: every operation may be called from any thread. A block must not wait on its own
// queue (`waitUntilAllOperationsAreFinished` from inside the queue is a fatal programming error).
#ifndef PLATFORM_DISPATCH_QUEUE_H_
#define PLATFORM_DISPATCH_QUEUE_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"

using NVODispatchBlock = std::function<void()>;

// What every queue offers: run a block soon, or after a delay.
class NVODispatchQueue {
 public:
  virtual ~NVODispatchQueue() = default;
  virtual void async(NVODispatchBlock block) = 0;
  // Runs `block` once `delay` has passed (at once for a zero or negative delay).
  virtual void asyncAfter(absl::Duration delay, NVODispatchBlock block) = 0;
  virtual const std::string& label() const = 0;
};

// A serial queue. Create it with `Create`; the queue lives while anyone holds it or a block of it
// is queued. When the last holder lets go, the blocks already due still run; delayed blocks not yet
// due are dropped.
class NVOSerialQueue : public NVODispatchQueue {
 public:
  static std::shared_ptr<NVOSerialQueue> Create(std::string label);
  ~NVOSerialQueue() override;

  void async(NVODispatchBlock block) override;
  void asyncAfter(absl::Duration delay, NVODispatchBlock block) override;
  const std::string& label() const override { return label_; }

  // Suspension is counted: blocks wait until every `suspend` has been matched by `resume`. A block
  // that is running when the queue is suspended finishes.
  void suspend();
  void resume();

  // Blocks until nothing is queued (delayed blocks included) and no block is running. Must not be
  // called on this queue's own thread.
  void waitUntilAllOperationsAreFinished();

  // Whether the calling thread is this queue's thread.
  bool isCurrent() const;

 private:
  struct Core;  // the queue's state, shared with its thread so that either may outlive the other

  explicit NVOSerialQueue(std::string label);

  const std::string label_;
  std::shared_ptr<Core> core_;
};

// The main queue: blocks posted to it run on the main thread when the app drains or runs it.
class NVOMainQueue : public NVODispatchQueue {
 public:
  // The process's main queue (never destroyed).
  static NVOMainQueue& get();

  void async(NVODispatchBlock block) override;
  void asyncAfter(absl::Duration delay, NVODispatchBlock block) override;
  const std::string& label() const override { return label_; }

  // Makes the calling thread the main thread and runs every block queued so far, and those they
  // queue, until none is left. Returns the number of blocks run. Draining from two threads at once
  // is a fatal programming error.
  size_t drain();

  // Makes the calling thread the main thread and runs blocks as they arrive until `stop` is called.
  void run();
  void stop();

  // Whether the calling thread is the main thread (the thread that last drained or ran the queue).
  bool isMainThread() const;

 private:
  NVOMainQueue() = default;
  void BecomeMainThread() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::string label_ = "com.vorpex.nuvio.main";
  mutable absl::Mutex mutex_;
  std::deque<NVODispatchBlock> blocks_ ABSL_GUARDED_BY(mutex_);
  std::thread::id main_thread_ ABSL_GUARDED_BY(mutex_);
  bool active_ ABSL_GUARDED_BY(mutex_) = false;
  bool stop_requested_ ABSL_GUARDED_BY(mutex_) = false;
};

// Runs `block` at once when called on the main thread, otherwise queues it on the main queue.
void NVOSafeDispatchOnMain(NVODispatchBlock block);

// The global concurrent queue of user-initiated work (never destroyed).
NVODispatchQueue& NVOGlobalUserInitiatedQueue();

// Whether the process is a 32-bit one.
bool NVOIs32BitApp();

#endif  // PLATFORM_DISPATCH_QUEUE_H_
