/*
 * Owns the process's word-reordering models, keyed by full spec, with a second map from short name
 * to spec. CreateComponent serialises work per spec through a mutex from GetMutexForSpec, returns
 * a model already registered, or builds one by type name, initialises it with the spec's options
 * and registers it. mutex_ guards the maps. Init hooks the factory to model-data releases, so
 * models whose model_data_address lies in freed bytes are dropped.
 */
#include "nlp/preproc/word_reordering/word_reordering_factory.h"

#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "base/singleton.h"
#include "nlp/components/component_spec.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"

namespace nlp {
namespace {

// "[(short, spec), ...]" with at most 100 entries, for the duplicate short-name error.
std::string ShortnamesText(const absl::flat_hash_map<std::string, std::string>& shortnames) {
  std::string text = "[";
  int count = 0;
  for (const auto& [short_name, spec] : shortnames) {
    // After 100 entries a 101st adds ", ..." and stops; two entries give "[(a, s1), (b, s2)]" in
    // map iteration order.
    if (count == 100) {
      text += ", ...";
      break;
    }
    if (count > 0) text += ", ";
    absl::StrAppend(&text, "(", short_name, ", ", spec, ")");
    ++count;
  }
  return text + "]";
}

}  // namespace

WordReorderingFactory::~WordReorderingFactory() { Clear(); }

WordReorderingFactory* WordReorderingFactory::GetSingletonFactory() {
  return Singleton<WordReorderingFactory>::get();
}

void WordReorderingFactory::Init() {
  // The listener holds this; the factory is reached through a process-wide singleton.
  nlp_lumo::mobile::AddModelDataReleaseListener(
      [this](const void* data, uint64_t size) { DropModelsOver(data, size); });
}

void WordReorderingFactory::DropModelsOver(const void* data, uint64_t size) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  absl::MutexLock lock(&mutex_);
  for (auto it = components_.begin(); it != components_.end();) {
    const ComponentWorkerSpec* spec = it->second->spec();
    void* address = nullptr;
    // With begin 0x1000 and size 0x100, 0x10FF is inside and 0x1100 is not; the subtraction never
    // forms begin + size.
    const bool inside =
        spec != nullptr && spec->HasValue("model_data_address") &&
        nlp_lumo::mobile::SimpleAtop(spec->GetValue("model_data_address"), &address) &&
        reinterpret_cast<uintptr_t>(address) >= begin &&
        reinterpret_cast<uintptr_t>(address) - begin < size;
    if (!inside) {
      ++it;
      continue;
    }
    // The short name is erased too, so a later model may register it again.
    if (spec != nullptr) shortnames_.erase(spec->GetShortName());
    // Post-increment moves the iterator on before its entry is erased.
    components_.erase(it++);
  }
}

absl::StatusOr<WordReordering*> WordReorderingFactory::CreateComponent(const std::string& spec) {
  // A second caller with the same spec waits here and then finds the first caller's model.
  absl::MutexLock spec_lock(GetMutexForSpec(spec));
  if (WordReordering* existing = GetComponent(spec)) return existing;
  LOG(INFO) << "Create component with spec: " << spec;
  auto parsed = std::make_unique<ComponentWorkerSpec>(spec);
  std::unique_ptr<WordReordering> model(CreateNoInitialize(parsed->GetName()));
  if (model == nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("Failed to create WordReordering with spec '", spec, "'"));
  }
  const std::string options = parsed->GetOptions();
  // The spec is attached before Initialize, so spec() and DropModelsOver can read the model's
  // options.
  model->spec_ = std::move(parsed);
  absl::Status status = model->Initialize(options);
  if (!status.ok()) return status;
  WordReordering* created = model.get();
  // RegisterComponent takes ownership, so on a duplicate the model is destroyed and never
  // returned.
  status = RegisterComponent(spec, model.release());
  if (!status.ok()) return status;
  return created;
}

WordReordering* WordReorderingFactory::GetComponent(const std::string& spec_or_short_name) const {
  absl::ReaderMutexLock lock(&mutex_);
  std::string key = spec_or_short_name;
  auto short_name = shortnames_.find(key);
  // A key found among short names is replaced by its full spec before the lookup.
  if (short_name != shortnames_.end()) key = short_name->second;
  auto it = components_.find(key);
  return it == components_.end() ? nullptr : it->second.get();
}

absl::Mutex* WordReorderingFactory::GetMutexForSpec(const std::string& spec) const {
  absl::MutexLock lock(&mutex_);
  // operator[] adds a null entry on first sight of a spec; that mutex lives until Clear.
  std::unique_ptr<absl::Mutex>& spec_mutex = spec_mutexes_[spec];
  if (spec_mutex == nullptr) spec_mutex = std::make_unique<absl::Mutex>();
  return spec_mutex.get();
}

absl::Status WordReorderingFactory::RegisterComponent(const std::string& spec,
                                                      WordReordering* model) {
  // Ownership is taken at once, so each early return deletes the model.
  std::unique_ptr<WordReordering> owned(model);
  const std::string short_name = owned->spec() == nullptr ? "" : owned->spec()->GetShortName();
  absl::MutexLock lock(&mutex_);
  if (components_.contains(spec)) {
    return absl::InvalidArgumentError(absl::StrCat("Double insertion of component: ", spec));
  }
  // An empty short name counts as well: a second model with none is refused.
  if (shortnames_.contains(short_name)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Double insertion of component: ", spec, " ", "and shortname: ", short_name, ". ",
        "Existing shortname: ", ShortnamesText(shortnames_)));
  }
  shortnames_.emplace(short_name, spec);
  components_.emplace(spec, std::move(owned));
  return absl::OkStatus();
}

void WordReorderingFactory::Clear() {
  absl::MutexLock lock(&mutex_);
  components_.clear();
  spec_mutexes_.clear();
  shortnames_.clear();
}

}  // namespace nlp
