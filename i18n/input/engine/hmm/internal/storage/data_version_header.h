// DataVersionHeader: the 16-byte version header stored in front of user data, handed by const
// reference to the versioned loads of dictionaries (storage_utils.h).
//
// Layout (little-endian, as it lies in memory): `checksum` at byte 0, `major` at byte 8, `minor`
// at byte 12. The checksum covers bytes 8 to 15; a checksum of 0 means that no version is set.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_VERSION_HEADER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_VERSION_HEADER_H_

#include <cstdint>

namespace i18n_input {
namespace engine {

struct DataVersionHeader {
  uint64_t checksum = 0;
  uint32_t major = 1;
  uint32_t minor = 0;
};

static_assert(sizeof(DataVersionHeader) == 16, "DataVersionHeader is stored as 16 bytes");

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_VERSION_HEADER_H_
