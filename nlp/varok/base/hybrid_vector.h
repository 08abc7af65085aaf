// The phrase decoder's feature vector: a dense part addressed by position (feature i of the
// decoder's feature list) and a sparse part of explicit (id, value) entries whose ids are 64-bit
// fingerprints of feature names. The score of a phrase is the dot product of its values with the
// weight vector.
//
//   HybridVector weights(2, 0), values(2, 0);
//   weights[0] = 1.0; values[0] = -3.0;
//   values.PushBackSparse({varok::base::Thumbprint("lm", 2, 0), 0.5});
//   double score = weights.DotProduct(values);
//
// The sparse part is sorted lazily: `DotProduct` sorts both operands' sparse entries in place the
// first time after an out-of-order insertion, even though it is const. The same id may stand in
// both parts; the parts are never merged.
//
// Thread-safety: none. A vector that several threads read must be sorted first (`Sort`).
#ifndef NLP_VAROK_BASE_HYBRID_VECTOR_H_
#define NLP_VAROK_BASE_HYBRID_VECTOR_H_

#include <stddef.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "nlp/varok/base/feature_vector.pb.h"

namespace varok_base {

// A plain sparse vector: (id, value) entries in stored order and whether they are known to be in
// ascending id order. Converted into a `HybridVectorT` by its constructor.
template <typename Id, typename Value, typename Container = std::vector<std::pair<Id, Value>>>
struct SparseFeatureVectorT {
  Container entries;
  bool sorted = true;
};

template <typename Id, typename Value>
class HybridVectorT {
 public:
  using Entry = std::pair<Id, Value>;

  // `dense_size` zeros in the dense part; room for `sparse_reserve` sparse entries.
  HybridVectorT(size_t dense_size, size_t sparse_reserve) : dense_(dense_size) {
    sparse_.reserve(sparse_reserve);
  }
  // A copy of a sparse vector's entries in their order, keeping its sorted flag; no dense part.
  template <typename V, typename Container>
  explicit HybridVectorT(const SparseFeatureVectorT<Id, V, Container>& v) : sorted_(v.sorted) {
    sparse_.reserve(v.entries.size());
    for (const auto& entry : v.entries) sparse_.emplace_back(entry.first, entry.second);
  }
  HybridVectorT(const HybridVectorT&) = default;
  HybridVectorT& operator=(const HybridVectorT&) = default;
  HybridVectorT(HybridVectorT&&) = default;
  HybridVectorT& operator=(HybridVectorT&&) = default;
  ~HybridVectorT() = default;

  // The dense values, one per position.
  std::vector<Value>& dense() { return dense_; }
  const std::vector<Value>& dense() const { return dense_; }
  // The sparse entries in stored order (ascending ids once `Sort` has run).
  const std::vector<Entry>& sparse() const { return sparse_; }
  bool sorted() const { return sorted_; }

  // Positions 0 to dense size - 1 address the dense part; the positions after them address the
  // sparse entries' values in stored order. `i` must be below `size()`.
  size_t size() const { return dense_.size() + sparse_.size(); }
  Value& operator[](size_t i) {
    return i < dense_.size() ? dense_[i] : sparse_[i - dense_.size()].second;
  }
  const Value& operator[](size_t i) const {
    return i < dense_.size() ? dense_[i] : sparse_[i - dense_.size()].second;
  }

  // Appends a sparse entry. An entry whose value equals zero (either sign) is dropped; NaN is
  // kept. The vector stays sorted only while every new id is greater than the last.
  void PushBackSparse(const Entry& entry) {
    if (entry.second == Value(0)) return;
    sorted_ = sparse_.empty() || (sorted_ && sparse_.back().first < entry.first);
    sparse_.push_back(entry);
  }

  // Sorts the sparse entries by id unless they are known to be sorted. Entries with equal ids
  // all stay, in unspecified relative order.
  void Sort() const {
    if (sorted_) return;
    std::sort(sparse_.begin(), sparse_.end(),
              [](const Entry& a, const Entry& b) { return a.first < b.first; });
    sorted_ = true;
  }

  // The sum of value products over the ids both sparse parts share; each entry of the shorter
  // part pairs with at most one unpaired entry of the other. Both parts must be sorted.
  Value Intersection(const HybridVectorT& other) const {
    const std::vector<Entry>* a = &sparse_;
    const std::vector<Entry>* b = &other.sparse_;
    if (b->size() < a->size()) std::swap(a, b);
    Value result = 0.0;
    auto cursor = b->begin();
    for (const Entry& entry : *a) {
      if (cursor == b->end()) break;
      cursor = std::lower_bound(cursor, b->end(), entry.first,
                                [](const Entry& e, const Id& id) { return e.first < id; });
      if (cursor == b->end()) break;
      if (cursor->first == entry.first) {
        result += entry.second * cursor->second;
        ++cursor;
      }
    }
    return result;
  }

