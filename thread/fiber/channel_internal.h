// The shared state behind a channel (channel.h): the waiting read and write cases, the value ring
// and the matching of readers with writers. Used only through `thread::Channel`.
//
// A case is completed ("released") only while its selector's mutex is held and the selector is
// still undecided. A read case is (read side, destination `T*`, `bool*` received flag); a write
// case is (write side, source `T*`, transfer function).
//
// Lock order: the channel mutex, then selector mutexes; two selectors are taken in address order.
// The channel never blocks: all waiting is done by the select's condition variable.
#ifndef THREAD_FIBER_CHANNEL_INTERNAL_H_
#define THREAD_FIBER_CHANNEL_INTERNAL_H_

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "thread/fiber/select.h"

namespace thread {
namespace internal {

// Completes `state` (which must still be undecided), unlinking it from `*list` when it is linked
// there, and wakes its select.
void Notify(CaseState** list, CaseState* state);

// Locks the selectors of `a` and `b` (in address order) when both are undecided and belong to
// different selects; otherwise leaves nothing locked and returns false. A select never matches
// its own read with its own write.
bool StartTransfer(CaseState* a, CaseState* b);

// The waiting lists of one channel. Every call requires the channel mutex.
class ChannelWaiterState {
 public:
  // The first waiting reader that can be matched with `writer`; both selectors stay locked.
  bool GetMatchingReader(CaseState* writer, CaseState** out);
  // The first waiting writer that can be matched with `reader`; both selectors stay locked.
  bool GetMatchingWriter(CaseState* reader, CaseState** out);
  // The first waiting writer whose select is undecided; its selector stays locked.
  bool GetWaitingWriter(CaseState** out);
  // Release a locked case and unlock its selector.
  void UnlockAndReleaseReader(CaseState* reader);
  void UnlockAndReleaseWriter(CaseState* writer);
  // Completes every waiting reader that is still undecided with its received flag false.
  void CloseAndReleaseReaders();

 protected:
  CaseState* waiting_readers_ = nullptr;
  CaseState* waiting_writers_ = nullptr;
};

// How a transfer function places a value: into raw ring storage, or over a reader's value.
enum TransferMode : int { kConstructInStorage = 0, kAssignToExisting = 1 };

// The channel state for values of type T.
template <typename T>
class ChannelState : public ChannelWaiterState {
 public:
  using TransferFunction = void (*)(T* source, T* destination, TransferMode mode);

  // The transfer functions a write case carries.
  struct ObjectOps {
    static void CopyTransfer(T* source, T* destination, TransferMode mode) {
      if (mode == kConstructInStorage) {
        new (destination) T(*source);
      } else {
        *destination = *source;
      }
    }
    static void MoveTransfer(T* source, T* destination, TransferMode mode) {
      if (mode == kConstructInStorage) {
        new (destination) T(std::move(*source));
      } else {
        *destination = std::move(*source);
      }
    }
  };

  // A channel that buffers `capacity` values (0: every write waits for a reader). The largest
  // size_t, and a buffer that cannot be allocated, stop the process.
  explicit ChannelState(size_t capacity);
  ChannelState(const ChannelState&) = delete;
  ChannelState& operator=(const ChannelState&) = delete;
  // Destroys the values still buffered.
  ~ChannelState();

  // Closes the channel: waiting readers complete with their flag false, later reads drain the
  // buffer and then report false at once. Closing twice, or with blocked writers, stops the
  // process.
  void Close();

  // Waits for a value: true with it in `out`, false once the channel is closed and empty.
  bool Get(T* out) {
    bool received = false;
    Select({ReadCase(out, &received)});
    return received;
  }

  // Waits until `value` was buffered or handed to a reader. Writing to a closed channel stops the
  // process.
  void Write(const T& value) {
    Select({WriteCase(const_cast<T*>(&value), &ObjectOps::CopyTransfer)});
  }
  void Write(T&& value) { Select({WriteCase(&value, &ObjectOps::MoveTransfer)}); }

  // Select cases. A read case stores the value in `*out` and sets `*received` (false when the
  // channel was closed and empty); both must outlive the select.
  Case ReadCase(T* out, bool* received) { return Case{&reader_side_, out, received}; }
  Case WriteCase(T* source, TransferFunction transfer) {
    return Case{&writer_side_, source, reinterpret_cast<void*>(transfer)};
  }

 private:
  class Rd : public Selectable {
   public:
    explicit Rd(ChannelState* channel) : channel_(channel) {}
    bool Handle(CaseState* state, bool enqueue) override;
    void Unregister(CaseState* state) override;

   private:
    ChannelState* const channel_;
  };
  class Wr : public Selectable {
   public:
    explicit Wr(ChannelState* channel) : channel_(channel) {}
    bool Handle(CaseState* state, bool enqueue) override;
    void Unregister(CaseState* state) override;

   private:
    ChannelState* const channel_;
  };

  static T* Destination(CaseState* read) { return static_cast<T*>(read->c->first); }
  static bool* ReceivedFlag(CaseState* read) { return static_cast<bool*>(read->c->second); }
  static T* Source(CaseState* write) { return static_cast<T*>(write->c->first); }
  static TransferFunction Transfer(CaseState* write) {
    return reinterpret_cast<TransferFunction>(write->c->second);
  }
  static T* Allocate(size_t capacity);

