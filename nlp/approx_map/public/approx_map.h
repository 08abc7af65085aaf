// ApproxMap: a compact, lossy map from keys to integer values loaded from an approximate-map
// container image. Every stored key answers with its value; most other keys answer absent, at the
// small error rate the image was built with. The reordering model keeps its word clusters in one:
//
//   uint64_t loaded = 0;
//   std::unique_ptr<nlp::ApproxMap<std::string, int64_t, nlp::StringApproxMapHash>> clusters(
//       nlp::ApproxMap<std::string, int64_t, nlp::StringApproxMapHash>::GetApproxMap(
//           bytes.data(), bytes.size(), &loaded, 8));
//   int64_t cluster;
//   if (clusters != nullptr && clusters->GetValue("house", &cluster)) ...
//
// Image (little-endian, each group padded to the padding factor P): "APPROX00"; the uint32-framed
// ApproxParams; the value table (uint32 kind 1 explicit or 2 implicit and its values); the table
// set (uint32 count T, then T times a uint32 index and a table); the uint64 hash seed.
//
// Images come from packages: each structural problem is logged at WARNING and gives a null map.
// Null arguments and a padding factor below 1 are caller errors and end the process. The image is
// needed only while the map loads. A loaded map is immutable; lookups may run on any thread.
#ifndef NLP_APPROX_MAP_PUBLIC_APPROX_MAP_H_
#define NLP_APPROX_MAP_PUBLIC_APPROX_MAP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/approx_map/internal/approx_container.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/internal/approx_table.h"
#include "nlp/approx_map/internal/value_table.h"
#include "nlp/approx_map/public/input_reader.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "platform/string_hash.h"

namespace nlp {

// The key hash of string-keyed maps; images are built with the same function.
struct StringApproxMapHash {
  uint64_t operator()(const std::string& key, uint64_t seed) const {
    return NUVIOx_Hash64StringWithSeed(key.data(), key.size(), seed);
  }
};

template <typename K, typename V, typename H>
class ApproxMap {
 public:
  // Loads a map from the `size` bytes at `data`; null (logged) on a malformed image. `bytes_loaded`
  // receives the number of bytes the load consumed, also when it failed.
  static ApproxMap* GetApproxMap(const void* data, uint64_t size, uint64_t* bytes_loaded,
                                 int padding_factor);
  // Loads a map from `reader`; null (logged) on a malformed image.
  static ApproxMap* GetApproxMap(approx_map::InputReader* reader, int padding_factor);

  explicit ApproxMap(const ApproxParams& params) : params_(params) {}
  ApproxMap(const ApproxMap&) = delete;
  ApproxMap& operator=(const ApproxMap&) = delete;

  // Reads the value table, the table set and the seed; false (logged) on failure.
  bool Load(approx_map::InputReader* reader, int padding_factor);

  // The value stored for `key`; false when the key is taken as absent.
  bool GetValue(const K& key, V* value) const { return Query(H()(key, seed_), value); }
  // The value stored for a key whose hash is `key_hash`.
  bool Query(const uint64_t& key_hash, V* value) const;

  const ApproxParams& params() const { return params_; }
  // The table turning codes into values; null before a successful Load.
  const ValueTable<V>* value_table() const { return value_table_.get(); }
  uint64_t seed() const { return seed_; }

 private:
  ApproxParams params_;
  std::unique_ptr<ValueTable<V>> value_table_;
  uint32_t max_table_index_ = 0;
  std::vector<std::unique_ptr<ApproxTable>> tables_;
  uint64_t seed_ = 0;
};

// Implementation details only below here.

template <typename K, typename V, typename H>
ApproxMap<K, V, H>* ApproxMap<K, V, H>::GetApproxMap(const void* data, uint64_t size,
                                                     uint64_t* bytes_loaded,
                                                     int padding_factor) {
  CHECK(padding_factor > 0) << "padding_factor > 0";
  CHECK(data != nullptr) << "input != nullptr";
  CHECK(bytes_loaded != nullptr) << "bytes_loaded != nullptr";
  approx_map::MemReader reader(data, size);
  ApproxMap* map = GetApproxMap(&reader, padding_factor);
  *bytes_loaded = reader.GetNumLoadedBytes();
  return map;
}

template <typename K, typename V, typename H>
ApproxMap<K, V, H>* ApproxMap<K, V, H>::GetApproxMap(approx_map::InputReader* reader,
                                                     int padding_factor) {
  CHECK(reader != nullptr) << "reader != nullptr";
  if (!ApproxContainer::IsApproxContainerFile(reader, padding_factor)) {
    LOG(WARNING) << "File not recognized as ApproxContainer.";
    return nullptr;
  }
  ApproxParams params;
  if (!ApproxContainer::LoadApproxParams(reader, padding_factor, &params)) {
    LOG(WARNING) << "Failed to load ApproxParams.";
    return nullptr;
  }
  if (!ApproxContainer::ValidateApproxParams(params)) {
    LOG(WARNING) << "Invalid ApproxParams.";
    return nullptr;
  }
  auto map = std::make_unique<ApproxMap>(params);
  if (!map->Load(reader, padding_factor)) {
    LOG(WARNING) << "Could not load ApproxMap data.";
    return nullptr;
  }
  return map.release();
}

template <typename K, typename V, typename H>
bool ApproxMap<K, V, H>::Load(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr) << "reader != nullptr";
  value_table_.reset(ValueTable<V>::LoadValueTable(reader, padding_factor));
  if (value_table_ == nullptr) {
    LOG(WARNING) << "ValueTable not initialized.";
    return false;
  }
  tables_ = ApproxBuilderUtilLoader::LoadTables(reader, padding_factor, &max_table_index_);
  if (tables_.empty()) {
    LOG(WARNING) << "Failed to load set of ApproxTables.";
    return false;
  }
  if (!reader->Read(&seed_, sizeof(seed_))) {
    LOG(WARNING) << "Could not load seed.";
    return false;
  }
  return approx_map::SkipPadding(reader, sizeof(seed_), padding_factor);
}

template <typename K, typename V, typename H>
bool ApproxMap<K, V, H>::Query(const uint64_t& key_hash, V* value) const {
  if (tables_.empty() || value_table_ == nullptr) return false;
  uint64_t code = ApproxContainer::kNullCode;
  const ApproxTable* table = tables_[key_hash & max_table_index_].get();
  if (table == nullptr || !table->Query(key_hash, &code)) return false;
  return value_table_->CodeToValue(code, value);
}

}  // namespace nlp

#endif  // NLP_APPROX_MAP_PUBLIC_APPROX_MAP_H_
