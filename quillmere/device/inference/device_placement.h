// `DevicePlacement`: the address of a device queue: a driver's device type and a queue index.
//
// Text form: the device type alone for any queue ("tflite"), ":t" for the transfer queue
// ("tflite:t"), ":" and the index for a dispatch queue ("tflite:0"). Parsing never fails: a
// malformed index reads as the digits before the first non-digit, as `strtol` would.
//
//   DevicePlacement p = DevicePlacement::FromString("tflite:t");  // ("tflite", kTransferQueue)
//   ASSIGN_OR_RETURN(DeviceQueue* queue, driver->ResolvePlacement(p));
//
// A plain copyable value.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_PLACEMENT_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_PLACEMENT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"

namespace quillmere {
namespace device {
namespace inference {

struct DevicePlacement {
  // Any queue of the driver: its first dispatch queue.
  static constexpr int32_t kAnyQueue = -1;
  // The driver's transfer queue (its first dispatch queue when it has none).
  static constexpr int32_t kTransferQueue = -2;

  DevicePlacement() = default;
  DevicePlacement(std::string device_type, int32_t queue)
      : device_type(std::move(device_type)), queue(queue) {}

  // Splits at the first ':' only: the first piece is the device type; a second piece "t" is the
  // transfer queue, any other non-empty one a signed decimal (white space and one sign accepted;
  // overflow clamps to the int32 limit on the side of the sign); none or an empty one is
  // `kAnyQueue`.
  static DevicePlacement FromString(absl::string_view text);

  // "" for an empty device type whatever the queue; otherwise the text form above, with other
  // negative queues printed as numbers.
  std::string ToString() const;
  std::string DebugString() const { return ToString(); }
  std::string DebugStringShort() const { return ToString(); }

  friend bool operator==(const DevicePlacement& a, const DevicePlacement& b) {
    return a.device_type == b.device_type && a.queue == b.queue;
  }
  friend bool operator!=(const DevicePlacement& a, const DevicePlacement& b) { return !(a == b); }

  // The device type of the driver meant; empty means no particular device.
  std::string device_type;
  int32_t queue = kAnyQueue;
};

// Writes `placement.ToString()`.
std::ostream& operator<<(std::ostream& os, const DevicePlacement& placement);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_PLACEMENT_H_
