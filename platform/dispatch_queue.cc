#include "platform/dispatch_queue.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"

// The serial queue's state. Tasks are kept ordered by due time, blocks due at the same time in
// posting order (each goes after those already queued for that time), so the front is the next
// block to run; a block due later than now waits at the front while the thread sleeps until then.
struct NVOSerialQueue::Core {
  struct Task {
    absl::Time due;
    NVODispatchBlock block;
  };

  absl::Mutex mutex;
  std::deque<Task> tasks ABSL_GUARDED_BY(mutex);
  absl::Time last_immediate_due ABSL_GUARDED_BY(mutex) = absl::InfinitePast();
  int suspend_count ABSL_GUARDED_BY(mutex) = 0;
  bool running_block ABSL_GUARDED_BY(mutex) = false;
  bool stopping ABSL_GUARDED_BY(mutex) = false;
  // Bumped by every change the sleeping thread must look at (a new block, a resume, a stop): a
  // new block may be due earlier than the one the thread sleeps for.
  uint64_t generation ABSL_GUARDED_BY(mutex) = 0;
  uint64_t sleeping_on ABSL_GUARDED_BY(mutex) = 0;
  std::thread::id thread_id;  // set before any block runs, never changed

  // Queues `block` to run once `delay` has passed. Blocks without delay are due no earlier than
  // the previous such block, so a step back of the wall clock never reorders them.
  void Enqueue(absl::Duration delay, NVODispatchBlock block) {
    absl::MutexLock lock(&mutex);
    absl::Time due = absl::Now();
    if (delay > absl::ZeroDuration()) {
      due += delay;
    } else {
      due = std::max(due, last_immediate_due);
      last_immediate_due = due;
    }
    Task task{due, std::move(block)};
    auto position = std::upper_bound(
        tasks.begin(), tasks.end(), task,
        [](const Task& a, const Task& b) { return a.due < b.due; });
    tasks.insert(position, std::move(task));
    ++generation;
  }

  // Runs blocks until the queue stops; after a stop, runs what is already due and returns.
  void RunLoop() {
    absl::MutexLock lock(&mutex);
    while (true) {
      const bool can_run = suspend_count == 0 && !tasks.empty() && tasks.front().due <= absl::Now();
      if (can_run) {
        NVODispatchBlock block = std::move(tasks.front().block);
        tasks.pop_front();
        running_block = true;
        mutex.Unlock();
        block();
        block = nullptr;  // releases what the block captured before the queue goes idle
        mutex.Lock();
        running_block = false;
        continue;
      }
      if (stopping) return;
      sleeping_on = generation;
      if (suspend_count == 0 && !tasks.empty()) {
        const absl::Time due = tasks.front().due;
        mutex.AwaitWithDeadline(absl::Condition(this, &Core::ShouldWake), due);
      } else {
        mutex.Await(absl::Condition(this, &Core::ShouldWake));
      }
    }
  }

  // Something changed that the sleeping thread must look at, or a block can run now.
  bool ShouldWake() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    if (stopping || generation != sleeping_on) return true;
    return suspend_count == 0 && !tasks.empty() && tasks.front().due <= absl::Now();
  }

  bool Idle() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex) { return tasks.empty() && !running_block; }
};

std::shared_ptr<NVOSerialQueue> NVOSerialQueue::Create(std::string label) {
  return std::shared_ptr<NVOSerialQueue>(new NVOSerialQueue(std::move(label)));
}

NVOSerialQueue::NVOSerialQueue(std::string label)
    : label_(std::move(label)), core_(std::make_shared<Core>()) {
  std::shared_ptr<Core> core = core_;
  std::thread thread([core] { core->RunLoop(); });
  core_->thread_id = thread.get_id();
  // Blocks only start once thread_id is set: the loop takes the mutex, which Enqueue needs too,
  // and nothing can be queued before the constructor returns.
  thread.detach();
}

NVOSerialQueue::~NVOSerialQueue() {
  absl::MutexLock lock(&core_->mutex);
  core_->stopping = true;
  ++core_->generation;
  // The thread owns a reference to the core and finishes the blocks already due on its own; the
  // last holder may be a block of this very queue, so it is never joined here.
}

void NVOSerialQueue::async(NVODispatchBlock block) {
  core_->Enqueue(absl::ZeroDuration(), std::move(block));
}

void NVOSerialQueue::asyncAfter(absl::Duration delay, NVODispatchBlock block) {
  core_->Enqueue(delay, std::move(block));
}

void NVOSerialQueue::suspend() {
  absl::MutexLock lock(&core_->mutex);
  ++core_->suspend_count;
}

