// Object pools: FreeList<T> caches up to a fixed number of released objects so that code which
// makes and drops many objects of one type per step (the matched nodes of a dictionary search)
// reuses them instead of allocating.
//
//   FreeList<Node> pool(1000);
//   Node* node = pool.New();   // a cached object (old contents kept) or a new value-initialised
//   one
//   ...
//   pool.Delete(node);         // cached while there is room and --use_freelists is set
//
// Objects come from, and go back to, the process-wide TrivialFactory<T> (plain new and delete),
// made once on first use. Cached objects keep their contents: users overwrite what they read.
// A FreeList is used by one thread at a time; ThreadSafeFreeList is the same pool under a lock,
// for objects given back on other threads. The factories are shared and stateless.
#ifndef BASE_FREE_LIST_H_
#define BASE_FREE_LIST_H_

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "absl/flags/declare.h"
#include "absl/flags/flag.h"
#include "absl/strings/str_format.h"
#include "base/singleton.h"

// Whether pools cache released objects; when false every Delete destroys at once.
ABSL_DECLARE_FLAG(bool, use_freelists);

template <typename T>
class TrivialFactory {
 public:
  virtual ~TrivialFactory() = default;
  virtual T* New() { return new T(); }
  virtual void Delete(T* object) { delete object; }
};

template <typename T>
class AbstractFreeList {
 public:
  // Gives an object back to the pool it came from.
  struct Deleter {
    AbstractFreeList* pool;
    void operator()(T* object) const { pool->Delete(object); }
  };
  using UniquePtr = std::unique_ptr<T, Deleter>;

  virtual ~AbstractFreeList() = default;
  virtual T* New() = 0;
  virtual void NewMany(T** objects, int n) {
    for (int i = 0; i < n; ++i) objects[i] = New();
  }
  virtual UniquePtr NewUniquePtr() { return UniquePtr(New(), Deleter{this}); }
  virtual void Delete(T* object) = 0;
  virtual void DeleteMany(T** objects, int n) {
    for (int i = 0; i < n; ++i) Delete(objects[i]);
  }
  // The number of cached objects.
  virtual int size() const = 0;
  virtual bool CheckRep() const = 0;
  // False when `object` is already cached (deleting it again would hand it out twice).
  virtual bool CanDelete(T* object) const = 0;
  // Destroys every cached object.
  virtual void Clear() = 0;
  // "size: <cached>, max_length: <room>\n".
  virtual std::string DebugString() const = 0;
  virtual int max_length() const = 0;
};

template <typename T>
class FreeList : public AbstractFreeList<T> {
 public:
  explicit FreeList(int max_length)
      : slots_(new T*[max_length > 0 ? max_length : 0]),
        max_length_(max_length > 0 ? max_length : 0),
        factory_(Singleton<TrivialFactory<T>>::get()) {}
  ~FreeList() override { Clear(); }
  FreeList(const FreeList&) = delete;
  FreeList& operator=(const FreeList&) = delete;

  // The most recently cached object, or a new one.
  T* New() override { return size_ > 0 ? slots_[--size_] : factory_->New(); }

  void Delete(T* object) override {
    if (object == nullptr) return;
    if (size_ < max_length_ && absl::GetFlag(FLAGS_use_freelists)) {
      slots_[size_++] = object;
    } else {
      factory_->Delete(object);
    }
  }

  int size() const override { return size_; }
  bool CheckRep() const override { return true; }
  bool CanDelete(T* object) const override {
    for (int i = 0; i < size_; ++i) {
      if (slots_[i] == object) return false;
    }
    return true;
  }
  void Clear() override {
    while (size_ > 0) factory_->Delete(slots_[--size_]);
  }
  std::string DebugString() const override {
    return absl::StrFormat("size: %d, max_length: %d\n", size_, max_length_);
  }
  int max_length() const override { return max_length_; }

 private:
  std::unique_ptr<T*[]> slots_;
  int max_length_;
  int size_ = 0;
  TrivialFactory<T>* factory_;  // process-wide, never freed
};

// A FreeList whose operations may be called from any thread: the cache is guarded by a
// reader/writer lock (readers: `size`, `CanDelete`). Factory calls run outside the lock.
template <typename T>
class ThreadSafeFreeList : public AbstractFreeList<T> {
 public:
  explicit ThreadSafeFreeList(int max_length)
      : slots_(new T*[max_length > 0 ? max_length : 0]),
        max_length_(max_length > 0 ? max_length : 0),
        factory_(Singleton<TrivialFactory<T>>::get()) {}
  ~ThreadSafeFreeList() override { Clear(); }
  ThreadSafeFreeList(const ThreadSafeFreeList&) = delete;
  ThreadSafeFreeList& operator=(const ThreadSafeFreeList&) = delete;

  T* New() override {
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      if (size_ > 0) return slots_[--size_];
    }
    return factory_->New();
  }

  void NewMany(T** objects, int n) override {
    int taken = 0;
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      while (taken < n && size_ > 0) objects[taken++] = slots_[--size_];
    }
    for (; taken < n; ++taken) objects[taken] = factory_->New();
  }

  void Delete(T* object) override {
    if (object == nullptr) return;
    if (absl::GetFlag(FLAGS_use_freelists)) {
      std::unique_lock<std::shared_mutex> lock(mu_);
      if (size_ < max_length_) {
        slots_[size_++] = object;
        return;
      }
    }
    factory_->Delete(object);
  }

  void DeleteMany(T** objects, int n) override {
    int i = 0;
    if (absl::GetFlag(FLAGS_use_freelists)) {
      std::unique_lock<std::shared_mutex> lock(mu_);
      for (; i < n && size_ < max_length_; ++i) {
        if (objects[i] != nullptr) slots_[size_++] = objects[i];
      }
    }
    for (; i < n; ++i) {
      if (objects[i] != nullptr) factory_->Delete(objects[i]);
    }
  }

  int size() const override {
    std::shared_lock<std::shared_mutex> lock(mu_);
    return size_;
  }
  bool CheckRep() const override { return true; }
  bool CanDelete(T* object) const override {
    std::shared_lock<std::shared_mutex> lock(mu_);
    for (int i = 0; i < size_; ++i) {
      if (slots_[i] == object) return false;
    }
    return true;
  }
  void Clear() override {
    for (;;) {
      T* object = nullptr;
      {
        std::unique_lock<std::shared_mutex> lock(mu_);
        if (size_ == 0) return;
        object = slots_[--size_];
      }
      factory_->Delete(object);
    }
  }
  std::string DebugString() const override {
    return absl::StrFormat("size: %d, max_length: %d\n", size(), max_length_);
  }
  int max_length() const override { return max_length_; }

 private:
  mutable std::shared_mutex mu_;
  std::unique_ptr<T*[]> slots_;
  const int max_length_;
  int size_ = 0;
  TrivialFactory<T>* factory_;  // process-wide, never freed
};

#endif  // BASE_FREE_LIST_H_
