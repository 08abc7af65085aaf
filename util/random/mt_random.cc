/*
 * Implements the Mersenne Twister state machine behind MTRandom. Every seeding path clears the
 * context, fills the 624-word state and sets the index to 624, so the first Rand32 regenerates the
 * whole state with Cycle before tempering a word. Later calls temper words in order until the
 * index reaches 624 again. Rand8 and Rand16 take bytes out of buffered Rand32 words, and Rand64
 * joins two words. The context is the generator's only state, so copying it, as Clone does,
 * resumes the sequence at the same point, pending bytes included.
 */
#include "util/random/mt_random.h"

#include <cstring>
#include <vector>

#include "absl/log/check.h"

namespace {

// Offset of the partner word in the twist: word k is rebuilt from word k+397, wrapping past the
// end of the state.
constexpr int kMiddleWord = 397;
// Indexed by the low bit of y, so the matrix constant is XORed in only for odd y, without a
// branch.
constexpr uint32_t kMatrix[2] = {0, 0x9908B0DFu};
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7fffffffu;

// Tempering only transforms the output word; the state word it came from is left unchanged.
uint32_t Temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

}  // namespace

MTRandom::MTRandom() {
  ClearContext();
  // Zero-filled so that bytes WeakSeed leaves unwritten are zero in the copied words.
  uint8_t buf[128] = {};
  const int n = WeakSeed(buf, sizeof(buf));
  uint32_t words[32];
  std::memcpy(words, buf, sizeof(words));
  // WeakSeed writes at least the counter and the cycle counter, so there is at least one word.
  InitArray(words, (n + 3) / 4);
}

MTRandom::MTRandom(uint32_t seed) { Reset(seed); }

MTRandom::MTRandom(absl::string_view seed) { Reset(seed); }

MTRandom::MTRandom(const uint32_t* words, int num_words) { Reset(words, num_words); }

MTRandom::MTRandom(const MTContext& context) : context_(context) {}

MTRandom::~MTRandom() { ClearContext(); }

void MTRandom::Reset(uint32_t seed) {
  ClearContext();
  InitSeed(seed);
}

void MTRandom::Reset(absl::string_view seed_str) {
  CHECK(seed_str.length() > 0u) << ": MTRandom can not be initialized with an empty string";
  ClearContext();
  // Bytes pack little-endian into zero-filled words: the 3 bytes 01 02 03 give the single word
  // 0x00030201, the same as with a fourth zero byte, and 5 bytes give (5+3)/4 = 2 words.
  std::vector<uint32_t> words((seed_str.size() + 3) / 4, 0);
  for (size_t i = 0; i < seed_str.size(); ++i) {
    words[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(seed_str[i])) << (8 * (i % 4));
  }
  InitArray(words.data(), static_cast<int>(words.size()));
}

void MTRandom::Reset(const uint32_t* words, int num_words) {
  CHECK(num_words == kMTNumWords) << ": MTRandom must be initialized with a buffer of size "
                                  << kMTNumWords;
  ClearContext();
  InitRaw(words, num_words);
}

MTRandom* MTRandom::Clone() const { return new MTRandom(context_); }

void MTRandom::ClearContext() { context_ = MTContext(); }

void MTRandom::InitSeed(uint32_t seed) {
  uint32_t* mt = context_.state;
  mt[0] = seed;
  for (int i = 1; i < kMTNumWords; ++i) {
    mt[i] = 1664525u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
  }
  // Index 624 defers the first twist to the first draw.
  context_.index = kMTNumWords;
}

void MTRandom::InitArray(const uint32_t* key, int seed_length) {
  CHECK(seed_length > 0);
  uint32_t* mt = context_.state;
  mt[0] = 19650218u;
  for (int i = 1; i < kMTNumWords; ++i) {
    mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
  }
  int i = 1;
  int j = 0;
  // Runs max(624, seed_length) steps, so every key word is mixed in at least once and every state
  // word is touched; j wraps to reuse a short key.
  for (int k = kMTNumWords > seed_length ? kMTNumWords : seed_length; k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] +
            static_cast<uint32_t>(j);
    ++i;
    ++j;
    if (i >= kMTNumWords) {
      // On wrap, word 0 takes the value of word 623 and mixing resumes at 1, so mt[i-1] always
      // refers to the word just mixed.
      mt[0] = mt[kMTNumWords - 1];
      i = 1;
    }
    if (j >= seed_length) j = 0;
  }
  for (int k = kMTNumWords - 1; k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
    ++i;
    if (i >= kMTNumWords) {
      mt[0] = mt[kMTNumWords - 1];
      i = 1;
    }
  }
  // Setting the top bit keeps the state from being all zero, a state the twist would never leave.
  mt[0] = 0x80000000u;
  context_.index = kMTNumWords;
}

void MTRandom::InitRaw(const uint32_t* words, int num_words) {
  CHECK(num_words == kMTNumWords) << ": InitRaw num_words mismatch.";
  std::memcpy(context_.state, words, sizeof(context_.state));
  context_.index = kMTNumWords;
}

void MTRandom::Cycle() {
  uint32_t* mt = context_.state;
  int k = 0;
  // The first 227 words take their partner from old, not yet rebuilt words ahead of k.
  for (; k < kMTNumWords - kMiddleWord; ++k) {
    const uint32_t y = (mt[k] & kUpperMask) | (mt[k + 1] & kLowerMask);
    mt[k] = mt[k + kMiddleWord] ^ (y >> 1) ^ kMatrix[y & 1];
  }
  // Here k + (397 - 624) = k - 227, so the partner is a word the first loop has already rebuilt.
  for (; k < kMTNumWords - 1; ++k) {
    const uint32_t y = (mt[k] & kUpperMask) | (mt[k + 1] & kLowerMask);
    mt[k] = mt[k + (kMiddleWord - kMTNumWords)] ^ (y >> 1) ^ kMatrix[y & 1];
  }
  // The last word pairs with the new mt[0] and takes the rebuilt mt[396].
  const uint32_t y = (mt[kMTNumWords - 1] & kUpperMask) | (mt[0] & kLowerMask);
  mt[kMTNumWords - 1] = mt[kMiddleWord - 1] ^ (y >> 1) ^ kMatrix[y & 1];
  context_.index = 0;
}

uint32_t MTRandom::Rand32() {
  if (context_.index >= kMTNumWords) Cycle();
  return Temper(context_.state[context_.index++]);
}

uint64_t MTRandom::Rand64() {
  // Drawing the high word in its own statement fixes the order, which the operands of | alone
  // would leave unspecified.
  const uint64_t high = Rand32();
  return high << 32 | Rand32();
}

uint8_t MTRandom::Rand8() {
  // The buffered word shifts right one byte per call, handing out bytes 1 to 3 after byte 0 went
  // out with the draw.
  if (context_.bytes_left > 0) {
    --context_.bytes_left;
    context_.byte_buffer >>= 8;
    return static_cast<uint8_t>(context_.byte_buffer);
  }
  context_.byte_buffer = Rand32();
  context_.bytes_left = 3;
  return static_cast<uint8_t>(context_.byte_buffer);
}

uint16_t MTRandom::Rand16() {
  // The first byte becomes the high half: a fresh word w gives (w & 0xff) << 8 | (w >> 8 & 0xff).
  const uint16_t high = Rand8();
  return static_cast<uint16_t>(high << 8 | Rand8());
}