void NVOSerialQueue::resume() {
  absl::MutexLock lock(&core_->mutex);
  CHECK_GT(core_->suspend_count, 0) << "resume without suspend on queue " << label_;
  --core_->suspend_count;
  ++core_->generation;
}

void NVOSerialQueue::waitUntilAllOperationsAreFinished() {
  CHECK(!isCurrent()) << "a block of queue " << label_ << " waits for its own queue";
  absl::MutexLock lock(&core_->mutex);
  core_->mutex.Await(absl::Condition(core_.get(), &Core::Idle));
}

bool NVOSerialQueue::isCurrent() const { return std::this_thread::get_id() == core_->thread_id; }

NVOMainQueue& NVOMainQueue::get() {
  static NVOMainQueue* const queue = new NVOMainQueue;
  return *queue;
}

void NVOMainQueue::async(NVODispatchBlock block) {
  absl::MutexLock lock(&mutex_);
  blocks_.push_back(std::move(block));
}

namespace {

// Holds the delayed blocks of the queues that have no clock of their own (main and global), and
// hands each to its queue when it is due. Never destroyed.
NVOSerialQueue& DelayQueue() {
  static std::shared_ptr<NVOSerialQueue>* const queue =
      new std::shared_ptr<NVOSerialQueue>(NVOSerialQueue::Create("com.vorpex.nuvio.delay"));
  return **queue;
}

// The global queue: a fixed set of worker threads taking blocks in posting order.
class ConcurrentQueue : public NVODispatchQueue {
 public:
  ConcurrentQueue(std::string label, int threads) : label_(std::move(label)) {
    for (int i = 0; i < threads; ++i) std::thread([this] { RunWorker(); }).detach();
  }

  void async(NVODispatchBlock block) override {
    absl::MutexLock lock(&mutex_);
    blocks_.push_back(std::move(block));
  }

  void asyncAfter(absl::Duration delay, NVODispatchBlock block) override {
    DelayQueue().asyncAfter(delay, [this, block = std::move(block)]() mutable {
      async(std::move(block));
    });
  }

  const std::string& label() const override { return label_; }

 private:
  void RunWorker() {
    absl::MutexLock lock(&mutex_);
    auto has_work = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !blocks_.empty(); };
    while (true) {
      mutex_.Await(absl::Condition(&has_work));
      NVODispatchBlock block = std::move(blocks_.front());
      blocks_.pop_front();
      mutex_.Unlock();
      block();
      block = nullptr;
      mutex_.Lock();
    }
  }

  const std::string label_;
  absl::Mutex mutex_;
  std::deque<NVODispatchBlock> blocks_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace

NVODispatchQueue& NVOGlobalUserInitiatedQueue() {
  static ConcurrentQueue* const queue = new ConcurrentQueue(
      "com.vorpex.nuvio.global.user-initiated",
      static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)));
  return *queue;
}

bool NVOIs32BitApp() { return sizeof(void*) == 4; }

void NVOMainQueue::asyncAfter(absl::Duration delay, NVODispatchBlock block) {
  DelayQueue().asyncAfter(delay, [this, block = std::move(block)]() mutable {
    async(std::move(block));
  });
}

void NVOMainQueue::BecomeMainThread() {
  CHECK(!active_) << "the main queue is drained from two threads at once";
  active_ = true;
  main_thread_ = std::this_thread::get_id();
}

size_t NVOMainQueue::drain() {
  absl::MutexLock lock(&mutex_);
  BecomeMainThread();
  size_t count = 0;
  while (!blocks_.empty()) {
    NVODispatchBlock block = std::move(blocks_.front());
    blocks_.pop_front();
    mutex_.Unlock();
    block();
    block = nullptr;
    mutex_.Lock();
    ++count;
  }
  active_ = false;
  return count;
}

void NVOMainQueue::run() {
  absl::MutexLock lock(&mutex_);
  BecomeMainThread();
  auto ready = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    return stop_requested_ || !blocks_.empty();
  };
  while (true) {
    mutex_.Await(absl::Condition(&ready));
    if (stop_requested_) break;
    NVODispatchBlock block = std::move(blocks_.front());
    blocks_.pop_front();
    mutex_.Unlock();
    block();
    block = nullptr;
    mutex_.Lock();
  }
  stop_requested_ = false;
  active_ = false;
}

void NVOMainQueue::stop() {
  absl::MutexLock lock(&mutex_);
  stop_requested_ = true;
}

bool NVOMainQueue::isMainThread() const {
  absl::MutexLock lock(&mutex_);
  return main_thread_ == std::this_thread::get_id();
}

void NVOSafeDispatchOnMain(NVODispatchBlock block) {
  NVOMainQueue& main = NVOMainQueue::get();
  if (main.isMainThread()) {
    block();
  } else {
    main.async(std::move(block));
  }
}
