/*
 * Keeps a registry of named initialisers, grouped by a type string, and runs them in dependency
 * order. Global VorpexInitializer objects register from their constructors, and
 * DependencyRegisterer objects add "run X before Y" edges, possibly before X is constructed.
 * RunInitializers runs every initialiser of a type; Require runs one together with its
 * dependencies. One mutex, table_lock, guards all state and is released only while an
 * initialiser's function runs. A per-type run depth and runner thread keep other threads out of a
 * run in progress while letting the running thread re-enter.
 */
#include "base/vorpex_initializer.h"

#include <map>
#include <set>
#include <thread>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "absl/log/internal/globals.h"

ABSL_FLAG(bool, silent_init, true,
          "When false, initialisers taking longer than 100 ms are logged at INFO.");

// Registry of all initialisers, by type and name, and the run algorithm. Every member runs with
// `table_lock` held.
class VorpexInitializerRegistry {
 public:
  // One slot per name. A dependency declaration can fill initializer_obj before that object's
  // constructor runs. initializer_obj_constructed is set only by Construct, and RunIfNecessary
  // refuses a slot without it.
  struct InitializerData {
    VorpexInitializer* initializer_obj = nullptr;
    // Views of the strings passed in, so those strings must outlive the registry.
    std::set<absl::string_view> dependencies_;
    bool initializer_obj_constructed = false;
  };

  struct TypeData {
    const char* type_name_ = "";
    std::map<absl::string_view, InitializerData> initializer_by_name_;
    // The initialiser currently being processed, used only for log context; it is saved and
    // restored around each nested run.
    VorpexInitializer* running_initializer_ = nullptr;
    // Set once any initialiser of this type starts. A later registration then logs an error but is
    // still recorded.
    bool has_run_ = false;
    // Nesting count of RunAll and RunOne on runner_thread_; 0 means no run is in progress.
    int32_t run_depth_ = 0;
    std::thread::id runner_thread_;

    InitializerData& GetInitializerData(const char* type, const char* name,
                                        VorpexInitializer* initializer);
    void RunAll();
    void RunOne(VorpexInitializer* initializer);
    void RunIfNecessary(VorpexInitializer* initializer, absl::string_view name);
    void BeginRun();
    void EndRun();
  };

  static absl::Mutex table_lock;
  static absl::CondVar run_finished ABSL_GUARDED_BY(table_lock);

  static TypeData& InitializerTypeData(const char* type);
  static TypeData* FindTypeData(const char* type);
  static std::set<absl::string_view>& ModuleRunning();

  static void Construct(VorpexInitializer* initializer);
  static void AddDependency(const char* type, const char* name, VorpexInitializer* initializer,
                            const VorpexInitializer::Dependency& dependency);
};

ABSL_CONST_INIT absl::Mutex VorpexInitializerRegistry::table_lock(absl::kConstInit);
// One condition variable for all types, signalled whenever a type's run depth drops to 0.
absl::CondVar VorpexInitializerRegistry::run_finished;

namespace {

// Created on first registration and never freed: registrations come from static constructors in
// any order, and runs may happen during process exit.
std::map<absl::string_view, VorpexInitializerRegistry::TypeData>* type_table = nullptr;
std::set<absl::string_view>* module_running = nullptr;

bool IsModuleType(const char* type) { return absl::string_view(type) == "module"; }

}  // namespace

VorpexInitializerRegistry::TypeData& VorpexInitializerRegistry::InitializerTypeData(
    const char* type) {
  table_lock.AssertHeld();
  // operator[] creates an empty TypeData for an unknown type, so Require works before anything
  // else of that type has registered.
  if (type_table == nullptr) type_table = new std::map<absl::string_view, TypeData>();
  TypeData& type_data = (*type_table)[type];
  type_data.type_name_ = type;
  return type_data;
}

// Creates nothing, unlike InitializerTypeData, so RunInitializers on an unknown type does nothing.
VorpexInitializerRegistry::TypeData* VorpexInitializerRegistry::FindTypeData(const char* type) {
  if (type_table == nullptr) return nullptr;
  auto it = type_table->find(type);
  return it == type_table->end() ? nullptr : &it->second;
}

