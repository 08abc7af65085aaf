// Structured approximate maps: from a short sequence of items (word ids) to a value, storing no
// keys. Each key length L has a set of approximate tables and a value table; the chained hash of
// a key's first L items (in iteration order) picks one table of set L, whose code the value table
// turns into the value.
//
//   std::unique_ptr<nlp::StructuredMap<uint32_t, uint64_t, nlp::OfflineNGramHash>> map(
//       nlp::StructuredMap<uint32_t, uint64_t, nlp::OfflineNGramHash>::GetStructuredMap(
//           &reader, 8, nlp::StructuredParams::Affix, true));
//   int order;
//   uint64_t value;
//   if (map != nullptr && map->GetLongestExtension(ids, n, 0, &value, &order)) ...
//
// Six classes, chosen by the params' constraint and direction:
// - iterator maps (`ForwardMap`, `ReverseMap`) probe each length on its own;
// - affix maps (`PrefixMap`, `SuffixMap`) probe lengths 1, 2, ... and stop at the first miss, so a
//   key is found only when every shorter prefix (in iteration order) is found too;
// - bounded maps (`BoundedPrefixMap`, `BoundedSuffixMap`) as affix maps, each probe bounded by the
//   code found one length shorter.
// `ReverseIter` iterates from the last item, so a suffix map's longest extension of a word window
// is its longest stored suffix: n-gram backoff.
//
// Body (after the container's file code and StructuredParams; padded groups): int32 number of
// table sets and int32 number of value tables; per set its int32 index (key length - 1), a value
// table (every set, or only the first when one table is shared) and a table set; uint64 seed.
//
// Images come from model packages: load failures log a WARNING and give null or false; set indexes
// are checked to be in range and distinct. Lookups take at most 32 items (longer windows are
// refused or cut to the longest key), allocate nothing, and may run concurrently once loaded.
#ifndef NLP_APPROX_MAP_INTERNAL_STRUCTURED_MAP_H_
#define NLP_APPROX_MAP_INTERNAL_STRUCTURED_MAP_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/approx_map/internal/approx_container.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/internal/approx_table.h"
#include "nlp/approx_map/internal/value_table.h"
#include "nlp/approx_map/public/input_reader.h"

// Comma-separated false-positive increases, one per key length, applied to every table at load.
ABSL_DECLARE_FLAG(std::string, increase_false_pos_rate);

namespace nlp {

// The item hash of the n-gram language model: a word id as it is.
struct OfflineNGramHash {
  uint64_t operator()(uint32_t item) const { return item; }
};

// Iteration orders over a key of n items: k-th item first to last, or last to first.
struct ForwardIter {
  template <typename K>
  static const K& Item(const K* items, int /*n*/, int k) {
    return items[k];
  }
};
struct ReverseIter {
  template <typename K>
  static const K& Item(const K* items, int n, int k) {
    return items[n - 1 - k];
  }
};

// The chained key hash: h(0) = 0, h(L) = IncrHash(L-th item in iteration order, L - 1, h(L - 1)).
template <typename K, typename H, typename Iter>
class IterHashFunc {
 public:
  explicit IterHashFunc(uint64_t seed) : seed_(seed) {}

  // Mixes the item with the seed and its position, then adds `previous` modulo 2^64 - 59.
  uint64_t IncrHash(const K& item, int position, const uint64_t& previous) const {
    uint64_t a = static_cast<uint64_t>(H()(item));
    uint64_t b = 0xE08C1D668B756F82ULL;
    uint64_t c = seed_ + static_cast<uint64_t>(static_cast<int64_t>(position));
    a -= b; a -= c; a ^= c >> 43;
    b -= c; b -= a; b ^= a << 9;
    c -= a; c -= b; c ^= b >> 8;
    a -= b; a -= c; a ^= c >> 38;
    b -= c; b -= a; b ^= a << 23;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 35;
    b -= c; b -= a; b ^= a << 49;
    c -= a; c -= b; c ^= b >> 11;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 18;
    c -= a; c -= b; c ^= b >> 22;
    uint64_t sum = c + previous;
    if (sum >= kReductionModulus) sum -= kReductionModulus;
    return sum;
  }

