// Bob Jenkins' 96-bit mix step (the `mix` of his 1996 lookup2 hash): nine subtract-and-XOR rounds
// over three 32-bit words. Hashes built from it are pinned by stored values and tests, so the
// rounds never change.
#ifndef UTIL_HASH_JENKINS_MIX_H_
#define UTIL_HASH_JENKINS_MIX_H_

#include <stdint.h>

namespace util_hash {

// The golden-ratio word lookup2 starts its second lane with.
inline constexpr uint32_t kJenkinsGoldenRatio = 0x9e3779b9u;

inline void JenkinsMix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

}  // namespace util_hash

#endif  // UTIL_HASH_JENKINS_MIX_H_
