/*
 * Implements the shared parts of base::Tracer: field reset, construction from a trace context, the
 * atomic mask and initiator-id word, timing, and the reference count. The last release of that
 * count stops the tracer and a later release deletes it. Virtual hooks a concrete tracer may
 * override get empty or null defaults. NoopTracer fills in the pure virtual methods with nothing,
 * and GetNoopTracer builds one instance on first use. The initiator-id word keeps a 32-bit id in
 * bits 0 to 31 and flag bits from 32 up.
 */
#include "base/tracer.h"

#include <cstdint>
#include <limits>
#include <string>

#include "absl/base/call_once.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "base/sysinfo.h"
#include "base/trace_context.h"

ABSL_FLAG(bool, tracer_debug_refcounts, false, "Unused: tracer references are not traced.");

namespace base {
namespace {

// Flag bits of the initiator-id word, placed above the 32-bit id.
constexpr uint64_t kInitiatorSet = uint64_t{1} << 32;
constexpr uint64_t kInitiatorOwn = uint64_t{1} << 33;
constexpr uint64_t kInitiatorString = uint64_t{1} << 35;
constexpr uint64_t kInitiatorInvalidInherited = uint64_t{1} << 36;
constexpr uint64_t kQueryCostTracing = uint64_t{1} << 37;
constexpr uint64_t kHighValueTrace = uint64_t{1} << 38;

// The no-op tracer: records nothing. It is never attached to a trace context, so it is never
// released.
class NoopTracer : public Tracer {
 public:
  void Attach(TraceEntrySource*) override {}
  void Detach(TraceEntrySource*, bool) override {}
  void SetMaxBytesToKeep(int) override {}
  void SetMaxBytesToKeepPerEntry(int) override {}
  std::string ToString() const override { return std::string(); }
  void EmitTraceEntrySources(TraceEntrySink*) const override {}
  std::string name() const override { return std::string(); }
  TraceAnnotationMap* GetAnnotationMap() override { return nullptr; }
  void AttachTraceConsumer(TraceConsumer*) override {}
  void ChannelPrintFormattedStringImpl(int, absl::FunctionRef<absl::string_view(char*, unsigned long)>,  // NOLINT
                                       absl::SourceLocation) override {}
  void NotifyTraceConsumers() override {}
  void ChannelPrintLiteralImpl(int, const char*, absl::SourceLocation) override {}
  void ChannelPrintStringViewImpl(int, absl::string_view, absl::SourceLocation) override {}
  void ChannelPrintProtoImpl(int, const google::protobuf::Message&, absl::SourceLocation) override {}
  void StopUnreferenced() override {}
};

}  // namespace

TraceConsumer::~TraceConsumer() = default;
TraceEntrySource::~TraceEntrySource() = default;
TraceEntrySink::~TraceEntrySink() = default;

void TraceEntrySink::EmitLazy(int channel, absl::Time when, void (*fill)(void*, std::string*),
                              void* arg) {
  std::string text;
  // The text is built only when an entry is emitted, into a local string that Emit sees as a view.
  fill(arg, &text);
  Emit(channel, when, text);
}

Tracer::Tracer() { ZeroFields(); }

Tracer::Tracer(const TraceContext& context) {
  ZeroFields();
  rpc_id_ = context.rpc_id();
  parent_rpc_id_ = context.parent_rpc_id();
  global_id_ = context.global_id();
  // The mask in force, so a tracer attached to `context` passes its own mask on.
  const uint32_t mask = context.mask();
  mask_.store(mask, std::memory_order_release);
  if ((mask & kInitiatorMask) != 0) {
    const Tracer* tracer = context.tracer();
    // Copied only when the mask has bit 0 or 15; otherwise the word stays 0 from ZeroFields.
    initiator_id_.store(tracer != nullptr ? tracer->initiator_id_word() : kNoInitiator,
                        std::memory_order_relaxed);
  }
}

Tracer::~Tracer() {
  ABSL_RAW_CHECK(0 == ref_count_.load(std::memory_order_relaxed), "Deleting a Tracer with a non-zero refcount");
}

void Tracer::ZeroFields() {
  rpc_id_ = 0;
  parent_rpc_id_ = 0;
  global_id_ = 0;
  initiator_id_.store(0, std::memory_order_relaxed);
  mask_.store(0, std::memory_order_relaxed);
  reserved_ = 0;
  inverse_sampling_probability_ = 0;
  // A stop time of 0 means no stop is recorded, which ElapsedSeconds and SetStopTime rely on.
  start_time_ = absl::UnixEpoch();
  stop_time_ns_ = 0;
  stopped_ = 0;
  ref_count_.store(0, std::memory_order_relaxed);
  reserved_tail_ = 0;
}

void Tracer::InternalInit() { ZeroFields(); }
void Tracer::ResetForReuse() { ZeroFields(); }

bool Tracer::IsInteresting() const { return (mask() & kInterestingMask) != 0; }
void Tracer::SetSourceLocation(unsigned long long) {}  // NOLINT(runtime/int)
absl::optional<unsigned long long> Tracer::source_location() const {  // NOLINT(runtime/int)
  return absl::nullopt;
}
void Tracer::EmitPreformattedHTML(NUVIOx_strings::IOBuffer*) const {}
void Tracer::SetErrorStatus() {}
int Tracer::GetErrorStatus() const { return 0; }
TraceBuffer* Tracer::GetTraceBuffer(TraceBufferAccess) { return nullptr; }
TypedTraceAnnotationMap* Tracer::GetTypedAnnotationMap() { return nullptr; }
void Tracer::SetChildSampler(std::unique_ptr<ChildSampler>) {}
const ChildSampler* Tracer::GetChildSampler() const { return nullptr; }
void Tracer::GetTraceContextStackTraces(std::vector<std::vector<const void*>>*) const {}

void Tracer::Unref(void*) {
  // fetch_sub returns the previous count, so 1 means this call took it to zero. acq_rel orders
  // each holder's earlier writes before the final reads and delete.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) UnrefSlow();
}

void Tracer::UnrefSlow() {
  // At the first drop to zero the tracer is not yet stopped. The count goes back to 1, the tracer
  // stops and notifies its consumers, and the closing Unref takes the count to zero again; now
  // stopped() holds, so the tracer is deleted.
  if (stopped()) {
    delete this;
    return;
  }
  // Keep the tracer alive while it stops; StopUnreferenced marks it stopped, so the release
  // below deletes it.
  ref_count_.fetch_add(1, std::memory_order_relaxed);
  StopUnreferenced();
  NotifyTraceConsumers();
  Unref(nullptr);
}

void Tracer::UpdateMask(uint32_t set, uint32_t clear) {
  uint32_t old = mask_.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads `old` with the current value, so the new mask is
  // recomputed on each try and a concurrent update is not overwritten.
  while (!mask_.compare_exchange_weak(old, (old & ~clear) | set, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
  }
}

void Tracer::SetStartTime(absl::Time start) {
  start_time_ = start;
  stop_time_ns_ = 0;
  stopped_ = 0;
}

void Tracer::SetStopTime(absl::Time stop) {
  // Only the first call after SetStartTime records anything, because any later call finds
  // stop_time_ns_ nonzero.
  if (stop_time_ns_ == 0) stop_time_ns_ = absl::ToUnixNanos(stop);
}

double Tracer::ElapsedSeconds() const {
  const absl::Time stop = stop_time_ns_ != 0 ? absl::FromUnixNanos(stop_time_ns_) : Now();
  return absl::ToDoubleSeconds(stop - start_time_);
}

void Tracer::set_initiator_id() {
  const absl::optional<uint64_t> uid = internal::GetEffectiveUserId();
  // Without a user id only bit 33 is stored, so the low half is 0.
  initiator_id_.store(uid ? (kInitiatorSet | kInitiatorOwn | (*uid & 0xffffffffu)) : kInitiatorOwn,
                      std::memory_order_relaxed);
}

void Tracer::set_invalid_inherited_initiator_id() {
  const absl::optional<uint64_t> uid = internal::GetEffectiveUserId();
  initiator_id_.store(
      uid ? (kInitiatorInvalidInherited | kInitiatorSet | (*uid & 0xffffffffu)) : kNoInitiator,
      std::memory_order_relaxed);
}

void Tracer::set_inherited_initiator_id(uint64_t id) {
  // Clearing bit 33 turns 0x300000005 into 0x100000005.
  initiator_id_.store(id & ~kInitiatorOwn, std::memory_order_relaxed);
}

void Tracer::set_initiator_id_string(uint32_t id) {
  // (1 << 34) - 1 covers bits 0 to 33, so the old id and bits 32 and 33 are dropped while bits 34
  // and up stay.
  const uint64_t kept = initiator_id_.load(std::memory_order_relaxed) & ~((uint64_t{1} << 34) - 1);
  initiator_id_.store(kept | id | kInitiatorSet | kInitiatorOwn | kInitiatorString,
                      std::memory_order_relaxed);
}

void Tracer::enable_query_cost_tracing() {
  initiator_id_.fetch_or(kQueryCostTracing, std::memory_order_relaxed);
}

void Tracer::set_high_value_trace() {
  initiator_id_.fetch_or(kHighValueTrace, std::memory_order_relaxed);
}

Tracer* GetNoopTracer() {
  static absl::once_flag once;
  static NoopTracer* tracer = nullptr;
  // call_once makes concurrent first callers share one instance, and nothing deletes it.
  absl::call_once(once, [] { tracer = new NoopTracer(); });
  return tracer;
}

}  // namespace base
