// `thread::ProducerConsumerQueue<T>`: a FIFO between producer threads and consumer threads with
// an optional capacity, behind the interface `ThreadWorkerQueue<T>` that pool workers read.
//
//   thread::ProducerConsumerQueue<Closure*> queue(100);
//   queue.Put(closure);              // waits while 100 entries are queued
//   Closure* next = queue.Get();     // waits while the queue is empty
//
// Entries leave in the order they arrived. Waiting consumers are woken most recently idle first,
// which keeps work on the threads that ran last; a consumer that takes an entry while more remain
// wakes the next one, so a burst of puts wakes as many consumers as there are entries.
// `kUnbounded` capacity never blocks producers.
//
// Thread-safety: every operation may be called from any thread; one mutex guards the queue.
// Errors: a capacity below 1 stops the process ("n > 0").
#ifndef THREAD_PRODUCER_CONSUMER_QUEUE_H_
#define THREAD_PRODUCER_CONSUMER_QUEUE_H_

#include <cstdint>
#include <deque>
#include <limits>

#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"

template <typename T>
class ThreadWorkerQueue {
 public:
  virtual ~ThreadWorkerQueue() = default;
  // Appends, waiting while the queue is full.
  virtual void Put(T entry) = 0;
  // Appends regardless of the capacity.
  virtual void ForcePut(T entry) = 0;
  // Appends unless the queue is full.
  virtual bool TryPut(T entry) = 0;
  // Appends only when a waiting consumer will take the entry at once.
  virtual bool PutIfReadyToRun(T entry) = 0;
  // Takes the oldest entry, waiting while there is none.
  virtual T Get() = 0;
  virtual int count() const = 0;
  virtual int capacity() const = 0;
};

namespace thread {

template <typename T>
class ProducerConsumerQueue : public ThreadWorkerQueue<T> {
 public:
  static constexpr int kUnbounded = std::numeric_limits<int32_t>::max();

  explicit ProducerConsumerQueue(int n) : capacity_(n) {
    CHECK(n > 0);
    waiters_.next = waiters_.previous = &waiters_;
  }
  ProducerConsumerQueue(const ProducerConsumerQueue&) = delete;
  ProducerConsumerQueue& operator=(const ProducerConsumerQueue&) = delete;

  void Put(T entry) override {
    absl::MutexLock lock(&mu_);
    if (capacity_ != kUnbounded) {
      while (count_ >= capacity_) not_full_.Wait(&mu_);
    }
    AppendLocked(entry);
  }

  void ForcePut(T entry) override {
    absl::MutexLock lock(&mu_);
    AppendLocked(entry);
  }

  bool TryPut(T entry) override {
    absl::MutexLock lock(&mu_);
    if (count_ >= capacity_) return false;
    AppendLocked(entry);
    return true;
  }

  bool PutIfReadyToRun(T entry) override {
    absl::MutexLock lock(&mu_);
    if (count_ >= num_waiting_ || count_ >= capacity_) return false;
    AppendLocked(entry);
    return true;
  }

  T Get() override {
    absl::MutexLock lock(&mu_);
    if (count_ == 0) {
      Waiter waiter;
      waiter.next = waiters_.next;
      waiter.previous = &waiters_;
      waiters_.next->previous = &waiter;
      waiters_.next = &waiter;
      ++num_waiting_;
      while (count_ == 0) waiter.wake.Wait(&mu_);
      waiter.previous->next = waiter.next;
      waiter.next->previous = waiter.previous;
      --num_waiting_;
    }
    T entry = fifo_.front();
    fifo_.pop_front();
    --count_;
    if (capacity_ != kUnbounded) not_full_.Signal();
    if (count_ >= 1) waiters_.next->wake.Signal();
    return entry;
  }

  int count() const override {
    absl::MutexLock lock(&mu_);
    return count_;
  }
  int capacity() const override {
    absl::MutexLock lock(&mu_);
    return capacity_;
  }

 private:
  // A waiting consumer; the list's sentinel has a condition variable nobody waits on.
  struct Waiter {
    absl::CondVar wake;
    Waiter* next = nullptr;
    Waiter* previous = nullptr;
  };

  void AppendLocked(T entry) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    fifo_.push_back(entry);
    ++count_;
    waiters_.next->wake.Signal();
  }

  mutable absl::Mutex mu_;
  const int capacity_;
  int num_waiting_ ABSL_GUARDED_BY(mu_) = 0;
  Waiter waiters_;
  absl::CondVar not_full_;
  std::deque<T> fifo_ ABSL_GUARDED_BY(mu_);
  int count_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace thread

#endif  // THREAD_PRODUCER_CONSUMER_QUEUE_H_
