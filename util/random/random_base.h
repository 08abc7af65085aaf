// `RandomBase`: the abstract source of pseudo-random numbers that table construction draws hash
// parameters from. A generator supplies `Rand8`, `Rand16`, `Rand32`, `Rand64` and `Clone`; the
// base derives uniform integers, floats, doubles, exponential draws and strings from them.
//
//   MTRandom rnd(42);
//   uint32_t bucket = rnd.UnbiasedUniform(10);  // 0..9 without modulo bias
//   double x = rnd.RandDouble();                 // [0, 1)
//
// `WeakSeed` makes seed bytes from a process-wide counter, the cycle counter, the clock and the
// host name: distinct between calls, but predictable. It serves table construction and must
// never seed anything security-relevant.
//
// Thread-safety: a generator is not thread-safe; `WeakSeed` may be called from any thread.
// Negative sizes passed to `UnbiasedUniform` or `RandString` are programming errors (fatal).
#ifndef UTIL_RANDOM_RANDOM_BASE_H_
#define UTIL_RANDOM_RANDOM_BASE_H_

#include <stdint.h>

#include <string>

class RandomBase {
 public:
  RandomBase() = default;
  RandomBase(const RandomBase&) = delete;
  RandomBase& operator=(const RandomBase&) = delete;
  virtual ~RandomBase() = default;

  // A new generator of the same kind continuing this one's sequence; the caller owns it.
  virtual RandomBase* Clone() const = 0;
  virtual uint8_t Rand8() = 0;
  virtual uint16_t Rand16() = 0;
  virtual uint32_t Rand32() = 0;
  virtual uint64_t Rand64() = 0;

  // `desired_len` bytes from `Rand8`.
  virtual std::string RandString(int desired_len);
  // Uniform in [0, n) without modulo bias; 0 (after drawing one word) when n is 0.
  virtual int32_t UnbiasedUniform(int32_t n);
  virtual uint64_t UnbiasedUniform64(uint64_t n);
  // Uniform in [0, 1): 23 (float) or 52 (double) random fraction bits.
  virtual float RandFloat();
  virtual double RandDouble();
  // `Rand32() mod n`, slightly biased; 0 when n is 0 (a word is drawn all the same).
  virtual int32_t Uniform(int32_t n);
  virtual uint32_t operator()() { return Rand32(); }
  virtual int32_t operator()(int32_t n) { return Uniform(n); }

  // Exponentially distributed with mean 1.
  double RandExponential();

  // Writes up to `len` weak seed bytes into `buf` and returns how many it wrote: a counter (2
  // bytes), the cycle counter (8), the time in nanoseconds (up to 8) and the host name.
  static int WeakSeed(uint8_t* buf, int len);
  // The bytes `WeakSeed` writes into a buffer of `len` bytes.
  static std::string WeakSeed(int len);
  // A 32-bit seed hashed from 1,024 weak seed bytes.
  static uint32_t WeakSeed32();
};

#endif  // UTIL_RANDOM_RANDOM_BASE_H_
