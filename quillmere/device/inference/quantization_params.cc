/*
 * Builds QuantizationParams from a pipeline table, compares them within a float epsilon, formats
 * them, and converts between real ranges and parameters. FromRange and GetQuantizationRange both
 * take the integer bounds of a type from QuantizedRange, so each accepts only uint8, int16 and
 * int32. Neither applies the other's narrow-range step.
 */
#include "quillmere/device/inference/quantization_params.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "absl/strings/str_format.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Scales closer than one float32 epsilon are the same step.
constexpr double kScaleTolerance = 1.1920928955078125e-07;  // 2^-23

// The quantized range of an integer type; false for the others.
bool QuantizedRange(DataType type, double* qmin, double* qmax) {
  // The bounds are doubles, which hold even the int32 extremes exactly.
  switch (type) {
    case DataType::kUint8:
      *qmin = 0;
      *qmax = 255;
      return true;
    case DataType::kInt16:
      *qmin = -32768;
      *qmax = 32767;
      return true;
    case DataType::kInt32:
      *qmin = -2147483648.0;
      *qmax = 2147483647.0;
      return true;
    default:
      return false;
  }
}

}  // namespace

QuantizationParams::QuantizationParams(const QuantizationParamsDef* def) {
  // A null table leaves zero point 0 and scale 0, which is unquantized.
  if (def == nullptr) return;
  zero_point = def->zero_point();
  scale = def->scale();
}

bool QuantizationParams::Equal(const QuantizationParams& a, const QuantizationParams& b) {
  // The test is strict: a difference of exactly 2^-23 is not equal.
  return a.zero_point == b.zero_point && std::fabs(a.scale - b.scale) < kScaleTolerance;
}

std::string QuantizationParams::DebugString() const {
  // Only a scale of exactly 0 counts as unquantized; %g prints six significant digits, so 2/255
  // shows as 0.00784314.
  if (scale == 0) return "(unquant)";
  return absl::StrFormat("zero=%d, scale=%g", zero_point, scale);
}

absl::StatusOr<QuantizationParams> QuantizationParams::FromRange(DataType type, double rmin,
                                                                 double rmax,
                                                                 bool narrow_range) {
  double qmin = 0;
  double qmax = 0;
  if (!QuantizedRange(type, &qmin, &qmax)) {
    return util::InvalidArgumentErrorBuilder()
           << "Unsupported data type for quantization: " << DataTypeString(type);
  }
  // With a narrow range, uint8 runs from 1 to 255, which gives 254 steps.
  if (narrow_range) qmin += 1;
  // The range must contain 0; rmin=0.5, rmax=1 fails here.
  if (rmin > 0 || rmax < 0) {
    return util::InvalidArgumentErrorBuilder()
           << "0 should always be representable but is not with rmin=" << rmin
           << ", rmax=" << rmax;
  }
  // Because -0.0 == 0.0, the range (-0.0, 0.0) also takes the unquantized return.
  if (rmin == rmax) {
    if (rmin == 0) return QuantizationParams(0, 0);
    return util::InvalidArgumentErrorBuilder() << "rmin==rmax but only valid for 0, have " << rmin;
  }
  // For uint8 over [-1, 1], the scale is 2/255. from_min is 0 + 127.5 = 127.5 and from_max is 255
  // - 127.5 = 127.5. The errors are 127.5 and 382.5, so from_min is chosen and it rounds to 128.
  const double scale = (rmax - rmin) / (qmax - qmin);
  const double from_min = qmin - rmin / scale;
  const double from_max = qmax - rmax / scale;
  const double from_min_error = std::fabs(qmin) + std::fabs(rmin / scale);
  const double from_max_error = std::fabs(qmax) + std::fabs(rmax / scale);
  // The candidate whose endpoint has the smaller error wins, and a tie goes to from_max. For int16
  // over [-2, 2], both candidates are -0.5, and the errors are 65535.5 and 65534.5.
  const double zero_point = from_min_error < from_max_error ? from_min : from_max;
  double nudged;
  if (zero_point < qmin) {
    nudged = qmin;
  } else if (zero_point > qmax) {
    nudged = qmax;
  } else {
    // std::round takes halves away from zero, so -0.5 becomes -1.
    nudged = std::round(zero_point);
  }
  // Written so that a NaN (from an infinite range) fails here rather than reaching the cast.
  if (!(nudged >= qmin && nudged <= qmax)) {
    return util::InvalidArgumentErrorBuilder()
           << "Nudged zero point must be in quantized range; " << static_cast<int64_t>(qmin)
           << " <= " << nudged << " <= " << static_cast<int64_t>(qmax);
  }
  return QuantizationParams(static_cast<int32_t>(nudged), scale);
}

// For uint8 with zero point 10 and scale 0.5: 0.5*(0-10) = -5 and 0.5*(255-10) = 122.5.
bool GetQuantizationRange(DataType type, const QuantizationParams& q, double* min, double* max) {
  double qmin = 0;
  double qmax = 0;
  if (!QuantizedRange(type, &qmin, &qmax)) return false;
  *min = q.scale * (qmin - q.zero_point);
  *max = q.scale * (qmax - q.zero_point);
  return true;
}

std::ostream& operator<<(std::ostream& os, const QuantizationParams& q) {
  return os << q.DebugString();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
