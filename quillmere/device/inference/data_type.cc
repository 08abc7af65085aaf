/*
 * Maps each DataType value to its name, its element size and its validity, using three switches
 * over the same five types, and writes a type to a stream by name. Any other value, including 0
 * and the gaps in the numbering, falls to each switch's default.
 */
#include "quillmere/device/inference/data_type.h"

#include "absl/log/check.h"

namespace quillmere {
namespace device {
namespace inference {

const char* DataTypeString(DataType type) {
  switch (type) {
    case DataType::kBool:
      return "bool";
    case DataType::kUint8:
      return "uint8";
    case DataType::kInt16:
      return "int16";
    case DataType::kInt32:
      return "int32";
    case DataType::kFloat32:
      return "float32";
    default:
      return "invalid";
  }
}

uint64_t DataTypeSize(DataType type) {
  switch (type) {
    case DataType::kBool:
    case DataType::kUint8:
      return 1;
    case DataType::kInt16:
      return 2;
    case DataType::kInt32:
    case DataType::kFloat32:
      return 4;
    default:
      // A type outside the five is fatal here. The return after it only satisfies the compiler,
      // because CHECK(false) never returns.
      CHECK(false) << "Unsupported data type";
      return 0;
  }
}

bool IsValidDataType(DataType type) {
  switch (type) {
    case DataType::kBool:
    case DataType::kUint8:
    case DataType::kInt16:
    case DataType::kInt32:
    case DataType::kFloat32:
      return true;
    default:
      return false;
  }
}

std::ostream& operator<<(std::ostream& os, DataType type) { return os << DataTypeString(type); }

}  // namespace inference
}  // namespace device
}  // namespace quillmere
