/*
 * Implements TraceContext, which holds a request's ids, trace mask, status text, a counted tracer
 * reference and a census handle. Paths that detach a tracer go through AbandonTracer, which copies
 * the tracer's mask back before dropping the reference. ReplaceTracer attaches a tracer and takes
 * the new reference. Copying a context adds references, while Swap, MoveTracer and
 * RestoreTraceContextFrom move pointers without changing counts. The debug text is written into a
 * caller's buffer without allocating.
 */
#include "base/trace_context.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/base/internal/raw_logging.h"
#include "base/context.h"

namespace {

// Bit 0 of the mask, which SetTraceLevel sets only for kInterestingTrace.
constexpr uint32_t kInterestingBit = 0x1;

// Appends to a fixed buffer without allocating; keeps room for the terminating NUL.
class SignalSafeWriter {
 public:
  SignalSafeWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
  }

  void Append(const char* text) {
    for (; *text != '\0'; ++text) Put(*text);
  }
  void AppendHex(uint64_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    // Emits the lowest `digits` nibbles, most significant first. For digits 8 the shift runs 28,
    // 24 and down to 0, so leading zeros are kept.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) Put(kDigits[(value >> shift) & 0xf]);
  }

 private:
  void Put(char c) {
    // Stops one byte short of the end so the NUL always fits: a 20-byte buffer gets at most 19
    // characters. A size of 0 writes nothing, not even the NUL.
    if (length_ + 1 >= size_) return;
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
  }

  char* buffer_;
  size_t size_;
  size_t length_ = 0;
};

}  // namespace

TraceContext::TraceContext(const TraceContext* other)
    : rpc_id_(other->rpc_id_),
      parent_rpc_id_(other->parent_rpc_id_),
      global_id_(other->global_id_),
      mask_(other->mask_),
      thread_status_(other->thread_status_),
      tracer_(other->tracer_),
      census_handle_(other->census_handle_) {
  // The census handle was copy-constructed above; only the tracer reference is taken by hand.
  if (tracer_ != nullptr) tracer_->Ref();
}

TraceContext::~TraceContext() { AbandonTracer(); }

void TraceContext::CopyTo(TraceContext* target) const {
  // ReplaceTracer runs first, so target's old tracer is released with its mask saved; the mask
  // copied below then overwrites that saved value.
  target->ReplaceTracer(tracer_);
  target->rpc_id_ = rpc_id_;
  target->parent_rpc_id_ = parent_rpc_id_;
  target->global_id_ = global_id_;
  target->mask_ = mask_;
  target->thread_status_ = thread_status_;
  target->census_handle_ = census_handle_;
}

void TraceContext::FromThread() {
  const TraceContext* current = base::internal::MutableCurrentContext::MutableCurrentTrace();
  if (current != this) current->CopyTo(this);
}

void TraceContext::set_rpc_id(uint64_t id) {
  // The tracer carries the old ids, so it is released first; its mask survives in mask_.
  AbandonTracer();
  rpc_id_ = id;
}

void TraceContext::set_parent_rpc_id(uint64_t id) {
  AbandonTracer();
  parent_rpc_id_ = id;
}

void TraceContext::set_global_id(uint64_t id) {
  AbandonTracer();
  global_id_ = id;
}

void TraceContext::UpdateMask(uint32_t set, uint32_t clear) {
  mask_ = (static_cast<uint32_t>(mask_) & ~clear) | set;
  if (tracer_ != nullptr) tracer_->UpdateMask(set, clear);
}

uint32_t TraceContext::TracerMask() const {
  ABSL_RAW_CHECK(tracer_ != nullptr, "TracerMask without a tracer");
  return tracer_->mask();
}

void TraceContext::SetTraceLevel(TraceLevel level) {
  uint32_t mask = static_cast<uint32_t>(mask_);
  if (level <= 0) {
    // Bits 0 and 11 together are 0x801, so a start of 0xF8F1 ends as 0xF0F0.
    mask &= ~(kInterestingBit | kTraceLevelMask);
  } else if (level == kInterestingTrace) {
    mask |= kInterestingBit | kTraceLevelMask;
  } else {
    mask = (mask | kTraceLevelMask) & ~kInterestingBit;
  }
  // Only mask_ changes. While a tracer is attached, mask() still reports the tracer's bits, and
  // AbandonTracer later overwrites mask_ with them.
  mask_ = mask;
}

