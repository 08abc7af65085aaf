// Value tables: an approximate table answers a key with a small code, and a value table turns that
// code into the stored value. `ExplicitValueTable` lists every distinct value (code i is the i-th
// smallest); `ImplicitValueTable` is a contiguous range of integers given by its minimum and size.
//
//   std::unique_ptr<nlp::ValueTable<uint64_t>> table(
//       nlp::ValueTable<uint64_t>::LoadValueTable(&reader, 8));
//   uint64_t value;
//   if (table != nullptr && table->CodeToValue(code, &value)) ...
//
// Record (little-endian, padded to the padding factor p as one group): int32 type code (1
// explicit, 2 implicit); explicit: int64 count n >= 1, then n strictly increasing 8-byte values;
// implicit: uint64 count n >= 1, then the uint64 minimum. `Save` writes the same without padding.
//
// Records come from model packages: every load failure is logged at WARNING and gives null; a count
// is checked against the bytes left before anything is sized by it. T is uint64_t or int64_t.
// Thread-safety: a loaded table is read-only; lookups may run on any thread.
#ifndef NLP_APPROX_MAP_INTERNAL_VALUE_TABLE_H_
#define NLP_APPROX_MAP_INTERNAL_VALUE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/approx_map/public/input_reader.h"

namespace nlp {

template <typename T>
class ValueTable {
  static_assert(std::is_integral<T>::value && sizeof(T) == 8, "value tables hold 64-bit integers");

 public:
  static constexpr int32_t kExplicitValueTableCode = 1;
  static constexpr int32_t kImplicitValueTableCode = 2;

  ValueTable() = default;
  ValueTable(const ValueTable&) = delete;
  ValueTable& operator=(const ValueTable&) = delete;
  virtual ~ValueTable() = default;

  // The value of `code`; false, leaving `value` untouched, for a code the table does not hold.
  virtual bool CodeToValue(const uint64_t& code, T* value) const = 0;
  // The code of `value`; false when the table does not hold it.
  virtual bool ValueToCode(const T& value, uint64_t* code) const = 0;
  // Appends the record without padding; false for a null `out` or an empty table.
  virtual bool Save(std::string* out) = 0;
  virtual int32_t GetType() = 0;
  virtual size_t memory_size_in_bytes() const = 0;
  // Reads the record after its type code, padding included.
  virtual bool LoadData(approx_map::InputReader* reader, int padding_factor) = 0;
  // Builds the table from the keys of `counts` (the counts are not used).
  virtual bool EncodeValues(const std::map<T, int64_t>& counts) = 0;
  // The number of values, which is also the number of codes.
  virtual uint64_t num_values() const = 0;

  // Reads a whole record into a new table the caller owns; null on failure.
  static ValueTable* LoadValueTable(approx_map::InputReader* reader, int padding_factor);
};

template <typename T>
class ExplicitValueTable : public ValueTable<T> {
 public:
  bool CodeToValue(const uint64_t& code, T* value) const override {
    if (code >= values_.size()) return false;
    *value = values_[code];
    return true;
  }
  bool ValueToCode(const T& value, uint64_t* code) const override {
    const auto it = value_to_code_.find(value);
    if (it == value_to_code_.end()) return false;
    *code = it->second;
    return true;
  }
  bool Save(std::string* out) override;
  int32_t GetType() override { return ValueTable<T>::kExplicitValueTableCode; }
  size_t memory_size_in_bytes() const override { return 8 * values_.size(); }
  bool LoadData(approx_map::InputReader* reader, int padding_factor) override;
  bool EncodeValues(const std::map<T, int64_t>& counts) override;

  uint64_t num_values() const override { return values_.size(); }

 private:
  std::vector<T> values_;
  std::map<T, uint64_t> value_to_code_;
};

template <typename T>
class ImplicitValueTable : public ValueTable<T> {
 public:
  bool CodeToValue(const uint64_t& code, T* value) const override {
    if (code >= num_values_) return false;
    *value = static_cast<T>(static_cast<uint64_t>(min_) + code);
    return true;
  }
  bool ValueToCode(const T& value, uint64_t* code) const override {
    if (num_values_ == 0 || value < min_ || value > max_) return false;
    *code = static_cast<uint64_t>(value) - static_cast<uint64_t>(min_);
    return true;
  }
  bool Save(std::string* out) override;
  int32_t GetType() override { return ValueTable<T>::kImplicitValueTableCode; }
  size_t memory_size_in_bytes() const override { return 16; }
  bool LoadData(approx_map::InputReader* reader, int padding_factor) override;
  bool EncodeValues(const std::map<T, int64_t>& counts) override;

  uint64_t num_values() const override { return num_values_; }
  T min() const { return min_; }
  T max() const { return max_; }

 private:
  // Whether min + count - 1 stays within T.
  static bool RangeFits(T min, uint64_t count) {
    const uint64_t room =
        static_cast<uint64_t>(std::numeric_limits<T>::max()) - static_cast<uint64_t>(min);
    return count - 1 <= room;
  }

