// `QuantizationParams`: the affine quantization of an integer tensor.
//
// A quantized value q stands for the real value scale * (q - zero_point). A scale of exactly 0
// marks an unquantized tensor; every test for quantization in the engine is `scale != 0`.
#ifndef QUILLMERE_DEVICE_INFERENCE_QUANTIZATION_PARAMS_H_
#define QUILLMERE_DEVICE_INFERENCE_QUANTIZATION_PARAMS_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/status/statusor.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/pipeline_generated.h"

namespace quillmere {
namespace device {
namespace inference {

struct QuantizationParams {
  QuantizationParams() = default;
  QuantizationParams(int32_t zero_point, double scale) : zero_point(zero_point), scale(scale) {}
  // The fields of a pipeline file's table; null (absent) gives zero point 0 and scale 0.
  explicit QuantizationParams(const QuantizationParamsDef* def);

  bool is_quantized() const { return scale != 0; }

  // Equal zero points and scales closer than 2^-23.
  static bool Equal(const QuantizationParams& a, const QuantizationParams& b);

  // "(unquant)" when the scale is 0, else "zero=<zero point>, scale=<scale as %g>".
  std::string DebugString() const;

  // Parameters that map [rmin, rmax] onto the full range of `type` (uint8, int16 or int32; one
  // step narrower at the bottom when `narrow_range`), with 0 exactly representable. Fails with
  // INVALID_ARGUMENT for other types, for a range that excludes 0, for rmin == rmax other than
  // both 0 (which gives zero point 0 and scale 0), and for a zero point that cannot be nudged into
  // the quantized range.
  static absl::StatusOr<QuantizationParams> FromRange(DataType type, double rmin, double rmax,
                                                      bool narrow_range);

  int32_t zero_point = 0;
  double scale = 0;
};

// The real range that `type` covers under `q`: for uint8, int16 and int32 stores the real values
// of the type's smallest and largest quantized values and returns true; for other types stores
// nothing and returns false.
bool GetQuantizationRange(DataType type, const QuantizationParams& q, double* min, double* max);

// Writes `q.DebugString()`.
std::ostream& operator<<(std::ostream& os, const QuantizationParams& q);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_QUANTIZATION_PARAMS_H_
