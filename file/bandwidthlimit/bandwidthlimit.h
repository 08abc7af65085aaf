// `BandwidthLimit`: the pacer that the file layer's copy and checksum loops call after each chunk
// they move (`Throttle`), so that a long transfer stays under a byte rate, and which can record
// timed events of the transfer (start, reads, writes, errors) for later inspection. The one
// implementation is `file::bandwidthlimit::RateLimit` (ratelimit.h).
//
// The flag --copy_bwlimit (KiB per second; 0 or less means none) caps the rate of every limit.
//
// Thread-safety: AddEvent and GetEvent may be called from any thread; Throttle, ComputeDelay and
// Done are for the one thread that runs the transfer.
#ifndef FILE_BANDWIDTHLIMIT_BANDWIDTHLIMIT_H_
#define FILE_BANDWIDTHLIMIT_BANDWIDTHLIMIT_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/flags/declare.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"

ABSL_DECLARE_FLAG(int64_t, copy_bwlimit);

// One recorded moment of a transfer.
struct BandwidthLimitEvent {
  enum EventContext : int { COPY = 1 };
  enum EventType : int { START = 0, READ = 1, READ_ERROR = 2, WRITE = 3, WRITE_ERROR = 4 };

  // "copy", or "unknown" for any other value.
  static std::string GetEventContextName(EventContext context);
  // "start", "read", "read error", "write", "write error", or "unknown".
  static std::string GetEventTypeName(EventType type);

  // "Context: copy; Type: start; Bytes: 0; Duration: 0.000000".
  std::string DebugString() const;

  EventContext context;
  EventType type;
  int64_t bytes;
  // Time since the previous event; zero for a START event.
  absl::Duration duration;
};

class BandwidthLimit {
 public:
  using EventQueue = std::deque<std::unique_ptr<BandwidthLimitEvent>>;

  // Without event recording.
  BandwidthLimit();
  explicit BandwidthLimit(bool record_events);
  BandwidthLimit(const BandwidthLimit&) = delete;
  BandwidthLimit& operator=(const BandwidthLimit&) = delete;
  virtual ~BandwidthLimit();

  // Accounts for `delta` more bytes, sleeping as long as the limit requires; returns the seconds
  // slept. The base stops the process: a limit that is used must implement it.
  virtual double Throttle(int64_t delta);
  // The seconds to wait before `delta` more bytes may go. The base stops the process.
  virtual double ComputeDelay(int64_t delta);
  // The transfer has ended.
  virtual void Done() {}
  // The effective rate in bytes per second.
  virtual int64_t bandwidth() = 0;
  // Records an event when this limit records events; otherwise does nothing.
  virtual void AddEvent(BandwidthLimitEvent::EventContext context,
                        BandwidthLimitEvent::EventType type, int64_t bytes);
  // Removes and returns the oldest recorded event (owned by the caller), or null.
  virtual BandwidthLimitEvent* GetEvent();
  // The lesser of `rate` and the --copy_bwlimit cap; a value below 1 of either means no limit
  // (the largest int64).
  virtual int64_t CleanUpRate(int64_t rate) const;

  // The current Unix time in whole seconds.
  static int64_t Now();

 private:
  absl::Mutex mu_;
  const std::unique_ptr<EventQueue> events_;  // null when not recording
  absl::Time last_event_time_ ABSL_GUARDED_BY(mu_);
};

#endif  // FILE_BANDWIDTHLIMIT_BANDWIDTHLIMIT_H_
