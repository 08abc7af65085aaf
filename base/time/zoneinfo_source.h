// Where the time library (Abseil's time zones) gets a zone's compiled data: zones compiled into
// the program (none here), then the library's own loader (the system's zoneinfo files), then a
// built-in copy of one critical zone, America/Los_Angeles. "Etc/Unknown" is read as "Etc/GMT".
//
// CustomFactory is installed as the time library's source factory when this library loads.
// Thread-safe; each source object is read by one reader at a time.
#ifndef BASE_TIME_ZONEINFO_SOURCE_H_
#define BASE_TIME_ZONEINFO_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "absl/time/internal/cctz/include/cctz/zone_info_source.h"

namespace third_party_tz {

// One compiled zone. Tables are sorted by name.
struct ZoneInfoEntry {
  const char* name;
  const unsigned char* data;
  uint64_t size;
  char reserved[16];
};

// The table of zones compiled into the program: none (null, 0, null).
const ZoneInfoEntry* zoneinfo_embedded_create();
size_t zoneinfo_embedded_size();
const char* zoneinfo_embedded_version();

// The one critical zone, America/Los_Angeles (2,852 bytes of TZif data).
const ZoneInfoEntry* zoneinfo_critical_create();
size_t zoneinfo_critical_size();

}  // namespace third_party_tz

namespace base {
namespace time_internal {

// Reads a zone's data from memory that outlives the source.
class MemZoneInfoSource : public absl::time_internal::cctz::ZoneInfoSource {
 public:
  MemZoneInfoSource(const void* data, size_t size)
      : cursor_(static_cast<const char*>(data)), end_(cursor_ + size) {}
  // Copies up to `length` bytes; returns the count (0 at the end).
  size_t Read(void* buffer, size_t length) override;
  // Moves forward by `offset`, stopping at the end. Always 0.
  int Skip(size_t offset) override;
  // The embedded table's version, or "".
  std::string Version() const override;

 private:
  const char* cursor_;
  const char* end_;
};

// The source used when only the critical copy knows the zone.
class CriticalZoneInfoSource : public MemZoneInfoSource {
 public:
  using MemZoneInfoSource::MemZoneInfoSource;
};

using ZoneInfoFallback = std::function<std::unique_ptr<absl::time_internal::cctz::ZoneInfoSource>(
    const std::string& name)>;

// The source for zone `name`, or null when no source knows it. Falling back to the critical
// copy writes a raw WARNING line.
std::unique_ptr<absl::time_internal::cctz::ZoneInfoSource> CustomFactory(
    const std::string& name, const ZoneInfoFallback& fallback);

}  // namespace time_internal
}  // namespace base

#endif  // BASE_TIME_ZONEINFO_SOURCE_H_
