// `quillmere::device::move_on_copy`: carries a move-only value through code that copies.
//
// `std::function` requires a copyable callable, but a release callback often owns something that
// can only be moved (a detached builder buffer, a unique pointer). Wrapping it in `move_on_copy`
// makes the capture copyable: a copy takes the value over and leaves the source moved-from.
//
//   flatbuffers::DetachedBuffer buffer = builder.Release();
//   std::function<void()> release = [owned = move_on_copy<flatbuffers::DetachedBuffer>(
//                                        std::move(buffer))] {};
//
// Only one copy holds the value at a time, so a callable with such a capture must be copied only
// to hand it on (as `std::function` does when it stores a lambda), never to share it.
#ifndef QUILLMERE_DEVICE_BASE_MOVE_ON_COPY_H_
#define QUILLMERE_DEVICE_BASE_MOVE_ON_COPY_H_

#include <utility>

namespace quillmere {
namespace device {

template <typename T>
class move_on_copy {
 public:
  explicit move_on_copy(T&& value) : value_(std::move(value)) {}
  move_on_copy(const move_on_copy& other) : value_(std::move(other.value_)) {}
  move_on_copy(move_on_copy&& other) noexcept : value_(std::move(other.value_)) {}
  move_on_copy& operator=(const move_on_copy& other) {
    value_ = std::move(other.value_);
    return *this;
  }
  move_on_copy& operator=(move_on_copy&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }

  T& value() const { return value_; }

 private:
  mutable T value_;
};

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_MOVE_ON_COPY_H_
