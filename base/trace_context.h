// `TraceContext`: the request identity at the head of every execution context (base/context.h):
// rpc id, parent rpc id and global id, a 32-bit trace mask, the thread-status text of the work, an
// optional counted reference to a `base::Tracer` and a census handle.
//
// Without a tracer the mask lives in the context. While a tracer is attached its mask is the one
// in force; detaching (`AbandonTracer`, and every id change) copies the tracer's mask back, so the
// mask is never lost when the tracer goes.
//
// A trace context belongs to one thread; the tracer and census references it holds are atomic
// counts and may be shared with contexts on other threads. Nothing here reports errors.
#ifndef BASE_TRACE_CONTEXT_H_
#define BASE_TRACE_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/types/optional.h"
#include "base/census_handle.h"
#include "base/tracer.h"

class TraceContext {
 public:
  enum TraceLevel : int { kNoTrace = 0, kTrace = 1, kInterestingTrace = 2 };

  // Mask bit set for every trace level above 0.
  static constexpr uint32_t kTraceLevelMask = 0x800;

  // All zero: no ids, no mask, no status text, no tracer, no census object.
  TraceContext() = default;
  // Copies `*other`, taking a reference on its tracer and census object.
  explicit TraceContext(const TraceContext* other);
  TraceContext(const TraceContext&) = delete;
  TraceContext& operator=(const TraceContext&) = delete;
  // Abandons the tracer and releases the census handle.
  ~TraceContext();

  // Makes `*target` equal to this context: its tracer replaced by ours, the ids, mask and status
  // text copied, the census handle copy-assigned.
  void CopyTo(TraceContext* target) const;
  // Copies the calling thread's current trace context into this one.
  void FromThread();

  uint64_t rpc_id() const { return rpc_id_; }
  uint64_t parent_rpc_id() const { return parent_rpc_id_; }
  uint64_t global_id() const { return global_id_; }
  // Each setter drops the tracer first.
  void set_rpc_id(uint64_t id);
  void set_parent_rpc_id(uint64_t id);
  void set_global_id(uint64_t id);

  // The mask in force: the tracer's while one is attached, else the context's own.
  uint32_t mask() const {
    return tracer_ != nullptr ? tracer_->mask() : static_cast<uint32_t>(mask_);
  }
  // The context's own mask word, whatever a tracer says.
  uint32_t context_mask() const { return static_cast<uint32_t>(mask_); }
  // mask = (mask & ~clear) | set, on the context and on an attached tracer.
  void UpdateMask(uint32_t set, uint32_t clear);
  // The attached tracer's mask; a tracer must be attached.
  uint32_t TracerMask() const;
  // On the context's own mask only: level 0 or below clears bits 0 and 11; level 2 sets both;
  // any other level sets bit 11 and clears bit 0.
  void SetTraceLevel(TraceLevel level);

  const char* thread_status() const { return thread_status_; }
  // Not copied: the caller keeps `status` alive while it is installed.
  void set_thread_status(const char* status) { thread_status_ = status; }

  base::Tracer* tracer() const { return tracer_; }
  // Attaches `tracer` (taking a reference) in place of the current one; nothing if it is attached.
  void ReplaceTracer(base::Tracer* tracer);
  // Copies the tracer's mask into the context, detaches it and drops its reference.
  void AbandonTracer();
  // Gives `tracer` this context's ids and mask in force, then attaches it.
  void AdoptTracer(base::Tracer* tracer);

  // The initiator-id word of the attached tracer, when the tracer's mask has bit 0 or 15 and the
  // word names a valid initiator (2 or more).
  absl::optional<uint64_t> initiator_id() const;
  // The attached tracer's inverse sampling probability, under the same mask test.
  absl::optional<uint64_t> inverse_sampling_probability() const;

  const CensusHandle& census_handle() const { return census_handle_; }
  CensusHandle* mutable_census_handle() { return &census_handle_; }

  // Exchanges all seven words; references move with them.
  void Swap(TraceContext* other);
  // Hooks for moving references between contexts; they do nothing.
  static void SwapRefs(TraceContext* a, TraceContext* b);
  static void ChangeRefOwner(base::Tracer* tracer, TraceContext* from, TraceContext* to);
  // Clears `from`'s tracer pointer: its reference now belongs to `to`, which copied the words.
  static void MoveTracer(TraceContext* from, TraceContext* to);

  // Drops the tracer, clears the ids, the mask and the status text, releases the census handle.
  void Reset();

  // "[rpc_id: 0x..., parent_rpc_id: 0x..., global_id: 0x..., mask: 0x...]", ids in 16 hex digits
  // and the mask in force in 8.
  std::string DebugString() const;
  // The same text into `buffer`, cut to `size` bytes with its terminating NUL; allocates nothing,
  // so it may run in a signal handler.
  void SignalSafeDebugString(char* buffer, size_t size) const;

  static base::Tracer* GetNoopTracer();

 private:
  friend class base::Tracer;

  // Takes the first five words of `*source` and the census handle (moved); tracers untouched.
  void TakeWordsFrom(TraceContext* source);
  friend void RestoreTraceContextFrom(TraceContext* current, TraceContext* saved);

  uint64_t rpc_id_ = 0;
  uint64_t parent_rpc_id_ = 0;
  uint64_t global_id_ = 0;
  uint64_t mask_ = 0;  // the upper half is always zero
  const char* thread_status_ = nullptr;
  base::Tracer* tracer_ = nullptr;
  CensusHandle census_handle_;
};

// The trace-context part of `base::Context::RestoreFrom`: unless the two are one object,
// exchanges the tracers, copies the ids, mask and status text of `*saved` into `*current` and
// moves its census handle over.
void RestoreTraceContextFrom(TraceContext* current, TraceContext* saved);

#endif  // BASE_TRACE_CONTEXT_H_
