#include "quillmere/device/mt/embedded/file_handle.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {

FileHandle::~FileHandle() = default;

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
