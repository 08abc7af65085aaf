// `ThreadLocal<T>`: a thread-local variable that is an ordinary object, so it may be created and
// destroyed at any time (also as a member of a heap object), and that gives every thread its own
// value-initialised `T`, made on the thread's first access.
//
//   class Tracker {
//     ThreadLocal<int> depth_;
//    public:
//     void Enter() { ++*depth_.pointer(); }
//   };
//
// Each variable holds a small integer id (ids of destroyed variables are reused, most recently
// freed first). Each thread keeps a vector of instance pointers indexed by id, mirrored in a
// native thread-local span, so that a read after the first is two loads and a bounds test with no
// lock. An instance lives until the earlier of its thread's end and its variable's destruction,
// plus any reference taken with `CopyInstances`; the last reference deletes it. While the process
// is dying (base::ProcessIsDying) a destroyed variable leaves its instances alone.
//
// Thread-safety: `pointer`, `get` and `set` touch the calling thread's instance only. Creating
// and destroying variables, a thread's first access and thread exit take one process-wide lock;
// `T`'s constructor and destructor run without it, so they may use thread-local variables too.
// A variable must not be used by any thread once its destruction has begun.
#ifndef THREAD_THREAD_LOCAL_H_
#define THREAD_THREAD_LOCAL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/types/span.h"

namespace thread {
namespace local {
namespace internal {

class ThreadInfo;

// A link of the circular list of one variable's instances; the list head is a bare link.
struct InstanceLink {
  InstanceLink* next = nullptr;
  InstanceLink* previous = nullptr;
};

// One thread's value of one variable, or a variable's prototype (no value, no owner).
// Reference counted: created with one reference; `Unref` of the last deletes it.
class Instance : public InstanceLink {
 public:
  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // A new heap instance holding a default value.
  virtual Instance* Clone() const = 0;
  virtual ~Instance() = default;

  // The value, or null for a prototype.
  void* value() const { return value_; }

  void Ref() const { refcount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; deletes the instance when it was the last.
  void Unref() const {
    if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  void* value_ = nullptr;

 private:
  friend class Var;
  friend class ThreadInfo;

  ThreadInfo* owner_ = nullptr;
  mutable std::atomic<int32_t> refcount_{1};
};

// The untyped part of a `ThreadLocal<T>`.
class Var {
 public:
  // Takes the variable's reference to `prototype` and assigns an id.
  explicit Var(Instance* prototype);
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  // Clears every thread's entry and drops the variable's references to its instances.
  ~Var();

  int64_t id() const { return id_; }

  // The calling thread's value, made on first use.
  void* Get() const {
    const absl::Span<Instance*> instances = per_thread_instances_;
    if (static_cast<uint64_t>(id_) < instances.size() && instances[id_] != nullptr) {
      return instances[id_]->value();
    }
    return SlowGet(&per_thread_instances_);
  }

  // Appends every current instance, in creation order, each with one added reference that the
  // caller must drop with `Unref`.
  void CopyInstances(std::vector<const Instance*>* out) const;

  // The size of the calling thread's instance vector (0 before its first access).
  static size_t PerThreadInstanceCountForTesting() { return per_thread_instances_.size(); }

 private:
  friend class ThreadInfo;

  // Makes the calling thread's instance and returns its value.
  void* SlowGet(absl::Span<Instance*>* span) const;

  static thread_local absl::Span<Instance*> per_thread_instances_;

  int64_t id_;
  Instance* prototype_;
  // Head of the circular list of instances; allocated with the first instance.
  mutable InstanceLink* instances_ = nullptr;
};

}  // namespace internal
}  // namespace local
}  // namespace thread

template <typename T>
class ThreadLocal {
 public:
  ThreadLocal() : var_(new DefaultObjectCreator) {}
  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  // The calling thread's value, made on first use.
  T* pointer() const { return static_cast<T*>(var_.Get()); }
  const T& get() const { return *pointer(); }
  void set(const T& value) { *pointer() = value; }

  // See `Var::CopyInstances`; `value()` of each instance is a `T*`.
  void CopyInstances(std::vector<const thread::local::internal::Instance*>* out) const {
    var_.CopyInstances(out);
  }
  int64_t id() const { return var_.id(); }

 private:
  class DefaultObject : public thread::local::internal::Instance {
   public:
    DefaultObject() : object_() { value_ = &object_; }
    Instance* Clone() const override { return new DefaultObject; }

   private:
    T object_;
  };

  class DefaultObjectCreator : public thread::local::internal::Instance {
   public:
    Instance* Clone() const override { return new DefaultObject; }
  };

  thread::local::internal::Var var_;
};

#endif  // THREAD_THREAD_LOCAL_H_