std::set<absl::string_view>& VorpexInitializerRegistry::ModuleRunning() {
  if (module_running == nullptr) module_running = new std::set<absl::string_view>();
  return *module_running;
}

VorpexInitializerRegistry::InitializerData& VorpexInitializerRegistry::TypeData::GetInitializerData(
    const char* type, const char* name, VorpexInitializer* initializer) {
  if (has_run_) {
    LOG(ERROR) << "Registering initializer '" << name << "' too late: some initializers of type '"
               << type << "' have executed";
  }
  InitializerData& idata = initializer_by_name_[name];
  // The first pointer seen for a name claims it. A different object under the same name within the
  // type fails the CHECK.
  if (idata.initializer_obj == nullptr) idata.initializer_obj = initializer;
  VorpexInitializer* init = initializer;
  CHECK(idata.initializer_obj == init)
      << "(" << static_cast<void*>(idata.initializer_obj) << " vs. " << static_cast<void*>(init)
      << ") There is more than one initializer with name '" << name << "'";
  return idata;
}

void VorpexInitializerRegistry::Construct(VorpexInitializer* initializer) {
  absl::MutexLock lock(&table_lock);
  TypeData& type_data = InitializerTypeData(initializer->type_);
  InitializerData* idata =
      &type_data.GetInitializerData(initializer->type_, initializer->name_, initializer);
  // Constructing the same object twice passes the pointer check above but fails here.
  CHECK(!idata->initializer_obj_constructed)
      << ": Multiple occurrences of initializer '" << initializer->name_ << "'";
  idata->initializer_obj_constructed = true;
}

void VorpexInitializerRegistry::AddDependency(const char* type, const char* name,
                                              VorpexInitializer* initializer,
                                              const VorpexInitializer::Dependency& dependency) {
  absl::MutexLock lock(&table_lock);
  TypeData& type_data = InitializerTypeData(type);
  InitializerData& idata = type_data.GetInitializerData(type, name, initializer);
  // A repeated edge is only logged; the set keeps one copy.
  if (!idata.dependencies_.insert(dependency.name).second) {
    LOG(ERROR) << "Repeated dependency declaration to run '" << dependency.name << "' before '"
               << name << "'";
  }
  // Creates the dependency's slot with its pointer, which may precede that object's constructor;
  // the pointer claims the name.
  type_data.GetInitializerData(type, dependency.name, dependency.initializer);
}

void VorpexInitializerRegistry::TypeData::BeginRun() {
  const std::thread::id self = std::this_thread::get_id();
  while (run_depth_ != 0 && runner_thread_ != self) run_finished.Wait(&table_lock);
  if (run_depth_ == 0) runner_thread_ = self;
  ++run_depth_;
}

void VorpexInitializerRegistry::TypeData::EndRun() {
  // Only the outermost EndRun frees the type and wakes waiters.
  if (--run_depth_ == 0) {
    runner_thread_ = std::thread::id();
    run_finished.SignalAll();
  }
}

void VorpexInitializerRegistry::TypeData::RunAll() {
  BeginRun();
  // The map is node-based: entries added while a function runs (the lock is released then) are
  // still visited when their names sort after the current one.
  for (auto it = initializer_by_name_.begin(); it != initializer_by_name_.end(); ++it) {
    // Runs in name order. Dependencies can pull later names forward, and those are then skipped as
    // done.
    RunIfNecessary(it->second.initializer_obj, it->first);
  }
  EndRun();
}

void VorpexInitializerRegistry::TypeData::RunOne(VorpexInitializer* initializer) {
  BeginRun();
  if (running_initializer_ != nullptr) {
    VLOG(4) << "Requiring     " << initializer->type_ << ":" << initializer->name_ << " from "
            << initializer->type_ << ":" << running_initializer_->name_;
  } else {
    VLOG(4) << "Requiring     " << initializer->type_ << ":" << initializer->name_;
  }
  RunIfNecessary(initializer, initializer->name_);
  EndRun();
}

