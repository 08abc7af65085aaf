// A memory image whose trimmed message is a DataStoreProto: a map from names to blobs.
//
//   memory_image::DataStore store(model_bytes);
//   DataBlobView blob = store.GetData("tags.txt");
//   if (blob.data == nullptr) ...   // unknown name or broken image; already logged
//
// Every failure is logged and yields an empty view. The bytes are not copied and must outlive the
// store and its views. Read-only after construction; may be shared between threads.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_DATA_STORE_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_DATA_STORE_H_

#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/data_store.pb.h"
#include "nlp/lumo/components/common/mobile/memory_image_reader.h"

namespace nlp_lumo {
namespace mobile {
namespace memory_image {

class DataStore : public MemoryImageReader<DataStoreProto> {
 public:
  explicit DataStore(absl::string_view bytes);

  // The blob stored under `key`; empty for an unknown key, an entry without a blob index, a blob
  // index out of range or an unsuccessful store.
  DataBlobView GetData(const std::string& key) const;
};

}  // namespace memory_image
}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_DATA_STORE_H_
