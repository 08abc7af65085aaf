// TopNVector: a bounded container that keeps the best `limit` of the elements pushed into it.
//
//   TopNVector<Status, CompareStatus> kept(1000);  // CompareStatus(a, b): a is better than b
//   kept.push(status);
//   for (size_t i = 0; i < kept.size(); ++i) Use(kept[i]);
//
// Until `limit` elements are held, pushes append in arrival order. The push that would exceed the
// limit turns the elements into a binary heap under `Compare` with the worst element on top
// (std::make_heap), and moves the worst into a scratch slot behind the kept elements
// (std::pop_heap). From then on a newcomer that is not strictly better than the worst kept
// element is dropped; a better one goes into the scratch slot, is sifted in (std::push_heap) and
// the new worst moves to the scratch slot (std::pop_heap). The storage order after these steps is
// what std::make_heap, push_heap and pop_heap leave, which callers that read by index rely on.
//
// Limits come from model settings, so a huge one must not cost memory up front: construction
// reserves at most kMaxReserved + 1 slots and later pushes grow the storage, which moves the
// elements. Hold pointers to the elements only while nothing is pushed (the Viterbi decoder points
// only into closed node tables).
//
// The third template argument is carried along by the lattice types and changes nothing here.
// Not thread-safe.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_TOP_N_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_TOP_N_VECTOR_H_

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace i18n_input {
namespace engine {

template <typename T, typename Compare, bool kUnused = false>
class TopNVector {
 public:
  static constexpr size_t kMaxReserved = 64;

  // A limit of SIZE_MAX keeps SIZE_MAX - 1 (the scratch slot needs the last count).
  explicit TopNVector(size_t limit)
      : limit_(std::min(limit, std::numeric_limits<size_t>::max() - 1)) {
    elements_.reserve(std::min(limit_, kMaxReserved) + 1);
  }

  void push(const T& value) {
    if (limit_ == 0) return;
    if (elements_.size() == limit_ + 1 && !is_heap_) {
      std::make_heap(elements_.begin(), elements_.begin() + limit_, compare_);
      is_heap_ = true;
    }
    if (elements_.size() < limit_ + 1) {
      elements_.push_back(value);
      is_heap_ = false;
      if (elements_.size() == limit_ + 1) {
        std::make_heap(elements_.begin(), elements_.end(), compare_);
        std::pop_heap(elements_.begin(), elements_.end(), compare_);
        is_heap_ = true;
      }
      return;
    }
    // Full: the top of the heap (slot 0) is the worst kept element.
    if (!compare_(value, elements_.front())) return;
    elements_.back() = value;
    std::push_heap(elements_.begin(), elements_.end(), compare_);
    std::pop_heap(elements_.begin(), elements_.end(), compare_);
  }

  // The worst kept element; the vector must not be empty.
  const T& back() {
    MakeKeptHeap();
    return elements_.front();
  }

  // Removes the worst kept element (and the scratch slot); nothing when empty.
  void pop() {
    if (elements_.size() == limit_ + 1) elements_.pop_back();
    if (elements_.empty()) return;
    MakeKeptHeap();
    std::pop_heap(elements_.begin(), elements_.end(), compare_);
    elements_.pop_back();
  }

  // Sorts the kept elements with `cmp` (unstable).
  template <typename Cmp>
  void sort(Cmp cmp) {
    std::sort(elements_.begin(), elements_.begin() + size(), cmp);
    is_heap_ = false;
  }

  // Re-establishes the heap order of the kept elements after the caller changed one of them in
  // place through operator[] (raised an edge's score, say). Without it the next push could drop
  // an element that is no longer the worst.
  void restore_heap() {
    if (is_heap_) std::make_heap(elements_.begin(), elements_.begin() + size(), compare_);
  }

  // Moves the `n` best kept elements to the front, in no particular order, the others behind
  // them. Nothing when `n` is 0 or not below the kept count.
  void extract_top(size_t n) {
    if (n == 0 || n >= size()) return;
    std::nth_element(elements_.begin(), elements_.begin() + n, elements_.begin() + size(),
                     compare_);
    is_heap_ = false;
  }

  void shrink_elements() { elements_.shrink_to_fit(); }
  void clear() {
    elements_.clear();
    is_heap_ = false;
  }

  // The number of kept elements.
  size_t size() const { return std::min(limit_, elements_.size()); }
  bool empty() const { return size() == 0; }
  size_t limit() const { return limit_; }
  size_t capacity() const { return elements_.capacity(); }
  const T& operator[](size_t i) const { return elements_[i]; }
  T& operator[](size_t i) { return elements_[i]; }

 private:
  void MakeKeptHeap() {
    if (is_heap_) return;
    std::make_heap(elements_.begin(), elements_.begin() + size(), compare_);
    is_heap_ = true;
  }

  std::vector<T> elements_;
  bool is_heap_ = false;
  size_t limit_;
  Compare compare_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_TOP_N_VECTOR_H_