  T* Tail() { return &storage_[(head_ + size_) % capacity_]; }
  // Moves the head value into `read`'s destination and frees its slot.
  void PopHeadInto(CaseState* read);

  const size_t capacity_;
  absl::Mutex mu_;
  T* const storage_;
  size_t head_ = 0;
  size_t size_ = 0;
  bool closed_ = false;
  Rd reader_side_{this};
  Wr writer_side_{this};
};

template <typename T>
T* ChannelState<T>::Allocate(size_t capacity) {
  if (capacity == std::numeric_limits<size_t>::max()) {
    LOG(FATAL) << "Check failed: capacity_ < std::numeric_limits<size_t>::max()";
  }
  // A ring too large to count in bytes is an allocation failure, not a short buffer.
  T* storage = nullptr;
  if (capacity < std::numeric_limits<size_t>::max() / sizeof(T)) {
    storage = static_cast<T*>(
        ::operator new((capacity + 1) * sizeof(T), std::align_val_t{alignof(T)}, std::nothrow));
  }
  if (storage == nullptr) {
    LOG(FATAL) << "'static_cast<T*>( ::operator new((capacity_ + 1) * sizeof(T), "
         "std::align_val_t{alignof(T)}, std::nothrow))' Must be non NULL";
  }
  return storage;
}

template <typename T>
ChannelState<T>::ChannelState(size_t capacity)
    : capacity_(capacity), storage_(Allocate(capacity)) {}

template <typename T>
ChannelState<T>::~ChannelState() {
  absl::MutexLock hold(&mu_);
  if (!std::is_trivially_destructible<T>::value) {
    for (size_t i = 0; i < size_; ++i) storage_[(head_ + i) % capacity_].~T();
  }
  ::operator delete(storage_, std::align_val_t{alignof(T)});
}

template <typename T>
void ChannelState<T>::Close() {
  absl::MutexLock hold(&mu_);
  CHECK(!closed_) << "Calling Close() on closed channel";
  CHECK(waiting_writers_ == nullptr) << "Calling Close() on channel with blocked writers";
  closed_ = true;
  CloseAndReleaseReaders();
}

template <typename T>
void ChannelState<T>::PopHeadInto(CaseState* read) {
  T* slot = &storage_[head_];
  *Destination(read) = std::move(*slot);
  slot->~T();
  *ReceivedFlag(read) = true;
  if (++head_ == capacity_) head_ = 0;
  --size_;
}

template <typename T>
bool ChannelState<T>::Rd::Handle(CaseState* state, bool enqueue) {
  ChannelState* ch = channel_;
  absl::MutexLock hold(&ch->mu_);
  if (ch->size_ > 0) {
    state->sel->mu.Lock();
    if (state->sel->picked != -1) {
      state->sel->mu.Unlock();
      return true;
    }
    ch->PopHeadInto(state);
    ch->UnlockAndReleaseReader(state);
    CaseState* writer;
    if (ch->GetWaitingWriter(&writer)) {
      Transfer(writer)(Source(writer), ch->Tail(), kConstructInStorage);
      ++ch->size_;
      ch->UnlockAndReleaseWriter(writer);
    }
    return true;
  }
  CaseState* writer;
  if (ch->GetMatchingWriter(state, &writer)) {
    Transfer(writer)(Source(writer), Destination(state), kAssignToExisting);
    *ReceivedFlag(state) = true;
    ch->UnlockAndReleaseReader(state);
    ch->UnlockAndReleaseWriter(writer);
  }
  state->sel->mu.Lock();
  if (state->sel->picked != -1) {
    state->sel->mu.Unlock();
    return true;
  }
  if (ch->closed_) {
    *ReceivedFlag(state) = false;
    ch->UnlockAndReleaseReader(state);
    return true;
  }
  if (enqueue) LinkAtEnd(&ch->waiting_readers_, state);
  state->sel->mu.Unlock();
  return false;
}

template <typename T>
void ChannelState<T>::Rd::Unregister(CaseState* state) {
  absl::MutexLock hold(&channel_->mu_);
  if (state->linked()) Unlink(&channel_->waiting_readers_, state);
}

template <typename T>
bool ChannelState<T>::Wr::Handle(CaseState* state, bool enqueue) {
  ChannelState* ch = channel_;
  absl::MutexLock hold(&ch->mu_);
  CHECK(!ch->closed_) << "Calling Write() on closed channel";
  CaseState* reader;
  if (ch->GetMatchingReader(state, &reader)) {
    Transfer(state)(Source(state), Destination(reader), kAssignToExisting);
    *ReceivedFlag(reader) = true;
    ch->UnlockAndReleaseReader(reader);
    ch->UnlockAndReleaseWriter(state);
    return true;
  }
  state->sel->mu.Lock();
  if (state->sel->picked != -1) {
    state->sel->mu.Unlock();
    return true;
  }
  if (ch->size_ < ch->capacity_) {
    Transfer(state)(Source(state), ch->Tail(), kConstructInStorage);
    ++ch->size_;
    ch->UnlockAndReleaseWriter(state);
    return true;
  }
  if (enqueue) LinkAtEnd(&ch->waiting_writers_, state);
  state->sel->mu.Unlock();
  return false;
}

template <typename T>
void ChannelState<T>::Wr::Unregister(CaseState* state) {
  absl::MutexLock hold(&channel_->mu_);
  if (state->linked()) Unlink(&channel_->waiting_writers_, state);
}

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_CHANNEL_INTERNAL_H_
