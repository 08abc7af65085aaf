// `thread::internal::PerDomainCounters`: the counters the thread library keeps per scheduling
// domain. A domain (base/scheduling/domain.h) only holds and hands out a shared pointer to them;
// the thread library's executors fill them in.
#ifndef THREAD_INTERNAL_PER_DOMAIN_COUNTERS_H_
#define THREAD_INTERNAL_PER_DOMAIN_COUNTERS_H_

#include <atomic>
#include <cstdint>

namespace thread {
namespace internal {

struct PerDomainCounters {
  // One counter per fiber kind (indexed by `thread::fiber::FiberType` value), kept by fibers that
  // run in the domain.
  static constexpr int kFiberTypes = 8;
  using FiberTypeCounters = std::atomic<int64_t>[kFiberTypes];

  FiberTypeCounters created = {};
  FiberTypeCounters cancelled = {};
  FiberTypeCounters deadline_expired = {};
  FiberTypeCounters finished = {};
  FiberTypeCounters live = {};
  FiberTypeCounters running = {};

  // Units started on a new hosting thread or fiber.
  std::atomic<int64_t> resumed{0};
  // Hosting threads handed directly from one unit to another.
  std::atomic<int64_t> donations{0};
};

}  // namespace internal
}  // namespace thread

#endif  // THREAD_INTERNAL_PER_DOMAIN_COUNTERS_H_