  uint64_t Hash(const K* items, int n) const {
    uint64_t h = 0;
    for (int k = 0; k < n; ++k) h = IncrHash(Iter::Item(items, n, k), k, h);
    return h;
  }

  // hashes[L - 1] = h(L) for L = 1..n.
  bool Hash(const K* items, int n, uint64_t* hashes) const {
    uint64_t h = 0;
    for (int k = 0; k < n; ++k) hashes[k] = h = IncrHash(Iter::Item(items, n, k), k, h);
    return true;
  }

  uint64_t seed() const { return seed_; }

 private:
  static constexpr uint64_t kReductionModulus = 0xFFFFFFFFFFFFFFC5ULL;  // 2^64 - 59

  uint64_t seed_;
};

template <typename K, typename V, typename H>
class StructuredMap {
 public:
  StructuredMap(const StructuredMap&) = delete;
  StructuredMap& operator=(const StructuredMap&) = delete;

  // Lookups of a key of `n` items. Outputs are written only on success unless stated; a length
  // output receives the number of items matched.
  // The value of the whole key.
  virtual bool GetValue(const K* items, int n, V* value) const = 0;
  // The value and length of the longest found prefix (in iteration order).
  virtual bool GetLongestAffix(const K* items, int n, V* value, int* length) const = 0;
  // values[L - 1] for each found prefix length L; `length` the longest.
  virtual bool GetAllAffixes(const K* items, int n, V* values, int* length) const = 0;
  // The value of the whole key, taking the prefix of length `known` as present.
  virtual bool GetExtension(const K* items, int n, int known, V* value) const = 0;
  // The longest found prefix longer than `known`; `length` is written on failure too.
  virtual bool GetLongestExtension(const K* items, int n, int known, V* value,
                                   int* length) const = 0;
  virtual ~StructuredMap() = default;

  // Reads a container image into a new map the caller owns; null on failure. With
  // `override_constraint`, `constraint` replaces the stored one.
  static StructuredMap* GetStructuredMap(approx_map::InputReader* reader, int padding_factor,
                                         int constraint, bool override_constraint);
  // A new, empty map of the class the params name; null for an unknown direction or constraint.
  static StructuredMap* SelectStructuredMapFromParam(const StructuredParams& params);

  // Reads the map body.
  bool Load(approx_map::InputReader* reader, int padding_factor);
  // Probes length `length` with `hash` and decodes the code.
  bool Query(const uint64_t& hash, int length, V* value) const;
  // Applies the increases of the increase_false_pos_rate flag to every table.
  bool IncreaseErrorRate();

  const StructuredParams& params() const { return params_; }
  int max_key_len() const { return max_key_len_; }
  uint64_t seed() const { return seed_; }

 protected:
  explicit StructuredMap(const StructuredParams& params)
      : params_(params), max_key_len_(params.max_key_length()) {}

  virtual bool InitImpl() = 0;

  // The table of length `length` that `hash` selects; null when that length has no set.
  const ApproxTable* TableFor(uint64_t hash, int length) const {
    const std::vector<std::unique_ptr<ApproxTable>>& set = table_sets_[length - 1];
    if (set.empty()) return nullptr;
    return set[hash & masks_[length - 1]].get();
  }
  bool Probe(uint64_t hash, int length, uint64_t* code) const {
    const ApproxTable* table = TableFor(hash, length);
    *code = ApproxContainer::kNullCode;
    return table != nullptr && table->Query(hash, code);
  }
  bool Decode(uint64_t code, int length, V* value) const {
    const ValueTable<V>* table = value_tables_[length - 1];
    return table != nullptr && table->CodeToValue(code, value);
  }

  StructuredParams params_;
  int max_key_len_;
  int num_value_tables_ = 0;
  // Per length; all slots point to one table when it is shared.
  std::vector<const ValueTable<V>*> value_tables_;
  std::vector<std::unique_ptr<ValueTable<V>>> owned_value_tables_;
  std::vector<uint32_t> masks_;
  // Per length; empty when no key of that length is stored.
  std::vector<std::vector<std::unique_ptr<ApproxTable>>> table_sets_;
  uint64_t seed_ = 0;

