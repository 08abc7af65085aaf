/*
 * Base behavior shared by every bandwidth limit: event names and debug text, an optional FIFO of
 * timed transfer events, and the rate clamp that applies the --copy_bwlimit cap. Subclasses supply
 * Throttle, ComputeDelay and bandwidth. Each event records the time since the previous recorded
 * event, read and updated under the same mutex that appends it, so durations across threads stay
 * consistent.
 */
#include "file/bandwidthlimit/bandwidthlimit.h"

#include <algorithm>
#include <limits>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"

ABSL_FLAG(int64_t, copy_bwlimit, 0,
          "Cap on every bandwidth limit, in KiB per second; 0 or less means none");

namespace {

// Means no limit: CleanUpRate returns it when neither the rate nor the cap is positive, and
// RateLimit::ComputeDelay turns it into zero delay.
constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();

}  // namespace

std::string BandwidthLimitEvent::GetEventContextName(EventContext context) {
  return context == COPY ? "copy" : "unknown";
}

std::string BandwidthLimitEvent::GetEventTypeName(EventType type) {
  switch (type) {
    case START:
      return "start";
    case READ:
      return "read";
    case READ_ERROR:
      return "read error";
    case WRITE:
      return "write";
    case WRITE_ERROR:
      return "write error";
  }
  return "unknown";
}

std::string BandwidthLimitEvent::DebugString() const {
  return absl::StrFormat("Context: %s; Type: %s; Bytes: %d; Duration: %f",
                         GetEventContextName(context), GetEventTypeName(type), bytes,
                         absl::ToDoubleSeconds(duration));
}

BandwidthLimit::BandwidthLimit() : BandwidthLimit(false) {}

BandwidthLimit::BandwidthLimit(bool record_events)
    : events_(record_events ? std::make_unique<EventQueue>() : nullptr),
      last_event_time_(absl::Now()) {}

BandwidthLimit::~BandwidthLimit() = default;

double BandwidthLimit::Throttle(int64_t /*delta*/) {
  LOG(FATAL) << "Throttle not implemented.";
}

double BandwidthLimit::ComputeDelay(int64_t /*delta*/) {
  LOG(FATAL) << "ComputeDelay not implemented.";
}

void BandwidthLimit::AddEvent(BandwidthLimitEvent::EventContext context,
                              BandwidthLimitEvent::EventType type, int64_t bytes) {
  if (events_ == nullptr) return;
  absl::MutexLock lock(&mu_);
  const absl::Time now = absl::Now();
  auto event = std::make_unique<BandwidthLimitEvent>();
  event->context = context;
  event->type = type;
  event->bytes = bytes;
  // A START event has zero duration but still sets last_event_time_, so the next event is measured
  // from it.
  event->duration =
      type == BandwidthLimitEvent::START ? absl::ZeroDuration() : now - last_event_time_;
  last_event_time_ = now;
  events_->push_back(std::move(event));
}

BandwidthLimitEvent* BandwidthLimit::GetEvent() {
  if (events_ == nullptr) return nullptr;
  absl::MutexLock lock(&mu_);
  if (events_->empty()) return nullptr;
  // Ownership of the front event passes to the caller before its emptied slot is popped.
  BandwidthLimitEvent* event = events_->front().release();
  events_->pop_front();
  return event;
}

int64_t BandwidthLimit::CleanUpRate(int64_t rate) const {
  const int64_t kib = absl::GetFlag(FLAGS_copy_bwlimit);
  // With --copy_bwlimit=100 the cap is 102400 bytes per second, so a rate of 1000000 gives 102400
  // and a rate of 0 also gives 102400; with the flag at 0 a rate of 0 gives kUnlimited.
  const int64_t cap = kib < 1 ? kUnlimited : kib * 1024;
  return std::min(cap, rate < 1 ? kUnlimited : rate);
}

// Truncates through milliseconds to whole seconds.
int64_t BandwidthLimit::Now() { return absl::ToUnixMillis(absl::Now()) / 1000; }
