// `MTRandom`: the 32-bit Mersenne Twister MT19937 (Matsumoto and Nishimura) as a `RandomBase`.
//
//   MTRandom rnd(5489);             // a 32-bit seed
//   MTRandom keyed(std::string("k"));  // a byte-string key (init_by_array)
//   MTRandom weak;                  // seeded from `RandomBase::WeakSeed`
//
// Seeding from a 32-bit value uses the multiplier 1664525 (not the reference 1812433253), so that
// sequence differs from the reference seeding; the array seeding is the reference init_by_array.
// `Rand8` and `Rand16` hand out the bytes of successive `Rand32` words, lowest byte first.
//
// Thread-safety: none. An empty string seed or a raw state of other than 624 words is a
// programming error and stops the process.
#ifndef UTIL_RANDOM_MT_RANDOM_H_
#define UTIL_RANDOM_MT_RANDOM_H_

#include <stdint.h>

#include "absl/strings/string_view.h"
#include "util/random/random_base.h"

class MTRandom : public RandomBase {
 public:
  static constexpr int kMTNumWords = 624;

  struct MTContext {
    uint8_t bytes_left = 0;        // bytes of `byte_buffer` not yet handed out
    int32_t index = kMTNumWords;   // next state word to temper; 624: regenerate first
    uint32_t byte_buffer = 0;      // the word `Rand8` takes bytes from, low byte last handed out
    uint32_t state[kMTNumWords] = {};
  };

  // Seeded from `WeakSeed`.
  MTRandom();
  explicit MTRandom(uint32_t seed);
  explicit MTRandom(absl::string_view seed);
  // `num_words` must be 624: the words become the state as they are.
  MTRandom(const uint32_t* words, int num_words);
  explicit MTRandom(const MTContext& context);
  ~MTRandom() override;

  void Reset(uint32_t seed);
  void Reset(absl::string_view seed);
  void Reset(const uint32_t* words, int num_words);

  MTRandom* Clone() const override;
  uint8_t Rand8() override;
  uint16_t Rand16() override;
  uint32_t Rand32() override;
  uint64_t Rand64() override;

  const MTContext& context() const { return context_; }

 private:
  void InitSeed(uint32_t seed);
  void InitArray(const uint32_t* key, int seed_length);
  void InitRaw(const uint32_t* words, int num_words);
  // Regenerates all 624 state words by the twist.
  void Cycle();
  void ClearContext();

  MTContext context_;
};

#endif  // UTIL_RANDOM_MT_RANDOM_H_
