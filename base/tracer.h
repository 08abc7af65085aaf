// `base::Tracer`: the abstract recorder of one request's trace, shared by reference count between
// the trace contexts (base/trace_context.h) that carry it. It keeps the request ids, the trace
// mask in force while it is attached, timing and the initiator-id word.
//
// A trace context that attaches a tracer holds one reference; dropping the last reference stops
// the tracer once (`StopUnreferenced`, then `NotifyTraceConsumers`) and deletes it on the next
// release, so a concrete tracer's `StopUnreferenced` must call `MarkStopped()`. The only concrete
// tracer here is the process-wide no-op tracer (`base::GetNoopTracer`), which is never attached.
//
// Thread-safety: the reference count, the mask and the initiator-id word are atomic; the rest is
// written by the thread that owns the request. Deleting a tracer that still has references stops
// the process.
#ifndef BASE_TRACER_H_
#define BASE_TRACER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/functional/function_ref.h"
#include "absl/strings/string_view.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"
#include "absl/types/source_location.h"

class TraceContext;

namespace NUVIOx_strings {
class IOBuffer;
}  // namespace NUVIOx_strings

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

// Read by nothing; kept for tools that set it.
ABSL_DECLARE_FLAG(bool, tracer_debug_refcounts);

namespace base {

class ChildSampler;
class TraceAnnotationMap;
class TraceBuffer;
class TypedTraceAnnotationMap;

// Receives a tracer's finished trace. No implementation in this library.
class TraceConsumer {
 public:
  virtual ~TraceConsumer();
  virtual void Consume(const class Tracer& tracer) = 0;
  virtual void Abandon() = 0;
};

// A producer of trace entries attached to a tracer. No implementation in this library.
class TraceEntrySource {
 public:
  virtual ~TraceEntrySource();
  virtual void EmitTo(class TraceEntrySink* sink) const = 0;
  virtual void Clear() = 0;
};

// Receives trace entries, one text per entry.
class TraceEntrySink {
 public:
  virtual ~TraceEntrySink();
  virtual void Emit(int channel, absl::Time when, absl::string_view text) = 0;
  // Lets `fill(arg, &text)` write an entry's text, then emits it.
  void EmitLazy(int channel, absl::Time when, void (*fill)(void*, std::string*), void* arg);
};

class Tracer {
 public:
  enum TraceBufferAccess { kReadOnly = 0, kReadWrite = 1 };

  // Mask bit of an interesting trace.
  static constexpr uint32_t kInterestingMask = 0x1;
  // Bits that gate the initiator id and the inverse sampling probability.
  static constexpr uint32_t kInitiatorMask = 0x8001;
  // Initiator-id word of a tracer without a valid initiator.
  static constexpr uint64_t kNoInitiator = 1;

  // Everything zero.
  Tracer();
  // The ids and the mask in force of `context`; when that mask has a bit of kInitiatorMask, also
  // the initiator-id word of the context's tracer (kNoInitiator without one).
  explicit Tracer(const TraceContext& context);
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  // Stops the process when references remain.
  virtual ~Tracer();

