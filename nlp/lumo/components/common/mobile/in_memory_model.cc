/*
 * Keeps model images in a process-wide registry and connects them to task contexts. The
 * ScopedInMemoryModel constructor parses the image's TaskSpec, fills its own context from it,
 * hands the image data to the registry under the first free key and stores that key as a context
 * parameter. GetBytesForInput reads the input path and the key from any context, looks the image
 * up under the registry mutex and returns a view into the image bytes. The destructor reads the
 * key back and deletes and unregisters the image, so the registry owns each image between
 * registration and destruction.
 */
#include "nlp/lumo/components/common/mobile/in_memory_model.h"

#include <cstdint>
#include <map>
#include <memory>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// The process-wide registry of model images, keyed by registration key. Never destroyed.
struct ModelRegistry {
  absl::Mutex mutex;
  // Holds raw pointers that the registry owns; they are deleted only by ~ScopedInMemoryModel.
  std::map<std::string, InMemoryModelData*> models ABSL_GUARDED_BY(mutex);
};

ModelRegistry& GetModelRegistry() {
  // Allocated once and never freed, so it stays usable while other static objects are destroyed at
  // exit.
  static ModelRegistry* const registry = new ModelRegistry;
  return *registry;
}

// Attempts made to find a free key before giving up.
constexpr int kMaxRegistrationAttempts = 100;

}  // namespace

const char InMemoryModelData::kTaskSpecDataStoreEntryName[] = "TASK-SPEC-#@";

bool InMemoryModelData::GetTaskSpec(TaskSpec* spec) const {
  // A missing entry comes back with null data.
  const DataBlobView data = data_store_.GetData(kTaskSpecDataStoreEntryName);
  if (data.data == nullptr) {
    LOG(ERROR) << "Can't find data blob for TaskSpec, i.e., entry "
               << kTaskSpecDataStoreEntryName;
    return false;
  }
  // ParseFromArray takes an int size, so larger blobs are refused before the cast could truncate
  // the size.
  if (data.size > static_cast<uint64_t>(INT32_MAX) ||
      !spec->ParseFromArray(data.data, static_cast<int>(data.size))) {
    LOG(ERROR) << "Error parsing TaskSpec";
    return false;
  }
  return true;
}

const std::string& ScopedInMemoryModel::ModelKeyParameterName() {
  // Leaked on purpose through a function-local static: every call returns the same object, which
  // is never destroyed.
  static const std::string* const name = new std::string("MODEL-KEY-1@%");
  return *name;
}

ScopedInMemoryModel::ScopedInMemoryModel(const std::string& base_key, absl::string_view bytes) {
  // Until registration succeeds, the image is owned here; each early return deletes it and leaves
  // the context unregistered.
  auto model_data = std::make_unique<InMemoryModelData>(bytes);
  TaskSpec spec;
  if (!model_data->GetTaskSpec(&spec)) {
    LOG(ERROR) << "Unable to get TaskSpec";
    return;
  }
  // The object fills itself: inputs stored before a failure stay in it, but no key is set.
  if (!FillTaskContextFromSpec(this, spec)) {
    LOG(ERROR) << "Unable to fill TaskContext from spec";
    return;
  }

  std::string registered_key;
  {
    ModelRegistry& registry = GetModelRegistry();
    absl::MutexLock lock(&registry.mutex);
    // Candidates run "base", "base_1" ... "base_99"; for example, with "dup" taken the next model
    // gets "dup_1".
    for (int i = 0; i < kMaxRegistrationAttempts; ++i) {
      const std::string candidate = i == 0 ? base_key : absl::StrCat(base_key, "_", i);
      // emplace never overwrites: `.second` is false when the candidate key is already held by a
      // live model.
      if (registry.models.emplace(candidate, model_data.get()).second) {
        // Ownership passes to the registry only after the insertion succeeded.
        model_data.release();
        registered_key = candidate;
        LOG(INFO) << "Registered model under key " << candidate;
        break;
      }
    }
    // When every candidate is taken, the image is still owned by `model_data` and is deleted when
    // this scope ends.
    if (registered_key.empty() && model_data != nullptr) {
      LOG(ERROR) << "Unable to register " << base_key;
    }
  }
  // The key is stored outside the lock, since the context itself has no lock; an empty key means
  // nothing was registered.
  if (!registered_key.empty()) SetParameter(ModelKeyParameterName(), registered_key);
}

ScopedInMemoryModel::~ScopedInMemoryModel() {
  // An empty key marks a model whose construction failed, which left nothing to remove.
  const std::string key = Get(ModelKeyParameterName(), "");
  if (key.empty()) return;
  ModelRegistry& registry = GetModelRegistry();
  absl::MutexLock lock(&registry.mutex);
  const auto it = registry.models.find(key);
  if (it == registry.models.end()) return;
  // The pointer is deleted while the iterator is still valid, then the entry is removed.
  delete it->second;
  registry.models.erase(it);
}

absl::string_view GetBytesForInput(TaskContext* context, const std::string& input_name) {
  // Inputs whose spec gave no part have no stored path and end here.
  const std::string file = context->GetInputPath(input_name);
  if (file.empty()) {
    LOG(ERROR) << "No file name for TaskInput " << input_name;
    return absl::string_view();
  }
  const std::string key = context->Get(ScopedInMemoryModel::ModelKeyParameterName(), "");
  if (key.empty()) {
    LOG(ERROR) << "No model key among TaskContext parameters";
    return absl::string_view();
  }
  const InMemoryModelData* model_data = nullptr;
  {
    ModelRegistry& registry = GetModelRegistry();
    absl::MutexLock lock(&registry.mutex);
    const auto it = registry.models.find(key);
    // Only the pointer is copied under the lock; it stays valid only while the model that
    // registered it lives.
    if (it != registry.models.end()) model_data = it->second;
  }
  if (model_data == nullptr) {
    LOG(ERROR) << "No model registered under key " << key
               << "; most likely, this is an internal error";
    return absl::string_view();
  }
  // The view points into the bytes passed to the constructor; nothing is copied.
  const DataBlobView view = model_data->GetBytesForInputFile(file);
  if (view.data == nullptr) return absl::string_view();
  return absl::string_view(view.data, view.size);
}

bool FillTaskContextFromSpec(TaskContext* context, const TaskSpec& spec) {
  if (context == nullptr) return false;
  for (const TaskInput& input : spec.input()) {
    // An input with no part is skipped, so GetInputPath later returns an empty path for it.
    if (input.part_size() == 0) continue;
    if (input.part_size() > 1) {
      LOG(ERROR) << "Unsupported: TaskInput " << input.name() << " has " << input.part_size()
                 << " > 1 files";
      return false;
    }
    // Storing again under the same name replaces the earlier path.
    context->SetInputPath(input.name(), input.part(0).path());
  }
  for (const TaskSpec::Parameter& parameter : spec.parameter()) {
    // A repeated name keeps its last value, e.g. "beam" set to "4" and then to "8" reads 8.
    context->SetParameter(parameter.name(), parameter.value());
  }
  return true;
}

}  // namespace mobile
}  // namespace nlp_lumo
