// `vtl::IntrusiveHeap`: a binary min-heap of pointers whose elements know their own position,
// so that an element can be removed or re-ordered after a key change in logarithmic time without
// a search.
//
//   struct Call { double deadline; int64_t heap_index = -1; };
//   struct Less { bool operator()(const Call* a, const Call* b) const {
//     return a->deadline < b->deadline; } };
//   struct Link {
//     void Set(Call* c, int64_t i) const { c->heap_index = i; }
//     int64_t Get(const Call* c) const { return c->heap_index; }
//   };
//   vtl::IntrusiveHeap<Call, Less, Link> heap;
//   heap.Push(&call);  ...  heap.top();  heap.Remove(&call);
//
// `Compare(a, b)` is true when `a` must come out before `b`; the element with index 0 is one that
// no other element precedes. Among equal keys there is no first-in-first-out promise. `LinkAccess`
// stores each element's index in the element; an element outside the heap has index -1. The heap
// does not own its elements. Misuse (removing or adjusting an element that is not in this heap,
// `top()` of an empty heap) stops the process. Not thread-safe.
#ifndef UTIL_VTL_INTRUSIVE_HEAP_H_
#define UTIL_VTL_INTRUSIVE_HEAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/log/check.h"

namespace vtl {

template <typename T, typename Compare, typename LinkAccess>
class IntrusiveHeap {
 public:
  IntrusiveHeap() = default;
  IntrusiveHeap(const IntrusiveHeap&) = delete;
  IntrusiveHeap& operator=(const IntrusiveHeap&) = delete;

  bool empty() const { return heap_.empty(); }
  size_t size() const { return heap_.size(); }

  // The first element; the heap must not be empty.
  T* top() const {
    CHECK(!empty());
    return heap_[0];
  }

  // Whether `t` is an element of this heap.
  bool Contains(const T* t) const {
    const int64_t index = link_.Get(t);
    return index >= 0 && static_cast<size_t>(index) < heap_.size() && heap_[index] == t;
  }

  void Push(T* t) {
    link_.Set(t, static_cast<int64_t>(heap_.size()));
    heap_.push_back(t);
    FixHeapUp(t);
  }

  // Takes `t` out; its index becomes -1.
  void Remove(T* t) {
    CHECK(Contains(t));
    const int64_t index = link_.Get(t);
    link_.Set(t, -1);
    T* last = heap_.back();
    heap_.pop_back();
    if (last == t) return;
    heap_[index] = last;
    link_.Set(last, index);
    Adjust(last);
  }

  // Restores the order after `t`'s key changed.
  void Adjust(T* t) {
    CHECK(Contains(t));
    const int64_t index = link_.Get(t);
    if (index > 0 && compare_(t, heap_[(index - 1) / 2])) {
      FixHeapUp(t);
    } else {
      FixHeapDown(t);
    }
  }

 private:
  // Moves `t` up past every ancestor that does not strictly precede it.
  void FixHeapUp(T* t) {
    int64_t index = link_.Get(t);
    while (index > 0) {
      const int64_t parent = (index - 1) / 2;
      if (compare_(heap_[parent], t)) break;
      Place(heap_[parent], index);
      index = parent;
    }
    Place(t, index);
  }

  // Moves `t` down while a child does not come strictly after it.
  void FixHeapDown(T* t) {
    int64_t index = link_.Get(t);
    const int64_t size = static_cast<int64_t>(heap_.size());
    for (;;) {
      int64_t child = 2 * index + 1;
      if (child >= size) break;
      if (child + 1 < size && compare_(heap_[child + 1], heap_[child])) ++child;
      if (compare_(t, heap_[child])) break;
      Place(heap_[child], index);
      index = child;
    }
    Place(t, index);
  }

  void Place(T* t, int64_t index) {
    heap_[index] = t;
    link_.Set(t, index);
  }

  std::vector<T*> heap_;
  Compare compare_;
  LinkAccess link_;
};

}  // namespace vtl

#endif  // UTIL_VTL_INTRUSIVE_HEAP_H_