 private:
  bool LoadTableSet(approx_map::InputReader* reader, int padding_factor, int record);
};

template <typename K, typename V, typename H, typename Iter>
class StructuredIteratorMap : public StructuredMap<K, V, H> {
  using Base = StructuredMap<K, V, H>;

 public:
  explicit StructuredIteratorMap(const StructuredParams& params) : Base(params) {}

  bool GetValue(const K* items, int n, V* value) const override {
    if (n < 1 || n > this->max_key_len_) return false;
    return this->Query(hash_->Hash(items, n), n, value);
  }

  bool GetLongestAffix(const K* items, int n, V* value, int* length) const override {
    if (!InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    uint64_t hashes[ApproxContainer::kMaxKeyLen];
    hash_->Hash(items, m, hashes);
    for (int len = m; len >= 1; --len) {
      *length = len;
      if (this->Query(hashes[len - 1], len, value)) return true;
    }
    *length = 0;
    return false;
  }

  bool GetAllAffixes(const K* items, int n, V* values, int* length) const override {
    if (!InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    uint64_t hashes[ApproxContainer::kMaxKeyLen];
    hash_->Hash(items, m, hashes);
    *length = 0;
    for (int len = 1; len <= m; ++len) {
      if (this->Query(hashes[len - 1], len, &values[len - 1])) *length = len;
    }
    return *length > 0;
  }

  bool GetExtension(const K* items, int n, int /*known*/, V* value) const override {
    return StructuredIteratorMap::GetValue(items, n, value);
  }

  bool GetLongestExtension(const K* items, int n, int known, V* value,
                           int* length) const override {
    if (!InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = m;
    if (m <= known) return false;
    uint64_t hashes[ApproxContainer::kMaxKeyLen];
    hash_->Hash(items, m, hashes);
    for (int len = m; len > known; --len) {
      *length = len;
      if (this->Query(hashes[len - 1], len, value)) return true;
    }
    *length = known;
    return false;
  }

  const IterHashFunc<K, H, Iter>& hash() const { return *hash_; }

 protected:
  static bool InKeyRange(int n) { return n >= 1 && n <= ApproxContainer::kMaxKeyLen; }

  bool InitImpl() override {
    hash_ = std::make_unique<IterHashFunc<K, H, Iter>>(this->seed_);
    return true;
  }

  // The k-th item of the key in iteration order, 0-based.
  static const K& Item(const K* items, int n, int k) { return Iter::Item(items, n, k); }

  std::unique_ptr<IterHashFunc<K, H, Iter>> hash_;
};

template <typename K, typename V, typename H, typename Iter>
class AffixMap : public StructuredIteratorMap<K, V, H, Iter> {
  using Base = StructuredIteratorMap<K, V, H, Iter>;

 public:
  explicit AffixMap(const StructuredParams& params) : Base(params) {}

  bool GetValue(const K* items, int n, V* value) const override {
    return GetExtension(items, n, 0, value);
  }

  bool GetLongestAffix(const K* items, int n, V* value, int* length) const override {
    if (!Base::InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = 0;
    uint64_t hash = 0;
    uint64_t code = ApproxContainer::kNullCode;
    for (int len = 1; len <= m; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      uint64_t found;
      if (!this->Probe(hash, len, &found)) break;
      code = found;
      *length = len;
    }
    return *length > 0 && this->Decode(code, *length, value);
  }

  bool GetAllAffixes(const K* items, int n, V* values, int* length) const override {
    if (!Base::InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = 0;
    uint64_t hash = 0;
    for (int len = 1; len <= m; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      if (!this->Query(hash, len, &values[len - 1])) break;
      *length = len;
    }
    return *length > 0;
  }

  bool GetExtension(const K* items, int n, int known, V* value) const override {
    if (n < 1 || n > this->max_key_len_) return false;
    uint64_t hash = 0;
    uint64_t code = ApproxContainer::kNullCode;
    for (int len = 1; len <= n; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      if (len > known && !this->Probe(hash, len, &code)) return false;
    }
    return this->Decode(code, n, value);
  }

  bool GetLongestExtension(const K* items, int n, int known, V* value,
                           int* length) const override {
    if (!Base::InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = 0;
    uint64_t hash = 0;
    uint64_t code = ApproxContainer::kNullCode;
    for (int len = 1; len <= m; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      if (len > known) {
        uint64_t found;
        if (!this->Probe(hash, len, &found)) break;
        code = found;
      }
      *length = len;
    }
    return *length > known && this->Decode(code, *length, value);
  }

 protected:
  bool InitImpl() override {
    Base::InitImpl();
    for (const auto& set : this->table_sets_) {
      for (const auto& table : set) {
        if (dynamic_cast<const OneSidedTable*>(table.get()) == nullptr) {
          LOG(WARNING) << "Failed to cast table to OneSidedTable.";
          return false;
        }
      }
    }
    return true;
  }
};

template <typename K, typename V, typename H, typename Iter>
class BoundedMap : public StructuredIteratorMap<K, V, H, Iter> {
  using Base = StructuredIteratorMap<K, V, H, Iter>;

 public:
  explicit BoundedMap(const StructuredParams& params) : Base(params) {}

  bool GetValue(const K* items, int n, V* value) const override {
    return GetExtension(items, n, 0, value);
  }

  bool GetLongestAffix(const K* items, int n, V* value, int* length) const override {
    if (!Base::InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = 0;
    uint64_t hash = 0;
    uint64_t bound = ApproxContainer::kMaxCode;
    for (int len = 1; len <= m; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      uint64_t code;
      if (!BoundedProbe(hash, len, bound, &code)) break;
      bound = code;
      *length = len;
    }
    return *length > 0 && this->Decode(bound, *length, value);
  }

  bool GetAllAffixes(const K* items, int n, V* values, int* length) const override {
    if (!Base::InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = 0;
    uint64_t hash = 0;
    uint64_t bound = ApproxContainer::kMaxCode;
    for (int len = 1; len <= m; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      uint64_t code;
      if (!BoundedProbe(hash, len, bound, &code) || !this->Decode(code, len, &values[len - 1])) {
        break;
      }
      bound = code;
      *length = len;
    }
    return *length > 0;
  }

  bool GetExtension(const K* items, int n, int known, V* value) const override {
    if (n < 1 || n > this->max_key_len_) return false;
    uint64_t hash = 0;
    uint64_t bound = ApproxContainer::kMaxCode;
    uint64_t code = ApproxContainer::kNullCode;
    for (int len = 1; len <= n; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      if (len >= known) {
        if (!BoundedProbe(hash, len, bound, &code)) return false;
        bound = code;
      }
    }
    return this->Decode(code, n, value);
  }

  // As GetLongestExtension, by bounded probes from length `known` up.
  virtual bool GetLongestExtensions(const K* items, int n, int known, V* value,
                                    int* length) const {
    if (!Base::InKeyRange(n)) return false;
    const int m = std::min(this->max_key_len_, n);
    *length = 0;
    uint64_t hash = 0;
    uint64_t bound = ApproxContainer::kMaxCode;
    uint64_t code = ApproxContainer::kNullCode;
    for (int len = 1; len <= m; ++len) {
      hash = this->hash_->IncrHash(Base::Item(items, n, len - 1), len - 1, hash);
      if (len >= known) {
        uint64_t found;
        if (!BoundedProbe(hash, len, bound, &found)) break;
        code = bound = found;
      }
      *length = len;
    }
    return *length > known && this->Decode(code, *length, value);
  }

 protected:
  bool InitImpl() override {
    Base::InitImpl();
    bounded_sets_.assign(this->max_key_len_, {});
    for (int len = 0; len < this->max_key_len_; ++len) {
      for (const auto& table : this->table_sets_[len]) {
        const auto* bounded = dynamic_cast<const BoundedTable*>(table.get());
        if (bounded == nullptr) {
          LOG(WARNING) << "Failed cast to BoundedTable.";
          return false;
        }
        bounded_sets_[len].push_back(bounded);
      }
    }
    return true;
  }

 private:
  bool BoundedProbe(uint64_t hash, int length, uint64_t bound, uint64_t* code) const {
    const std::vector<const BoundedTable*>& set = bounded_sets_[length - 1];
    *code = ApproxContainer::kNullCode;
    if (set.empty()) return false;
    return set[hash & this->masks_[length - 1]]->BoundedQuery(hash, bound, code);
  }

  std::vector<std::vector<const BoundedTable*>> bounded_sets_;
};

template <typename K, typename V, typename H>
using ForwardMap = StructuredIteratorMap<K, V, H, ForwardIter>;
template <typename K, typename V, typename H>
using ReverseMap = StructuredIteratorMap<K, V, H, ReverseIter>;
template <typename K, typename V, typename H>
using PrefixMap = AffixMap<K, V, H, ForwardIter>;
template <typename K, typename V, typename H>
using SuffixMap = AffixMap<K, V, H, ReverseIter>;
template <typename K, typename V, typename H>
using BoundedPrefixMap = BoundedMap<K, V, H, ForwardIter>;
template <typename K, typename V, typename H>
using BoundedSuffixMap = BoundedMap<K, V, H, ReverseIter>;

// Implementation details only below here.

template <typename K, typename V, typename H>
StructuredMap<K, V, H>* StructuredMap<K, V, H>::GetStructuredMap(approx_map::InputReader* reader,
                                                                 int padding_factor,
                                                                 int constraint,
                                                                 bool override_constraint) {
  CHECK(reader != nullptr) << "reader != nullptr";
  if (!ApproxContainer::IsApproxContainerFile(reader, padding_factor)) {
    LOG(WARNING) << "This is not an ApproxContainer file.";
    return nullptr;
  }
  StructuredParams params;
  if (!ApproxContainer::LoadStructuredParams(reader, padding_factor, &params)) {
    LOG(WARNING) << "Failed to load the StructuredParams.";
    return nullptr;
  }
  if (!ApproxContainer::ValidateStructuredParams(params)) {
    LOG(WARNING) << "Invalid StructuredParams.";
    return nullptr;
  }
  if (override_constraint) params.set_constraint(constraint);
  std::unique_ptr<StructuredMap> map(SelectStructuredMapFromParam(params));
  if (map == nullptr) {
    LOG(WARNING) << "Failed to initialize StructuredMap.";
    return nullptr;
  }
  if (!map->Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load data into StructuredMap.";
    return nullptr;
  }
  return map.release();
}

template <typename K, typename V, typename H>
StructuredMap<K, V, H>* StructuredMap<K, V, H>::SelectStructuredMapFromParam(
    const StructuredParams& params) {
  const bool forward = params.direction() == StructuredParams::Forward;
  const bool reverse = params.direction() == StructuredParams::Reverse;
  switch (params.constraint()) {
    case StructuredParams::NoConstraint:
    case StructuredParams::Affix:
    case StructuredParams::Bounded:
      break;
    default:
      LOG(WARNING) << "Unrecognized constraint type.";
      return nullptr;
  }
  if (!forward && !reverse) {
    LOG(WARNING) << "Unrecognized direction.";
    return nullptr;
  }
  switch (params.constraint()) {
    case StructuredParams::NoConstraint:
      if (forward) return new ForwardMap<K, V, H>(params);
      return new ReverseMap<K, V, H>(params);
    case StructuredParams::Affix:
      if (forward) return new PrefixMap<K, V, H>(params);
      return new SuffixMap<K, V, H>(params);
    default:
      if (forward) return new BoundedPrefixMap<K, V, H>(params);
      return new BoundedSuffixMap<K, V, H>(params);
  }
}

template <typename K, typename V, typename H>
bool StructuredMap<K, V, H>::Load(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr) << "reader != nullptr";
  int32_t num_table_sets = 0;
  if (!reader->Read(&num_table_sets, sizeof(num_table_sets))) {
    LOG(WARNING) << "Failed to read num_table_sets.";
    return false;
  }
  if (!reader->Read(&num_value_tables_, sizeof(num_value_tables_))) {
    LOG(WARNING) << "Failed to read num_values_tables.";
    return false;
  }
  if (!approx_map::SkipPadding(reader, 8, padding_factor)) return false;
  if (num_value_tables_ > max_key_len_) {
    LOG(WARNING) << "We can have at most one value table per key length.";
    return false;
  }
  if (num_value_tables_ < 1) {
    LOG(WARNING) << "We must have at least one value table.";
    return false;
  }
  if (num_value_tables_ != 1 && num_value_tables_ != num_table_sets) {
    LOG(WARNING) << "Wrong number of ValueTables: " << num_value_tables_;
    return false;
  }
  value_tables_.assign(max_key_len_, nullptr);
  owned_value_tables_.clear();
  masks_.assign(max_key_len_, 0);
  table_sets_.clear();
  table_sets_.resize(max_key_len_);
  for (int record = 0; record < num_table_sets; ++record) {
    if (!LoadTableSet(reader, padding_factor, record)) return false;
  }
  if (static_cast<int>(owned_value_tables_.size()) != num_value_tables_) {
    LOG(WARNING) << "Read wrong number of ValueTables";
    return false;
  }
  if (!reader->Read(&seed_, sizeof(seed_))) {
    LOG(WARNING) << "Failed to read seed.";
    return false;
  }
  if (!approx_map::SkipPadding(reader, sizeof(seed_), padding_factor)) return false;
  if (!InitImpl()) {
    LOG(WARNING) << "Failed to initialize implementation.";
    return false;
  }
  if (!absl::GetFlag(FLAGS_increase_false_pos_rate).empty()) return IncreaseErrorRate();
  return true;
}

template <typename K, typename V, typename H>
bool StructuredMap<K, V, H>::LoadTableSet(approx_map::InputReader* reader, int padding_factor,
                                          int record) {
  int32_t index = 0;
  if (!reader->Read(&index, sizeof(index))) {
    LOG(WARNING) << "Failed to read set_index.";
    return false;
  }
  if (!approx_map::SkipPadding(reader, sizeof(index), padding_factor)) return false;
  // Each set fills the slot of its key length once.
  if (index < 0 || index >= max_key_len_ || !table_sets_[index].empty()) {
    LOG(WARNING) << "Invalid set index: " << index;
    return false;
  }
  // One value table serves every length; it follows the first set index.
  const bool shared = num_value_tables_ == 1;
  if (!shared || record == 0) {
    std::unique_ptr<ValueTable<V>> table(ValueTable<V>::LoadValueTable(reader, padding_factor));
    if (table != nullptr) {
      if (shared) {
        value_tables_.assign(max_key_len_, table.get());
      } else {
        value_tables_[index] = table.get();
      }
      owned_value_tables_.push_back(std::move(table));
    }
  }
  if (value_tables_[index] == nullptr) {
    LOG(WARNING) << "Failed to load ValueTable[" << index << "]";
    return false;
  }
  table_sets_[index] = ApproxBuilderUtilLoader::LoadTables(reader, padding_factor, &masks_[index]);
  if (table_sets_[index].empty()) {
    LOG(WARNING) << "Failed to load ApproxTable set " << index;
    return false;
  }
  return true;
}

template <typename K, typename V, typename H>
bool StructuredMap<K, V, H>::Query(const uint64_t& hash, int length, V* value) const {
  if (length < 1 || length > max_key_len_) return false;
  uint64_t code;
  return Probe(hash, length, &code) && Decode(code, length, value);
}

template <typename K, typename V, typename H>
bool StructuredMap<K, V, H>::IncreaseErrorRate() {
  std::vector<int> increases;
  if (!ApproxContainer::ParseToInts(absl::GetFlag(FLAGS_increase_false_pos_rate), &increases) ||
      static_cast<int>(increases.size()) != params_.max_key_length()) {
    LOG(WARNING) << "Wrong num. of entries for increase_false_pos_rate " << increases.size()
                 << " v.s. " << params_.max_key_length();
    return false;
  }
  for (int len = 1; len <= max_key_len_; ++len) {
    // Lengths without stored keys have no tables to change.
    if (table_sets_[len - 1].empty()) continue;
    LOG(INFO) << "Increasing false_pos_rate for key len " << len << " by " << increases[len - 1];
    for (const auto& table : table_sets_[len - 1]) {
      if (!table->IncreaseFalsePositiveRate(increases[len - 1])) {
        LOG(WARNING) << "Couldn't increase error rate for len. " << len;
        return false;
      }
    }
  }
  return true;
}

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_STRUCTURED_MAP_H_
