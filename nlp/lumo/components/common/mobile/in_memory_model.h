// Models that arrive as memory images. A model image is a data store whose entry "TASK-SPEC-#@"
// holds the model's TaskSpec and whose other entries are keyed by the file names the TaskSpec gives
// its inputs. ScopedInMemoryModel turns such bytes into a TaskContext and registers the image in a
// process-wide registry under a unique key, kept as a hidden context parameter, so that any
// component holding the context can fetch an input's bytes without copying:
//
//   ScopedInMemoryModel model("reorder", model_bytes);   // bytes outlive `model`
//   absl::string_view network = GetBytesForInput(&model, "network");
//   if (network.data() == nullptr) ...                    // already logged
//
// Model bytes come from packages: every problem is logged and gives an empty context or an empty
// view; nothing ends the process. The registry is guarded by a mutex; a context itself is not.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_IN_MEMORY_MODEL_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_IN_MEMORY_MODEL_H_

#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/data_store.h"
#include "nlp/lumo/components/common/mobile/task_context.h"
#include "nlp/lumo/components/common/mobile/task_spec.pb.h"

namespace nlp_lumo {
namespace mobile {

// The data store of one model image.
class InMemoryModelData {
 public:
  // Name of the entry that holds the serialized TaskSpec.
  static const char kTaskSpecDataStoreEntryName[];  // "TASK-SPEC-#@"

  explicit InMemoryModelData(absl::string_view bytes) : data_store_(bytes) {}

  // Parses the stored TaskSpec into `spec`; false (logged) when absent or malformed.
  bool GetTaskSpec(TaskSpec* spec) const;

  // The bytes of the input stored under `file_name`; empty (logged) when absent.
  DataBlobView GetBytesForInputFile(const std::string& file_name) const {
    return data_store_.GetData(file_name);
  }

 private:
  memory_image::DataStore data_store_;
};

// A TaskContext filled from a model image, registered for GetBytesForInput while it lives.
class ScopedInMemoryModel : public TaskContext {
 public:
  // Registers under `base_key`, or `base_key` + "_1" ... "_99" when taken. The bytes must stay
  // alive and unchanged for the object's life; they are never copied. A model whose image is
  // broken stays an empty context with nothing registered.
  ScopedInMemoryModel(const std::string& base_key, absl::string_view bytes);
  ScopedInMemoryModel(const ScopedInMemoryModel&) = delete;
  ScopedInMemoryModel& operator=(const ScopedInMemoryModel&) = delete;
  // Removes the registration; views obtained through it must no longer be used.
  ~ScopedInMemoryModel() override;

  // The name of the hidden parameter that holds the registry key: "MODEL-KEY-1@%".
  static const std::string& ModelKeyParameterName();
};

// The bytes of input `input_name` of the model that `context` was filled from; an empty view
// (null data) with an ERROR when the input has no file, the context no key, the key no model, or
// the image no such entry.
absl::string_view GetBytesForInput(TaskContext* context, const std::string& input_name);

// Stores the inputs (at most one part each) and parameters of `spec` in `context`. False for a
// null context or, with an ERROR, an input with more than one part (inputs before it stay stored;
// no parameter is copied).
bool FillTaskContextFromSpec(TaskContext* context, const TaskSpec& spec);

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_IN_MEMORY_MODEL_H_
