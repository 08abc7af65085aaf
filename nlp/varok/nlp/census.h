// `varok_nlp::Census`: a named collection of running statistics. Every key holds a tracker of one
// element type that keeps the count, sum, sum of squares, minimum and maximum of the values added:
//
//   varok_nlp::Census census;
//   census.Get<int>("Decoder/JumpWidth").Add(3);
//   varok_nlp::Add("Decoder/Decode", cycle, &census);  // ".../CPU", ".../Wall", ".../Idle" seconds
//   LOG(INFO) << census.Print();
//
// Keys iterate in ascending byte order. A key's element type is fixed by its first `Get`; asking
// for it with another type is a programming error and stops the process. A tracker never moves
// while its key exists, so references from `Get` stay valid until `Clear`.
//
// `Censuses` gathers censuses under names. Both convert to messages, but the statistics themselves
// are not serialised on this platform: writing keeps only the keys and logs
// "NOT SUPPORTED ON MOBILE PLATFORMS", reading a census that has items logs
// "NOT IMPLEMENTED FOR MOBILE PLATFORMS" (both at ERROR, neither stops the process).
//
// Thread-safety: none; one thread at a time.
#ifndef NLP_VAROK_NLP_CENSUS_H_
#define NLP_VAROK_NLP_CENSUS_H_

#include <stdint.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <type_traits>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/varok/base/timer.h"
#include "nlp/varok/nlp/census.pb.h"

namespace varok_nlp {

namespace census_internal {

// Integer statistics wrap around modulo 2^bits where they leave T (the square of any int past
// 46340 does; values such as a jump width come from package data), instead of overflowing.
template <typename T>
T WrappingAdd(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using Unsigned = std::make_unsigned_t<std::common_type_t<T, unsigned int>>;
    return static_cast<T>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b));
  } else {
    return a + b;
  }
}

template <typename T>
T WrappingMultiply(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using Unsigned = std::make_unsigned_t<std::common_type_t<T, unsigned int>>;
    return static_cast<T>(static_cast<Unsigned>(a) * static_cast<Unsigned>(b));
  } else {
    return a * b;
  }
}

}  // namespace census_internal

// Running statistics of values of type T, all kept in T (the count too). Integer statistics wrap
// around where they leave T.
template <typename T>
struct Tracker {
  T num = 0;
  T sum = 0;
  T sum_sq = 0;
  T min = std::numeric_limits<T>::max();
  T max = std::numeric_limits<T>::lowest();

  void Add(T v) {
    num = census_internal::WrappingAdd<T>(num, 1);
    sum = census_internal::WrappingAdd(sum, v);
    sum_sq = census_internal::WrappingAdd(sum_sq, census_internal::WrappingMultiply(v, v));
    min = std::min(min, v);
    max = std::max(max, v);
  }

  // Adds another tracker's statistics member-wise.
  void Merge(const Tracker& other) {
    num = census_internal::WrappingAdd(num, other.num);
    sum = census_internal::WrappingAdd(sum, other.sum);
    sum_sq = census_internal::WrappingAdd(sum_sq, other.sum_sq);
    min = std::min(min, other.min);
    max = std::max(max, other.max);
  }
};

// The element type codes a census stores (the values of the census message's type enumeration).
enum CensusType : int32_t {
  kCensusInt32 = 1,
  kCensusInt64 = 2,
  kCensusUint32 = 3,
  kCensusUint64 = 4,
  kCensusFloat = 5,
  kCensusDouble = 6,
  kCensusUnknown = 7,
};

template <typename T>
struct CensusTypeOf;
template <>
struct CensusTypeOf<int> {
  static constexpr int32_t kType = kCensusInt32;
};
template <>
struct CensusTypeOf<long long> {  // NOLINT(runtime/int)
  static constexpr int32_t kType = kCensusInt64;
};
template <>
struct CensusTypeOf<unsigned int> {
  static constexpr int32_t kType = kCensusUint32;
};
template <>
struct CensusTypeOf<unsigned long long> {  // NOLINT(runtime/int)
  static constexpr int32_t kType = kCensusUint64;
};
template <>
struct CensusTypeOf<float> {
  static constexpr int32_t kType = kCensusFloat;
};
template <>
struct CensusTypeOf<double> {
  static constexpr int32_t kType = kCensusDouble;
};

class Census {
 public:
  class Obj {
   public:
    virtual ~Obj() = default;
  };
  template <typename T>
  class ObjT : public Obj {
   public:
    T& value() { return value_; }
    const T& value() const { return value_; }

   private:
    T value_;
  };

  struct Item {
    Obj* obj = nullptr;
    int32_t type = kCensusUnknown;
  };

  Census() = default;
  Census(const Census&) = delete;
  Census& operator=(const Census&) = delete;
  ~Census() { Clear(); }

  // The tracker of `key`, created on first use. T is one of int, long long, unsigned int,
  // unsigned long long, float and double.
  template <typename T>
  Tracker<T>& Get(const std::string& key) {
    constexpr int32_t type = CensusTypeOf<T>::kType;
    Item* item = &items_[key];
    if (item->obj == nullptr) {
      item->obj = new ObjT<Tracker<T>>;
      item->type = type;
    }
    CHECK_EQ(type, item->type) << key;
    return static_cast<ObjT<Tracker<T>>*>(item->obj)->value();
  }

  // Deletes every tracker.
  void Clear();

  // Adds `other`'s statistics into the trackers of the same keys, creating missing ones.
  void Merge(const Census& other);

  // One line: per key in order, "key/num=", "key/sum=", "key/mean=", "key/std=", "key/min=" and
  // "key/max=" with their numbers, every field separated by a tab. An empty census prints "".
  std::string Print() const;

  const std::map<std::string, Item>& items() const { return items_; }

  // Clears `pb` and writes one item per entry in key order, each through `SetItem`.
  void Serialize(CensusPB* pb) const;
  // Writes one tracker's statistics into `item` (unsupported here: logs and writes nothing).
  template <typename T>
  void SetItem(const Tracker<T>& tracker, CensusPB::Item* item) const;
  // Replaces the contents with the message's (unsupported here: the census ends up empty).
  void Deserialize(const CensusPB& pb);

 private:
  std::map<std::string, Item> items_;
};

// Censuses under names, in ascending name order. Not thread-safe.
class Censuses {
 public:
  // The census of `name`, created empty when missing.
  Census* Mutable(const std::string& name) { return &censuses_[name]; }
  const std::map<std::string, Census>& censuses() const { return censuses_; }

  // One line per census: the name, directly followed by the census's own line; no newline after
  // the last. No censuses print "".
  std::string Print() const;
  // Merges every census of `other` into the census of the same name here.
  void Merge(const Censuses& other);
  // One survey per census in name order, its census always present.
  void Serialize(CensusesPB* pb) const;
  // Replaces every census by the message's surveys.
  void Deserialize(const CensusesPB& pb);

 private:
  std::map<std::string, Census> censuses_;
};

// Records one timed run of a phase: adds the CPU, wall and idle (wall - CPU, at least 0) seconds
// of `cycle` to the DOUBLE trackers key + "/CPU", key + "/Wall" and key + "/Idle". Returns the
// "/Idle" tracker.
Tracker<double>& Add(absl::string_view key, const varok_base::Timer::Cycle& cycle, Census* census);
// As `Add`, but replaces each of the three trackers by the one observation.
void Set(absl::string_view key, const varok_base::Timer::Cycle& cycle, Census* census);

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_CENSUS_H_
