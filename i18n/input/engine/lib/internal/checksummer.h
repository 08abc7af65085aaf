// Checksummer: a running CRC over the bytes a model feeds it, with the library's default
// polynomial of the chosen width (util/hash/crc.h).
//
//   Checksummer checksummer(32);
//   checksummer.Extend(header, 8);
//   uint64_t checksum = checksummer.crc_low_;
//
// Users read the value directly: `crc_low_` holds a CRC of up to 64 bits, `crc_high_` the upper
// half of a wider one. One thread at a time.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_CHECKSUMMER_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_CHECKSUMMER_H_

#include <cstdint>

#include "util/hash/crc.h"

namespace i18n_input {
namespace engine {

class Checksummer {
 public:
  // Starts from the CRC of no bytes. `bits` lies between 8 and 128 (fatal otherwise).
  explicit Checksummer(int bits);

  // Feeds `n` bytes; `n` must not be negative.
  void Extend(const void* data, int64_t n);

  const CRC* crc_;  // shared process-wide engine, not owned
  uint64_t crc_low_ = 0;
  uint64_t crc_high_ = 0;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_CHECKSUMMER_H_
