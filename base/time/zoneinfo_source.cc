/*
 * Supplies compiled time-zone data to Abseil's time library. CustomFactory is installed as the
 * library's source factory during static initialization. It tries the embedded table (empty here),
 * then the library's own fallback, then the one-entry critical table. A match is found by FindZone
 * and wrapped in a MemZoneInfoSource that reads the compiled bytes in place.
 */
#include "base/time/zoneinfo_source.h"

#include <string.h>

#include <algorithm>

#include "absl/base/internal/raw_logging.h"
#include "absl/strings/strip.h"
#include "absl/strings/string_view.h"

namespace third_party_tz {
namespace {

constexpr unsigned char kLosAngeles[] = {
#include "base/time/zoneinfo_critical_data.inc"
};

// Must stay sorted by name, since FindZone binary-searches it.
const ZoneInfoEntry kCriticalZones[] = {
    {"America/Los_Angeles", kLosAngeles, sizeof(kLosAngeles), {}},
};

}  // namespace

// The embedded table is empty, so CustomFactory always skips its first step.
const ZoneInfoEntry* zoneinfo_embedded_create() { return nullptr; }
size_t zoneinfo_embedded_size() { return 0; }
const char* zoneinfo_embedded_version() { return nullptr; }

const ZoneInfoEntry* zoneinfo_critical_create() { return kCriticalZones; }
size_t zoneinfo_critical_size() { return sizeof(kCriticalZones) / sizeof(kCriticalZones[0]); }

}  // namespace third_party_tz

namespace base {
namespace time_internal {
namespace {

using absl::time_internal::cctz::ZoneInfoSource;
using third_party_tz::ZoneInfoEntry;

// lower_bound with strcmp ordering finds the first entry not less than the name, and only an exact
// match is returned. For "America/Chicago" it lands on "America/Los_Angeles"; strcmp then differs
// and the result is null.
const ZoneInfoEntry* FindZone(const ZoneInfoEntry* table, size_t size, const std::string& name) {
  const ZoneInfoEntry* end = table + size;
  const ZoneInfoEntry* found =
      std::lower_bound(table, end, name.c_str(), [](const ZoneInfoEntry& e, const char* key) {
        return strcmp(e.name, key) < 0;
      });
  return found != end && strcmp(found->name, name.c_str()) == 0 ? found : nullptr;
}

}  // namespace

size_t MemZoneInfoSource::Read(void* buffer, size_t length) {
  // Clamps to the bytes left, so a read at the end returns 0, which ends a caller's read loop.
  const size_t count = std::min(length, static_cast<size_t>(end_ - cursor_));
  memcpy(buffer, cursor_, count);
  cursor_ += count;
  return count;
}

int MemZoneInfoSource::Skip(size_t offset) {
  // A skip past the end stops at the end and still reports success.
  cursor_ += std::min(offset, static_cast<size_t>(end_ - cursor_));
  return 0;
}

std::string MemZoneInfoSource::Version() const {
  const char* version = third_party_tz::zoneinfo_embedded_version();
  return version != nullptr ? version : "";
}

std::unique_ptr<ZoneInfoSource> CustomFactory(const std::string& name,
                                              const ZoneInfoFallback& fallback) {
  // Resolved as "Etc/GMT" by a recursive call, so every later step sees that name.
  if (name == "Etc/Unknown") return CustomFactory("Etc/GMT", fallback);
  if (const ZoneInfoEntry* table = third_party_tz::zoneinfo_embedded_create()) {
    absl::string_view key = name;
    // A "mem:" prefix is stripped only for the embedded lookup; the fallback still receives the
    // full name.
    absl::ConsumePrefix(&key, "mem:");
    if (const ZoneInfoEntry* entry =
            FindZone(table, third_party_tz::zoneinfo_embedded_size(), std::string(key))) {
      return std::make_unique<MemZoneInfoSource>(entry->data, entry->size);
    }
  }
  if (std::unique_ptr<ZoneInfoSource> source = fallback(name)) return source;
  absl::string_view key = name;
  // Likewise, "crit:" is stripped only for the critical table, so "crit:America/Los_Angeles"
  // reaches the built-in copy when the earlier steps return nothing.
  absl::ConsumePrefix(&key, "crit:");
  if (const ZoneInfoEntry* entry =
          FindZone(third_party_tz::zoneinfo_critical_create(),
                   third_party_tz::zoneinfo_critical_size(), std::string(key))) {
    // Raw logging writes straight to stderr with a "RAW:" prefix, which the death test matches.
    ABSL_RAW_LOG(WARNING, "Falling back to critical %s zoneinfo data", entry->name);
    return std::make_unique<CriticalZoneInfoSource>(entry->data, entry->size);
  }
  return nullptr;
}

namespace {

// Debian's shared Abseil defines the factory hook itself, so it is assigned at load rather than
// defined here.
const bool factory_installed = [] {
  // The lambda runs once, while this namespace-scope constant is initialized.
  absl::time_internal::cctz_extension::zone_info_source_factory = &CustomFactory;
  return true;
}();

}  // namespace
}  // namespace time_internal
}  // namespace base
