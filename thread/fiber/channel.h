// Channels: values of one type travel from writers to readers through a buffer of fixed capacity
// (0: every write waits for a reader). Reads and writes are select cases (select.h), so a thread
// can wait on several channels, events and a deadline at once; the blocking `Write` and `Read`
// are one-case selects.
//
//   thread::Channel<int> channel(/*capacity=*/2);
//   channel.writer()->Write(7);
//   channel.Close();
//   int value;
//   while (channel.reader()->Read(&value)) Use(value);   // 7, then false: closed and empty
//
// A channel is closed once: readers then drain the buffer and afterwards complete at once with
// false. Values are delivered in the order they were buffered; waiting readers and writers are
// served in the order they started waiting.
//
// Errors (the process stops): writing to a closed channel, closing twice, closing while a writer
// is blocked, a capacity equal to the largest size_t.
//
// Thread-safety: any number of threads may read and write at once. The channel must outlive
// every select that uses its cases.
#ifndef THREAD_FIBER_CHANNEL_H_
#define THREAD_FIBER_CHANNEL_H_

#include <cstddef>
#include <utility>

#include "base/context.h"
#include "thread/fiber/channel_internal.h"
#include "thread/fiber/fiber_cancellation.h"
#include "thread/fiber/select.h"
#include "util/time/clock.h"

namespace thread {

// The reading side of a channel.
template <typename T>
class Reader {
 public:
  explicit Reader(internal::ChannelState<T>* state) : state_(state) {}

  // Waits for a value: true with it in `*out`, false once the channel is closed and empty.
  bool Read(T* out) { return state_->Get(out); }
  // A select case that, when chosen, has stored a value in `*out` and set `*received` (false:
  // closed and empty). Both must outlive the select.
  Case ReadCase(T* out, bool* received) { return state_->ReadCase(out, received); }

 private:
  internal::ChannelState<T>* state_;
};

// The writing side of a channel.
template <typename T>
class Writer {
 public:
  explicit Writer(internal::ChannelState<T>* state) : state_(state) {}

  // Return once the value was buffered or handed to a reader.
  void Write(const T& value) { state_->Write(value); }
  void Write(T&& value) { state_->Write(std::move(value)); }
  // Moves `value` into the channel unless the current fiber is cancelled first or the deadline
  // of the thread's current context passes first on `clock` (null: real time). True when the
  // value was taken; false at once in a cancelled fiber.
  bool WriteUnlessCancelledOrExpired(T&& value, util::Clock* clock) {
    if (Cancelled()) return false;
    const absl::Time deadline = base::CurrentContext()->deadline();
    return SelectUntil(clock, deadline, {OnCancel(), MoveWriteCase(&value)}) == 1;
  }
  // Select cases that, when chosen, have copied or moved `*value` into the channel. `value` must
  // outlive the select.
  Case WriteCase(const T* value) {
    return state_->WriteCase(const_cast<T*>(value),
                             &internal::ChannelState<T>::ObjectOps::CopyTransfer);
  }
  Case MoveWriteCase(T* value) {
    return state_->WriteCase(value, &internal::ChannelState<T>::ObjectOps::MoveTransfer);
  }

 private:
  internal::ChannelState<T>* state_;
};

// Owns the state of one channel and hands out its two sides.
template <typename T>
class Channel {
 public:
  explicit Channel(size_t capacity) : state_(capacity), reader_(&state_), writer_(&state_) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  Reader<T>* reader() { return &reader_; }
  Writer<T>* writer() { return &writer_; }
  // See the file comment: closing twice or with a blocked writer stops the process.
  void Close() { state_.Close(); }

 private:
  internal::ChannelState<T> state_;
  Reader<T> reader_;
  Writer<T> writer_;
};

}  // namespace thread

#endif  // THREAD_FIBER_CHANNEL_H_
