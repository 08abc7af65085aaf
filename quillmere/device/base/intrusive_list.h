// `IntrusiveList`: a doubly linked list whose links live inside the elements.
//
// An element embeds an `IntrusiveListLink` at a fixed byte offset that is a template argument of
// the list, so one element type can sit in several lists at once through several links, and
// moving, erasing and splicing never allocate. Links point at links; the element is found from
// its link by subtracting the offset. For a type whose first base is `IntrusiveListLink` (and
// which has no virtual functions) the offset is 0; otherwise use `offsetof` of a link member.
//
// Two flavours:
//   IntrusiveList<Command, kBlockLinkOffset> commands;     // plain: owns nothing
//   IntrusiveList<std::unique_ptr<ResourceSet>> sets;      // owning: erase and destruction delete
//
//   sets.push_back(std::make_unique<ResourceSet>());
//   for (ResourceSet* set : sets) { ... }
//
// Hooks (`OnAdd`, `OnRemove`, `OnDeallocate`) let a subclass watch or own its elements: adding
// calls `OnAdd`; `erase`, `pop_front` and the destructor hand the element to `OnDeallocate`.
// An element may be in a given list (through a given link) only once. Not thread-safe.
#ifndef QUILLMERE_DEVICE_BASE_INTRUSIVE_LIST_H_
#define QUILLMERE_DEVICE_BASE_INTRUSIVE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

namespace quillmere {
namespace device {

// The two pointers an element carries for one list; both null while the element is in no list.
struct IntrusiveListLink {
  IntrusiveListLink* prev = nullptr;
  IntrusiveListLink* next = nullptr;
};

namespace intrusive_list_internal {

template <typename T, size_t kOffset>
T* ElementOf(IntrusiveListLink* link) {
  return link == nullptr
             ? nullptr
             : reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(link) - kOffset);
}

template <typename T, size_t kOffset>
IntrusiveListLink* LinkOf(T* element) {
  return element == nullptr
             ? nullptr
             : reinterpret_cast<IntrusiveListLink*>(reinterpret_cast<uintptr_t>(element) +
                                                    kOffset);
}

}  // namespace intrusive_list_internal

// A bidirectional iterator over the elements (as `T*`). Erasing the element an iterator is at
// invalidates that iterator only.
template <typename T, size_t kOffset>
class IntrusiveListIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using pointer = T**;
  using reference = T*;

  IntrusiveListIterator(IntrusiveListLink* link, IntrusiveListLink* last)
      : link_(link), last_(last) {}

  T* operator*() const { return intrusive_list_internal::ElementOf<T, kOffset>(link_); }
  IntrusiveListIterator& operator++() {
    link_ = link_->next;
    return *this;
  }
  IntrusiveListIterator operator++(int) {
    IntrusiveListIterator old = *this;
    ++*this;
    return old;
  }
  // Decrementing the end iterator gives the last element.
  IntrusiveListIterator& operator--() {
    link_ = link_ == nullptr ? last_ : link_->prev;
    return *this;
  }
  IntrusiveListIterator operator--(int) {
    IntrusiveListIterator old = *this;
    --*this;
    return old;
  }
  bool operator==(const IntrusiveListIterator& other) const { return link_ == other.link_; }
  bool operator!=(const IntrusiveListIterator& other) const { return link_ != other.link_; }

 private:
  IntrusiveListLink* link_;
  IntrusiveListLink* last_;
};

// The list proper, over elements of type `T` linked at byte offset `kOffset`. Its hooks do
// nothing; subclasses override them.
template <typename T, size_t kOffset>
class IntrusiveListBase {
 public:
  using iterator = IntrusiveListIterator<T, kOffset>;

  IntrusiveListBase() = default;
  IntrusiveListBase(const IntrusiveListBase&) = delete;
  IntrusiveListBase& operator=(const IntrusiveListBase&) = delete;
  // Subclasses whose `OnDeallocate` does work call `clear()` in their own destructor, since hooks
  // no longer reach them here.
  virtual ~IntrusiveListBase() { clear(); }

  bool empty() const { return head_ == nullptr; }
  uint64_t size() const { return count_; }
  T* front() const { return ElementOf(head_); }
  T* back() const { return ElementOf(tail_); }
  iterator begin() const { return iterator(head_, tail_); }
  iterator end() const { return iterator(nullptr, tail_); }

  // The element after / before `element` in this list, or null.
  T* next(T* element) const { return ElementOf(LinkOf(element)->next); }
  T* previous(T* element) const { return ElementOf(LinkOf(element)->prev); }

