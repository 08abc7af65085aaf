// Little-endian words and 4-byte padding of the dictionary image (see dictionary_file.h).
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_FILE_CODEC_UTIL_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_FILE_CODEC_UTIL_H_

#include <cstdint>
#include <ostream>

namespace i18n_kestrin {
namespace dictionary {
namespace filecodec_util {

// The 32-bit little-endian word at `p`, at any alignment.
inline int32_t ReadInt(const char* p) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) |
                              static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 |
                              static_cast<uint32_t>(bytes[3]) << 24);
}

// Writes `value` as a 32-bit little-endian word.
inline void WriteInt(int32_t value, std::ostream* output) {
  const uint32_t word = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8),
                         static_cast<char>(word >> 16), static_cast<char>(word >> 24)};
  output->write(bytes, 4);
}

// The number of filler bytes that round `n` up to a multiple of 4.
inline int Rup4(int n) { return (-n) & 3; }

}  // namespace filecodec_util
}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_FILE_CODEC_UTIL_H_
