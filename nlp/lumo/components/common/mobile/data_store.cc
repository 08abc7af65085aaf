/*
 * Reads a memory image of a DataStoreProto and returns its blobs by key. Each failure is logged
 * and answered with an empty DataBlobView.
 */
#include "nlp/lumo/components/common/mobile/data_store.h"

#include "absl/log/log.h"

namespace nlp_lumo {
namespace mobile {
namespace memory_image {

DataStore::DataStore(absl::string_view bytes)
    : MemoryImageReader<DataStoreProto>(bytes.data(), bytes.size()) {
  // A broken image does not throw. success() stays false, and each GetData call checks it.
  if (!success()) LOG(ERROR) << "Unable to successfully initialize DataStore.";
}

DataBlobView DataStore::GetData(const std::string& key) const {
  if (!success()) {
    LOG(ERROR) << "DataStore::GetData(" << key << ")" << " called on invalid "
               << "DataStore; will return empty data chunk";
    return DataBlobView();
  }
  const auto& entries = trimmed_proto().entries();
  const auto it = entries.find(key);
  if (it == entries.end()) {
    LOG(ERROR) << "Unknown key: " << key << "; will return empty data chunk";
    return DataBlobView();
  }
  // Only entries in the blob_index case point at a blob; any other case yields an empty view.
  if (it->second.data_case() != DataStoreEntryBytes::kBlobIndex) {
    LOG(ERROR) << "DataStoreEntryBytes with no blob_index; " << "will return empty data chunk.";
    return DataBlobView();
  }
  return data_blob_view(it->second.blob_index());
}

}  // namespace memory_image
}  // namespace mobile
}  // namespace nlp_lumo