  uint64_t num_values_ = 0;
  T min_ = 0;
  T max_ = 0;
};

template <typename T>
class ValueTableFactory {
 public:
  // Reads the type code and makes an empty table of that type; null for a short read or an
  // unknown type.
  static ValueTable<T>* LoadValueTableImpl(approx_map::InputReader* reader);
};

// Implementation details only below here.

namespace value_table_internal {

inline void Append(std::string* out, const void* data, size_t n) {
  out->append(static_cast<const char*>(data), n);
}

}  // namespace value_table_internal

template <typename T>
ValueTable<T>* ValueTableFactory<T>::LoadValueTableImpl(approx_map::InputReader* reader) {
  CHECK(reader != nullptr) << "reader != nullptr";
  int32_t type = 0;
  if (!reader->Read(&type, sizeof(type))) {
    LOG(WARNING) << "Failed to read value_table_type.";
    return nullptr;
  }
  switch (type) {
    case ValueTable<T>::kImplicitValueTableCode:
      return new ImplicitValueTable<T>();
    case ValueTable<T>::kExplicitValueTableCode:
      return new ExplicitValueTable<T>();
    default:
      LOG(WARNING) << "Unrecognized ValueTable implementation in file: " << type;
      return nullptr;
  }
}

template <typename T>
ValueTable<T>* ValueTable<T>::LoadValueTable(approx_map::InputReader* reader,
                                             int padding_factor) {
  std::unique_ptr<ValueTable<T>> table(ValueTableFactory<T>::LoadValueTableImpl(reader));
  if (table == nullptr) {
    LOG(WARNING) << "Failed to initialize ValueTable.";
    return nullptr;
  }
  if (!table->LoadData(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load data in ValueTable.";
    return nullptr;
  }
  return table.release();
}

template <typename T>
bool ExplicitValueTable<T>::LoadData(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr) << "reader != nullptr";
  values_.clear();
  value_to_code_.clear();
  int64_t count = 0;
  if (!reader->Read(&count, sizeof(count))) {
    LOG(WARNING) << "Failed to read num_values.";
    return false;
  }
  LOG(INFO) << "Loading " << count << " values into ValueTable.";
  if (count <= 0) {
    LOG(WARNING) << "Wrong number of values.";
    return false;
  }
  // Checked before the count sizes anything.
  if (static_cast<uint64_t>(count) > reader->GetNumAvailableBytes() / sizeof(T)) {
    LOG(WARNING) << "Failed to read value.";
    return false;
  }
  values_.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    T value;
    if (!reader->Read(&value, sizeof(value))) {
      LOG(WARNING) << "Failed to read value.";
      return false;
    }
    if (i > 0 && !(value > values_.back())) {
      LOG(WARNING) << "Values should be increasing.";
      return false;
    }
    values_.push_back(value);
    CHECK(value_to_code_.emplace(value, static_cast<uint64_t>(i)).second)
        << "value_to_code_.emplace(value, i).second";
  }
  return approx_map::SkipPadding(reader, 12 + 8 * static_cast<uint64_t>(count), padding_factor);
}

template <typename T>
bool ExplicitValueTable<T>::Save(std::string* out) {
  if (out == nullptr) {
    LOG(WARNING) << "String uninitialized.";
    return false;
  }
  if (values_.empty()) {
    LOG(WARNING) << "No values stored.";
    return false;
  }
  const int32_t type = GetType();
  const int64_t count = static_cast<int64_t>(num_values());
  value_table_internal::Append(out, &type, sizeof(type));
  value_table_internal::Append(out, &count, sizeof(count));
  value_table_internal::Append(out, values_.data(), sizeof(T) * values_.size());
  return true;
}

template <typename T>
bool ExplicitValueTable<T>::EncodeValues(const std::map<T, int64_t>& counts) {
  if (!values_.empty()) {
    LOG(WARNING) << "Already encoded values.";
    return false;
  }
  value_to_code_.clear();
  for (const auto& entry : counts) {
    value_to_code_.emplace(entry.first, values_.size());
    values_.push_back(entry.first);
  }
  return true;
}

template <typename T>
bool ImplicitValueTable<T>::LoadData(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr) << "reader != nullptr";
  uint64_t count = 0;
  if (!reader->Read(&count, sizeof(count))) {
    LOG(WARNING) << "Failed to read number of values.";
    return false;
  }
  if (count == 0) {
    LOG(WARNING) << "No values stored.";
    return false;
  }
  T min = 0;
  if (!reader->Read(&min, sizeof(min))) {
    LOG(WARNING) << "Failed to read min value.";
    return false;
  }
  if (!RangeFits(min, count)) {
    LOG(WARNING) << "Value range of " << count << " values from " << min << " overflows.";
    return false;
  }
  num_values_ = count;
  min_ = min;
  max_ = static_cast<T>(static_cast<uint64_t>(min) + (count - 1));
  return approx_map::SkipPadding(reader, 20, padding_factor);
}

template <typename T>
bool ImplicitValueTable<T>::Save(std::string* out) {
  if (out == nullptr) {
    LOG(WARNING) << "String uninitialized.";
    return false;
  }
  if (num_values_ == 0) {
    LOG(WARNING) << "No values stored.";
    return false;
  }
  const int32_t type = GetType();
  value_table_internal::Append(out, &type, sizeof(type));
  value_table_internal::Append(out, &num_values_, sizeof(num_values_));
  value_table_internal::Append(out, &min_, sizeof(min_));
  return true;
}

template <typename T>
bool ImplicitValueTable<T>::EncodeValues(const std::map<T, int64_t>& counts) {
  CHECK(num_values_ == 0) << "this->num_values_ == 0 Already encoded values.";
  if (counts.empty()) {
    LOG(WARNING) << "No values to encode.";
    return false;
  }
  const T min = counts.begin()->first;
  const T max = counts.rbegin()->first;
  const uint64_t count = static_cast<uint64_t>(max) - static_cast<uint64_t>(min) + 1;
  CHECK(static_cast<int64_t>(count) > 0) << "this->num_values_ > 0 No values to encode.";
  num_values_ = count;
  min_ = min;
  max_ = max;
  return true;
}

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_VALUE_TABLE_H_