  // Whether `element` is in this list (a walk of the list).
  bool contains(T* element) const {
    for (IntrusiveListLink* link = head_; link != nullptr; link = link->next) {
      if (link == LinkOf(element)) return true;
    }
    return false;
  }

  void push_front(T* element) { insert(front(), element); }
  void push_back(T* element) { insert(nullptr, element); }

  // Links `element` before `position`; a null position appends.
  void insert(T* position, T* element) {
    IntrusiveListLink* link = LinkOf(element);
    IntrusiveListLink* next = LinkOf(position);
    IntrusiveListLink* prev = next == nullptr ? tail_ : next->prev;
    link->prev = prev;
    link->next = next;
    if (prev == nullptr) {
      head_ = link;
    } else {
      prev->next = link;
    }
    if (next == nullptr) {
      tail_ = link;
    } else {
      next->prev = link;
    }
    ++count_;
    OnAdd(element);
  }

  // Unlinks `element` and hands it to `OnDeallocate`; returns the element that followed it, or
  // null (also for a null element).
  T* erase(T* element) {
    if (element == nullptr) return nullptr;
    T* following = ElementOf(LinkOf(element)->next);
    Unlink(element);
    OnDeallocate(element);
    return following;
  }
  void pop_front() { erase(front()); }

  // Unlinks `element` without handing it to `OnDeallocate` (the caller takes it over).
  void remove(T* element) {
    if (element == nullptr) return;
    Unlink(element);
    OnRemove(element);
  }

  // Moves every element of `other` to the end of this list; `other` ends empty. No hooks run.
  void splice_end(IntrusiveListBase* other) {
    if (other->head_ == nullptr) return;
    if (tail_ == nullptr) {
      head_ = other->head_;
    } else {
      tail_->next = other->head_;
      other->head_->prev = tail_;
    }
    tail_ = other->tail_;
    count_ += other->count_;
    other->head_ = other->tail_ = nullptr;
    other->count_ = 0;
  }

  // Empties the list from the front, handing every element to `OnDeallocate`.
  void clear() {
    while (head_ != nullptr) {
      IntrusiveListLink* link = head_;
      head_ = link->next;
      link->prev = link->next = nullptr;
      --count_;
      OnDeallocate(ElementOf(link));
    }
    tail_ = nullptr;
  }

 protected:
  virtual void OnAdd(T* /*element*/) {}
  virtual void OnRemove(T* /*element*/) {}
  virtual void OnDeallocate(T* /*element*/) {}

 private:
  static T* ElementOf(IntrusiveListLink* link) {
    return intrusive_list_internal::ElementOf<T, kOffset>(link);
  }
  static IntrusiveListLink* LinkOf(T* element) {
    return intrusive_list_internal::LinkOf<T, kOffset>(element);
  }

  void Unlink(T* element) {
    IntrusiveListLink* link = LinkOf(element);
    if (link->prev == nullptr) {
      head_ = link->next;
    } else {
      link->prev->next = link->next;
    }
    if (link->next == nullptr) {
      tail_ = link->prev;
    } else {
      link->next->prev = link->prev;
    }
    link->prev = link->next = nullptr;
    --count_;
  }

  IntrusiveListLink* head_ = nullptr;
  IntrusiveListLink* tail_ = nullptr;
  uint64_t count_ = 0;
};

// A list that owns its elements: `erase`, `pop_front`, `clear` and destruction delete them.
template <typename T, size_t kOffset>
class IntrusiveListUniquePtrBase : public IntrusiveListBase<T, kOffset> {
 public:
  ~IntrusiveListUniquePtrBase() override { this->clear(); }

  void push_front(std::unique_ptr<T> element) {
    IntrusiveListBase<T, kOffset>::push_front(element.release());
  }
  void push_back(std::unique_ptr<T> element) {
    IntrusiveListBase<T, kOffset>::push_back(element.release());
  }
  void insert(T* position, std::unique_ptr<T> element) {
    IntrusiveListBase<T, kOffset>::insert(position, element.release());
  }
  // Unlinks `element` and gives it back to the caller.
  std::unique_ptr<T> take(T* element) {
    this->remove(element);
    return std::unique_ptr<T>(element);
  }

 protected:
  void OnDeallocate(T* element) override { delete element; }
};

// A list of plain elements; it owns nothing.
template <typename T, size_t kOffset = 0>
class IntrusiveList : public IntrusiveListBase<T, kOffset> {};

// A list that owns its elements.
template <typename T, size_t kOffset>
class IntrusiveList<std::unique_ptr<T>, kOffset> : public IntrusiveListUniquePtrBase<T, kOffset> {
};

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_INTRUSIVE_LIST_H_