  virtual void Attach(TraceEntrySource* source) = 0;
  virtual bool IsInteresting() const;
  virtual void Detach(TraceEntrySource* source, bool flush) = 0;
  virtual void SetMaxBytesToKeep(int bytes) = 0;
  virtual void SetMaxBytesToKeepPerEntry(int bytes) = 0;
  virtual void SetSourceLocation(unsigned long long location);  // NOLINT(runtime/int)
  virtual absl::optional<unsigned long long> source_location() const;  // NOLINT(runtime/int)
  virtual std::string ToString() const = 0;
  virtual void EmitPreformattedHTML(NUVIOx_strings::IOBuffer* out) const;
  virtual void EmitTraceEntrySources(TraceEntrySink* sink) const = 0;
  virtual std::string name() const = 0;
  virtual void SetErrorStatus();
  virtual int GetErrorStatus() const;
  virtual TraceAnnotationMap* GetAnnotationMap() = 0;
  virtual TraceBuffer* GetTraceBuffer(TraceBufferAccess access);
  virtual TypedTraceAnnotationMap* GetTypedAnnotationMap();
  virtual void AttachTraceConsumer(TraceConsumer* consumer) = 0;
  virtual void SetChildSampler(std::unique_ptr<ChildSampler> sampler);
  virtual const ChildSampler* GetChildSampler() const;
  virtual void ChannelPrintFormattedStringImpl(
      int channel, absl::FunctionRef<absl::string_view(char*, unsigned long)> format,  // NOLINT
      absl::SourceLocation location) = 0;
  virtual void NotifyTraceConsumers() = 0;
  virtual void ChannelPrintLiteralImpl(int channel, const char* text,
                                       absl::SourceLocation location) = 0;
  virtual void ChannelPrintStringViewImpl(int channel, absl::string_view text,
                                          absl::SourceLocation location) = 0;
  virtual void ChannelPrintProtoImpl(int channel, const google::protobuf::Message& message,
                                     absl::SourceLocation location) = 0;
  // Zeroes every field, as a new tracer.
  virtual void ResetForReuse();
  // Stops the trace once its last reference went; must call MarkStopped().
  virtual void StopUnreferenced() = 0;

  // As ResetForReuse, without the virtual call.
  void InternalInit();

  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference; the last one calls UnrefSlow(). `referrer` only names the holder.
  void Unref(void* referrer);
  // Stops the tracer at its first release to zero and deletes it at the next.
  void UnrefSlow();
  int ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

  uint32_t mask() const { return mask_.load(std::memory_order_acquire); }
  // mask = (mask & ~clear) | set, atomically.
  void UpdateMask(uint32_t set, uint32_t clear);

  uint64_t rpc_id() const { return rpc_id_; }
  uint64_t parent_rpc_id() const { return parent_rpc_id_; }
  uint64_t global_id() const { return global_id_; }

  absl::Time Now() const { return absl::Now(); }
  // Sets the start and forgets any stop.
  void SetStartTime(absl::Time start);
  // Records the stop time unless one is recorded.
  void SetStopTime(absl::Time stop);
  // Seconds from start to stop, or to now while running.
  double ElapsedSeconds() const;

  uint64_t initiator_id_word() const { return initiator_id_.load(std::memory_order_relaxed); }
  // Bits 32 and 33 with the effective user id; bit 33 alone without one.
  void set_initiator_id();
  // Bits 32 and 36 with the effective user id; kNoInitiator without one.
  void set_invalid_inherited_initiator_id();
  // `id` with bit 33 cleared.
  void set_inherited_initiator_id(uint64_t id);
  // Keeps bits 34 to 63, puts `id` in bits 0 to 31 and sets bits 32, 33 and 35.
  void set_initiator_id_string(uint32_t id);
  void enable_query_cost_tracing();
  void set_high_value_trace();

  uint64_t inverse_sampling_probability() const { return inverse_sampling_probability_; }
  void set_inverse_sampling_probability(uint64_t value) { inverse_sampling_probability_ = value; }

  // Leaves `traces` unchanged: this library does not record reference traces for tracers.
  void GetTraceContextStackTraces(std::vector<std::vector<const void*>>* traces) const;

 protected:
  // Marks the tracer stopped, so that its next release to zero deletes it.
  void MarkStopped() { stopped_ = 1; }
  bool stopped() const { return stopped_ != 0; }

 private:
  friend class ::TraceContext;

  void ZeroFields();

  uint64_t rpc_id_;
  uint64_t parent_rpc_id_;
  uint64_t global_id_;
  std::atomic<uint64_t> initiator_id_;
  std::atomic<uint32_t> mask_;
  uint32_t reserved_ = 0;
  uint64_t unassigned_ = 0;
  uint64_t inverse_sampling_probability_;
  absl::Time start_time_;
  int64_t stop_time_ns_;
  uint64_t stopped_;
  std::atomic<int32_t> ref_count_;
  uint32_t reserved_tail_ = 0;
};

// The process-wide no-op tracer: every operation does nothing. Made once, never freed.
Tracer* GetNoopTracer();

}  // namespace base

#endif  // BASE_TRACER_H_