// `name` comes from the table, not from `init`: an object whose constructor has not run yet has no
// name of its own.
void VorpexInitializerRegistry::TypeData::RunIfNecessary(VorpexInitializer* init,
                                                         absl::string_view name) {
  const char* type = type_name_;
  // is_active_ stays set for the whole run, so meeting it again means a dependency chain led back
  // here, for example a needs b and b needs a.
  CHECK(!init->is_active_) << ": Cycle involving initializer '" << name << "'of type " << type;
  auto it = initializer_by_name_.find(name);
  CHECK(it != initializer_by_name_.end() && it->second.initializer_obj_constructed)
      << ": Wow! We've managed to attempt to run initializer '" << name << "' of type " << type
      << " before it has been registered via its global VorpexInitializer object constructor "
         "execution.";
  // Checked after registration, so an initialiser already done is skipped quietly.
  if (init->done_) return;

  VLOG(4) << "Initializing  " << type << ":" << name;
  init->is_active_ = true;
  const absl::Time start = absl::Now();
  VorpexInitializer* const previous = running_initializer_;
  has_run_ = true;
  running_initializer_ = init;

  // Dependencies run first, depth-first, under the same checks, with table_lock still held.
  for (absl::string_view dependency : it->second.dependencies_) {
    VLOG(4) << "Dependency on " << type << ":" << dependency << " from " << type << ":" << name;
    auto dep_init = initializer_by_name_.find(dependency);
    CHECK(dep_init != initializer_by_name_.end());
    RunIfNecessary(dep_init->second.initializer_obj, dep_init->first);
  }

  const bool is_module = IsModuleType(type);
  if (is_module) ModuleRunning().insert(init->name_);
  // The lock is dropped only around the function, so it may call Require or register more
  // initialisers. Meanwhile the run depth keeps other threads from running this type.
  table_lock.Unlock();
  init->function_();
  table_lock.Lock();
  if (is_module) ModuleRunning().erase(init->name_);

  running_initializer_ = previous;
  // Set only after the function returns, so a function that requires itself hits the is_active_
  // CHECK.
  init->done_ = true;
  init->is_active_ = false;

  const int64_t elapsed_ms = absl::ToInt64Milliseconds(absl::Now() - start);
  // Logs at INFO only at 101 ms or more, once logging is initialised and silent_init is false. For
  // example, 150 ms logs and 100 ms does not.
  const bool loud =
      elapsed_ms >= 101 && absl::log_internal::IsInitialized() && !absl::GetFlag(FLAGS_silent_init);
  if (loud) {
    LOG(INFO) << "Finished      " << type << ":" << name << " in " << elapsed_ms << " ms";
  } else {
    VLOG(4) << "Finished      " << type << ":" << name << " in " << elapsed_ms << " ms";
  }
}

VorpexInitializer::VorpexInitializer(base::internal::LiteralTag, const char* type,
                                     const char* name, void (*function)())
    : type_(type), name_(name), function_(function) {
  // The slot may already exist from a dependency declaration that named this object.
  VorpexInitializerRegistry::Construct(this);
}

VorpexInitializer::DependencyRegisterer::DependencyRegisterer(base::internal::LiteralTag,
                                                              const char* type, const char* name,
                                                              VorpexInitializer* initializer,
                                                              const Dependency& dependency) {
  VorpexInitializerRegistry::AddDependency(type, name, initializer, dependency);
}

void VorpexInitializer::RunInitializers(base::internal::LiteralTag, const char* type) {
  absl::MutexLock lock(&VorpexInitializerRegistry::table_lock);
  VorpexInitializerRegistry::TypeData* type_data = VorpexInitializerRegistry::FindTypeData(type);
  // Runs nothing for a type with no registrations.
  if (type_data != nullptr) type_data->RunAll();
}

void VorpexInitializer::Require() {
  absl::MutexLock lock(&VorpexInitializerRegistry::table_lock);
  VorpexInitializerRegistry::InitializerTypeData(type_).RunOne(this);
}

void VorpexInitializerGetModuleRunning(std::set<absl::string_view>* out) {
  absl::MutexLock lock(&VorpexInitializerRegistry::table_lock);
  // Copies under table_lock, so the caller gets a snapshot; it is empty before any module-type
  // initialiser has run.
  if (module_running == nullptr) {
    out->clear();
  } else {
    *out = *module_running;
  }
}
