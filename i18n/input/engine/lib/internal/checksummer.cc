/*
 * Holds the running CRC in two 64-bit words, which each non-empty Extend call updates in place
 * through the shared CRC engine.
 */
#include "i18n/input/engine/lib/internal/checksummer.h"

namespace i18n_input {
namespace engine {

Checksummer::Checksummer(int bits) : crc_(CRC::Default(bits, 0)) {
  crc_->Empty(&crc_low_, &crc_high_);
}

void Checksummer::Extend(const void* data, int64_t n) {
  if (n > 0) crc_->Extend(&crc_low_, &crc_high_, data, n);
}

}  // namespace engine
}  // namespace i18n_input
