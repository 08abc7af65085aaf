// Reads arbitrary bytes as a data store and as an in-memory model. Every view served must lie
// inside the bytes; nothing may end the process.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "absl/log/check.h"
#include "nlp/lumo/components/common/mobile/data_store.h"
#include "nlp/lumo/components/common/mobile/in_memory_model.h"

namespace {

// Fails the process, as the fuzzer's signal, when a non-null view does not lie within [data, data
// + size); a null view is the empty answer and is skipped.
void CheckInside(const char* data, size_t size, const char* view, uint64_t view_size) {
  if (view == nullptr) return;
  // A start equal to data + size is allowed, so a zero-length view at the very end passes.
  CHECK(view >= data && view <= data + size) << "view starts outside the image";
  // The first check keeps data + size - view non-negative, so the cast cannot wrap.
  CHECK_LE(view_size, static_cast<uint64_t>(data + size - view)) << "view ends outside";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const absl::string_view image(bytes, size);

  nlp_lumo::mobile::memory_image::DataStore store(image);
  // Runs from -1 through num_data_blobs() to probe one index past each end, which must come back
  // as empty views.
  for (int i = -1; i <= store.num_data_blobs(); ++i) {
    const nlp_lumo::mobile::DataBlobView view = store.data_blob_view(i);
    CheckInside(bytes, size, view.data, view.size);
  }
  // Each key of the parsed trimmed message is looked up by name, and the answer must be inside the
  // image or empty.
  for (const auto& entry : store.trimmed_proto().entries()) {
    const nlp_lumo::mobile::DataBlobView view = store.GetData(entry.first);
    CheckInside(bytes, size, view.data, view.size);
  }

  nlp_lumo::mobile::ScopedInMemoryModel model("fuzz", image);
  nlp_lumo::mobile::TaskSpec spec;
  nlp_lumo::mobile::InMemoryModelData model_data(image);
  // Inputs are probed only when the bytes also parse as a task spec, and every served byte range
  // must lie inside the image.
  if (model_data.GetTaskSpec(&spec)) {
    for (const nlp_lumo::mobile::TaskInput& input : spec.input()) {
      const absl::string_view served = nlp_lumo::mobile::GetBytesForInput(&model, input.name());
      CheckInside(bytes, size, served.data(), served.size());
    }
  }
  return 0;
}