  // The dense dot product plus the sparse intersection. The dense sizes must be equal (a
  // programming error stops the process otherwise). Sorts both sparse parts.
  Value DotProduct(const HybridVectorT& hybrid) const {
    CHECK(dense_.size() == hybrid.dense_.size())
        << "(" << dense_.size() << " vs. " << hybrid.dense_.size() << ")";
    Value x = 0.0;
    for (size_t i = 0; i < dense_.size(); ++i) x += dense_[i] * hybrid.dense_[i];
    Sort();
    hybrid.Sort();
    return x + Intersection(hybrid);
  }

  // The combiner that sums two vectors with `AssignOpT`.
  static Value Plus(const Value& a, const Value& b) { return a + b; }

  // Replaces this vector element by element with op(this, hybrid). The dense sizes must be equal
  // (a programming error stops the process otherwise). The sparse parts are merged by id after
  // sorting both; an id missing on one side counts as 0 there, and ids repeated within one side
  // pair up one by one. Results equal to zero are dropped; the result is sorted.
  template <typename Op>
  void AssignOpT(const HybridVectorT& hybrid, Op op) {
    CHECK(dense_.size() == hybrid.dense_.size())
        << "(" << dense_.size() << " vs. " << hybrid.dense_.size() << ")";
    for (size_t i = 0; i < dense_.size(); ++i) dense_[i] = op(dense_[i], hybrid.dense_[i]);
    Sort();
    hybrid.Sort();
    const Value zero = 0.0;
    std::vector<Entry> merged;
    merged.reserve(std::max(sparse_.size(), hybrid.sparse_.size()));
    const auto append = [&merged](const Id& id, const Value& value) {
      if (!(value == Value(0))) merged.emplace_back(id, value);
    };
    auto left = sparse_.begin();
    auto right = hybrid.sparse_.begin();
    while (left != sparse_.end() && right != hybrid.sparse_.end()) {
      if (left->first < right->first) {
        append(left->first, op(left->second, zero));
        ++left;
      } else if (right->first < left->first) {
        append(right->first, op(zero, right->second));
        ++right;
      } else {
        append(left->first, op(left->second, right->second));
        ++left;
        ++right;
      }
    }
    for (; left != sparse_.end(); ++left) append(left->first, op(left->second, zero));
    for (; right != hybrid.sparse_.end(); ++right) append(right->first, op(zero, right->second));
    sparse_.swap(merged);
    sorted_ = true;
  }

  // Debugging text: " (0) : value" for every dense value (the position is not shown), then
  // " (id) : value" for every sparse entry in stored order; values in %g form.
  std::string ToString() const {
    std::string text;
    char buffer[64];
    for (const Value& value : dense_) {
      snprintf(buffer, sizeof(buffer), " (0) : %g", static_cast<double>(value));
      text += buffer;
    }
    for (const Entry& entry : sparse_) {
      snprintf(buffer, sizeof(buffer), " (%llu) : %g",
               static_cast<unsigned long long>(entry.first),  // NOLINT(runtime/int)
               static_cast<double>(entry.second));
      text += buffer;
    }
    return text;
  }

  // Writes the sparse entries in stored order (no sorting first), then the dense values.
  void Serialize(HybridVectorPB* message) const {
    message->Clear();
    message->mutable_sparse()->Reserve(static_cast<int>(sparse_.size()));
    for (const Entry& entry : sparse_) {
      HybridVectorPB::SparsePB* sparse = message->add_sparse();
      sparse->set_id(entry.first);
      sparse->set_value(entry.second);
    }
    message->mutable_dense()->Reserve(static_cast<int>(dense_.size()));
    for (const Value& value : dense_) message->add_dense(value);
  }

  // Replaces both parts by the message's, keeping the sparse entries in message order (zero
  // values included); the vector counts as sorted only when the ids strictly ascend.
  void Deserialize(const HybridVectorPB& message) {
    sorted_ = true;
    sparse_.clear();
    sparse_.reserve(message.sparse_size());
    for (const HybridVectorPB::SparsePB& sparse : message.sparse()) {
      if (!sparse_.empty() && !(sparse_.back().first < sparse.id())) sorted_ = false;
      sparse_.emplace_back(sparse.id(), sparse.value());
    }
    dense_.assign(message.dense().begin(), message.dense().end());
  }

 private:
  std::vector<Value> dense_;
  mutable std::vector<Entry> sparse_;
  mutable bool sorted_ = true;
};

// The one instance the decoder uses.
using HybridVector = HybridVectorT<unsigned long long, double>;  // NOLINT(runtime/int)

}  // namespace varok_base

#endif  // NLP_VAROK_BASE_HYBRID_VECTOR_H_
