// Approximate tables: for a fixed key set, answer which code a 64-bit key carries, in little
// memory, at the price of a bounded chance of a wrong answer for keys outside the set. Every table
// of the approximate-map store is read from a table record of a container image:
//
//   std::unique_ptr<nlp::ApproxTable> table(nlp::ApproxTable::LoadApproxTable(&reader, 8));
//   uint64_t code;
//   if (table != nullptr && table->Query(key, &code)) ...
//
// Record (each group padded to the padding factor p): int32 table type (a value of
// nlp::ApproxParams::Implementation) and int32 subtype; the
// header int32 `false_positive_rate`, int32 `false_negative_rate`, int32 `misassignment_rate`,
// uint64 `num_keys`, uint64 `max_code` (28 bytes); then the kind's body. Bloomier filters (type 0,
// subtypes 1 to 4) and the unary Bloom filter (type 2) carry a packed array and their hash
// functions (bloomier_filter.h); the test table (type 4) carries `num_keys` (key, code) pairs.
//
// Records come from model packages: every failure is logged at WARNING and the factory returns
// null; no count from a record sizes an allocation before it is checked against the bytes left.
// Thread-safety: loaded tables are read-only; Query and BoundedQuery may run on any thread.
#ifndef NLP_APPROX_MAP_INTERNAL_APPROX_TABLE_H_
#define NLP_APPROX_MAP_INTERNAL_APPROX_TABLE_H_

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "nlp/approx_map/internal/approx_array.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/approx_map/public/input_reader.h"
#include "util/random/random_base.h"

namespace nlp {

// x -> (multiplier x + offset) mod p, the product and sum wrapping at 2^64; p = 0 means no
// remainder.
template <typename T>
class UniversalHash {
 public:
  // Bytes of one stored function: multiplier, offset and modulus.
  static constexpr uint64_t kRecordBytes = 3 * sizeof(T);

  UniversalHash() = default;
  UniversalHash(T multiplier, T offset, T p) : multiplier_(multiplier), offset_(offset), p_(p) {}

  T operator()(const T& x) const {
    const T v = multiplier_ * x + offset_;
    return p_ == 0 ? v : v % p_;
  }

  // Reads the three words and the padding after them.
  bool Load(approx_map::InputReader* reader, int padding_factor) {
    return reader->Read(&multiplier_, sizeof(T)) && reader->Read(&offset_, sizeof(T)) &&
           reader->Read(&p_, sizeof(T)) &&
           approx_map::SkipPadding(reader, kRecordBytes, padding_factor);
  }

  T multiplier() const { return multiplier_; }
  T offset() const { return offset_; }
  T p() const { return p_; }
  void set_p(T p) { p_ = p; }

  // The largest prime below 2^64.
  static constexpr unsigned long long kLargePrime = 18446744073709551557ull;  // NOLINT

  // Trial division; 1 counts as prime. Slow (and says so) above 2^50.
  static bool IsPrime(unsigned long long x) {  // NOLINT(runtime/int)
    if (x == 1 || x == 2 || x == 3 || x == kLargePrime) return true;
    if (x > kLargePrime || x % 2 == 0 || x % 3 == 0) return false;
    if (x > (1ull << 50)) LOG(WARNING) << "This primality test will be slow.";
    const unsigned long long limit =  // NOLINT(runtime/int)
        static_cast<unsigned long long>(std::ceil(std::sqrt(static_cast<double>(x))));
    unsigned long long step = 2;  // NOLINT(runtime/int)
    for (unsigned long long d = 5; d <= limit; d += step, step = 6 - step) {  // NOLINT
      if (x % d == 0) return false;
    }
    return true;
  }
  // The smallest prime from `n` up (0 gives 1; 1, 2 and 3 give themselves).
  static unsigned long long GetNextPrime(unsigned long long n) {  // NOLINT(runtime/int)
    CHECK(n <= kLargePrime);
    if (n < 4) return n == 0 ? 1 : n;
    unsigned long long candidate = n | 1;  // NOLINT(runtime/int)
    while (!IsPrime(candidate)) candidate += 2;
    return candidate;
  }
  // The largest odd prime at most `n`, 1 counting as prime (so 2 gives 1).
  static unsigned long long GetPreviousPrime(unsigned long long n) {  // NOLINT(runtime/int)
    CHECK(n > 0);
    unsigned long long candidate = n % 2 == 0 ? n - 1 : n;  // NOLINT(runtime/int)
    while (!IsPrime(candidate)) candidate -= 2;
    return candidate;
  }

  // Draws an odd multiplier below p (0 when p is 1) and an offset below p; p must be set.
  bool PickRandomParameters(RandomBase* rnd) {
    CHECK(rnd);
    if (p_ == 1) {
      multiplier_ = 0;
    } else {
      CHECK(p_ > 0);
      multiplier_ = (rnd->Rand64() % (p_ - 1)) | 1;
    }
    offset_ = rnd->Rand64() % p_;
    return true;
  }

 private:
  T multiplier_ = 0;
  T offset_ = 0;
  T p_ = 0;
};

class ApproxTable {
 public:
  ApproxTable() = default;
  ApproxTable(const ApproxTable&) = delete;
  ApproxTable& operator=(const ApproxTable&) = delete;
  virtual ~ApproxTable() = default;

  // True, with the code, when `key` is taken as present. May write `code` even when false.
  virtual bool Query(const uint64_t& key, uint64_t* code) const = 0;
  // Trades a higher false-positive rate for speed; false for tables that cannot.
  virtual bool IncreaseFalsePositiveRate(int n);
  // Reads the body of the record (after type and subtype).
  virtual bool Load(approx_map::InputReader* reader, int padding_factor) = 0;
  virtual bool LoadHeader(approx_map::InputReader* reader, int padding_factor);
  virtual bool LoadApproxArray(approx_map::InputReader* reader, int padding_factor);
  virtual bool LoadHashFuncs(approx_map::InputReader* reader, int padding_factor);

  // Reads a whole table record into a new table the caller owns; null on failure.
  static ApproxTable* LoadApproxTable(approx_map::InputReader* reader, int padding_factor);

  int32_t false_positive_rate() const { return false_positive_rate_; }
  int32_t false_negative_rate() const { return false_negative_rate_; }
  int32_t misassignment_rate() const { return misassignment_rate_; }
  uint64_t num_keys() const { return num_keys_; }
  uint64_t max_code() const { return max_code_; }
  const ApproxArray* array() const { return array_.get(); }
  const std::vector<UniversalHash<unsigned long long>>& hash_funcs() const { return hashes_; }

 protected:
  int32_t false_positive_rate_ = 0;
  int32_t false_negative_rate_ = 0;
  int32_t misassignment_rate_ = 0;
  bool increased_ = false;
  uint64_t num_keys_ = 0;
  uint64_t max_code_ = 0;
  std::unique_ptr<ApproxArray> array_;
  std::vector<UniversalHash<unsigned long long>> hashes_;
};

// A table that never misses a stored key.
class OneSidedTable : public ApproxTable {
 public:
  OneSidedTable();
};

// A table that can also answer whether a key's code is at most a bound.
class BoundedTable : public OneSidedTable {
 public:
  // Query, then true only when the code is at most `bound`; writes the code either way.
  virtual bool BoundedQuery(const uint64_t& key, const uint64_t& bound, uint64_t* code) const;
};

// An exact map from key to code, for tests of the layers above.
class TestTable : public BoundedTable {
 public:
  bool Query(const uint64_t& key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

 private:
  std::map<uint64_t, uint64_t> codes_;
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_APPROX_TABLE_H_
