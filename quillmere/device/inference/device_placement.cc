#include "quillmere/device/inference/device_placement.h"

#include <cstdint>
#include <limits>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Reads a signed decimal as `strtol` does, held to int32: leading white space and one sign, then
// the digits up to the first non-digit (0 when there are none); overflow gives the limit on the
// side of the sign.
int32_t ParseQueueIndex(absl::string_view text) {
  size_t i = 0;
  while (i < text.size() && absl::ascii_isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a magnitude; one past INT32_MAX is the magnitude of INT32_MIN.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                 : int64_t{std::numeric_limits<int32_t>::max()};
  int64_t magnitude = 0;
  for (; i < text.size() && absl::ascii_isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

DevicePlacement DevicePlacement::FromString(absl::string_view text) {
  DevicePlacement placement;
  const size_t colon = text.find(':');
  placement.device_type = std::string(text.substr(0, colon));
  if (colon == absl::string_view::npos) return placement;
  const absl::string_view queue = text.substr(colon + 1);
  if (queue.empty()) return placement;
  placement.queue = queue == "t" ? kTransferQueue : ParseQueueIndex(queue);
  return placement;
}

std::string DevicePlacement::ToString() const {
  if (device_type.empty()) return "";
  if (queue == kTransferQueue) return absl::StrCat(device_type, ":t");
  if (queue == kAnyQueue) return device_type;
  return absl::StrCat(device_type, ":", queue);
}

std::ostream& operator<<(std::ostream& os, const DevicePlacement& placement) {
  return os << placement.ToString();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