void TraceContext::ReplaceTracer(base::Tracer* tracer) {
  // Re-attaching the current tracer adds no reference.
  if (tracer == tracer_) return;
  if (tracer != nullptr) tracer->Ref();
  AbandonTracer();
  tracer_ = tracer;
}

void TraceContext::AbandonTracer() {
  base::Tracer* tracer = tracer_;
  if (tracer == nullptr) return;
  // The mask is saved and the pointer cleared before Unref, which may stop and delete the tracer
  // when this was its last reference.
  mask_ = tracer->mask();
  tracer_ = nullptr;
  tracer->Unref(this);
}

void TraceContext::AdoptTracer(base::Tracer* tracer) {
  tracer->rpc_id_ = rpc_id_;
  tracer->parent_rpc_id_ = parent_rpc_id_;
  tracer->global_id_ = global_id_;
  // mask() is read before ReplaceTracer, so the mask of a tracer attached earlier passes to the
  // new one.
  tracer->mask_.store(mask(), std::memory_order_release);
  ReplaceTracer(tracer);
}

absl::optional<uint64_t> TraceContext::initiator_id() const {
  if (tracer_ == nullptr || (tracer_->mask() & base::Tracer::kInitiatorMask) == 0) {
    return absl::nullopt;
  }
  const uint64_t word = tracer_->initiator_id_word();
  // Rejects 0, the word of a tracer never given an initiator, and kNoInitiator (1).
  if (word < 2) return absl::nullopt;
  return word;
}

absl::optional<uint64_t> TraceContext::inverse_sampling_probability() const {
  if (tracer_ == nullptr || (tracer_->mask() & base::Tracer::kInitiatorMask) == 0) {
    return absl::nullopt;
  }
  return tracer_->inverse_sampling_probability();
}

void TraceContext::Swap(TraceContext* other) {
  std::swap(rpc_id_, other->rpc_id_);
  std::swap(parent_rpc_id_, other->parent_rpc_id_);
  std::swap(global_id_, other->global_id_);
  std::swap(mask_, other->mask_);
  std::swap(thread_status_, other->thread_status_);
  // The pointers trade places with no Ref or Unref, so each reference moves with its pointer.
  std::swap(tracer_, other->tracer_);
  census_handle_.Swap(&other->census_handle_);
}

void TraceContext::SwapRefs(TraceContext*, TraceContext*) {}
void TraceContext::ChangeRefOwner(base::Tracer*, TraceContext*, TraceContext*) {}
void TraceContext::MoveTracer(TraceContext* from, TraceContext*) { from->tracer_ = nullptr; }

void TraceContext::Reset() {
  AbandonTracer();
  thread_status_ = nullptr;
  rpc_id_ = 0;
  parent_rpc_id_ = 0;
  global_id_ = 0;
  mask_ = 0;
  census_handle_.Reset();
}

std::string TraceContext::DebugString() const {
  char buffer[128];
  SignalSafeDebugString(buffer, sizeof(buffer));
  // The full text is 112 characters, so 128 bytes hold it and its NUL uncut.
  return buffer;
}

void TraceContext::SignalSafeDebugString(char* buffer, size_t size) const {
  SignalSafeWriter out(buffer, size);
  out.Append("[rpc_id: 0x");
  out.AppendHex(rpc_id_, 16);
  out.Append(", parent_rpc_id: 0x");
  out.AppendHex(parent_rpc_id_, 16);
  out.Append(", global_id: 0x");
  out.AppendHex(global_id_, 16);
  out.Append(", mask: 0x");
  out.AppendHex(mask(), 8);
  out.Append("]");
}

base::Tracer* TraceContext::GetNoopTracer() { return base::GetNoopTracer(); }

void TraceContext::TakeWordsFrom(TraceContext* source) {
  rpc_id_ = source->rpc_id_;
  parent_rpc_id_ = source->parent_rpc_id_;
  global_id_ = source->global_id_;
  mask_ = source->mask_;
  thread_status_ = source->thread_status_;
  census_handle_ = std::move(source->census_handle_);
}

void RestoreTraceContextFrom(TraceContext* current, TraceContext* saved) {
  if (current == saved) return;
  if (current->tracer_ != nullptr || saved->tracer_ != nullptr) {
    // Exchanging rather than copying leaves saved holding current's old tracer reference, so no
    // count changes.
    std::swap(current->tracer_, saved->tracer_);
  }
  current->TakeWordsFrom(saved);
}
