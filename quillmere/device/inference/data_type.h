// `DataType`: the element types of the engine's tensors, their names and sizes.
//
// Only five values are element types: 1 bool, 3 uint8, 4 int16, 6 int32, 8 float32. The numbering
// is stored in pipeline files (`TensorAttrDef.data_type`), so it never changes; 0 and the holes 2,
// 5 and 7 are not valid types and nothing produces them, but a file may still hold them.
#ifndef QUILLMERE_DEVICE_INFERENCE_DATA_TYPE_H_
#define QUILLMERE_DEVICE_INFERENCE_DATA_TYPE_H_

#include <cstdint>
#include <ostream>

namespace quillmere {
namespace device {
namespace inference {

enum class DataType : uint8_t {
  kInvalid = 0,
  kBool = 1,
  kUint8 = 3,
  kInt16 = 4,
  kInt32 = 6,
  kFloat32 = 8,
};

// "bool", "uint8", "int16", "int32" or "float32"; "invalid" for any other value.
const char* DataTypeString(DataType type);

// The element size in bytes of a valid type. Any other value is a programming error (fatal):
// callers test validity first (`IsValidDataType`).
uint64_t DataTypeSize(DataType type);

// Whether `type` is one of the five element types.
bool IsValidDataType(DataType type);

// Writes `DataTypeString(type)`.
std::ostream& operator<<(std::ostream& os, DataType type);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DATA_TYPE_H_
