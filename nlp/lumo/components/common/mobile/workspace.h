// Workspaces: per-object caches through which feature functions keep values computed once in
// Preprocess. A function requests a named workspace of a class W from the WorkspaceRegistry at
// set-up and keeps the index; for every object the caller resets a WorkspaceSet from the
// registry, Preprocess fills the slots, and extraction reads them.
//
//   int index = registry->Request<VectorIntWorkspace>(name());
//   ...
//   WorkspaceSet set;
//   set.Reset(registry);
//   if (!set.Has<VectorIntWorkspace>(index)) set.Set(index, new VectorIntWorkspace(n));
//
// Each workspace class W has a static TypeName() and a process-wide type id TypeId<W>::type_id
// taken from GetFreshTypeId() during static initialisation. The registry is read-only after
// set-up; a WorkspaceSet belongs to one thread at a time.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_WORKSPACE_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_WORKSPACE_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/lite_strings.h"

namespace nlp_lumo {
namespace mobile {

// The next value of a process-wide counter starting at 0.
int GetFreshTypeId();

template <typename W>
struct TypeId {
  static const int type_id;
};
template <typename W>
const int TypeId<W>::type_id = GetFreshTypeId();

class Workspace {
 public:
  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  virtual ~Workspace() = default;
};

// One int per element (for example one value per token of a sentence).
class VectorIntWorkspace : public Workspace {
 public:
  explicit VectorIntWorkspace(int size) : elements_(size) {}
  VectorIntWorkspace(int size, int value) : elements_(size, value) {}
  explicit VectorIntWorkspace(const std::vector<int32_t>& elements) : elements_(elements) {}

  static std::string TypeName() { return "Vector"; }

  int size() const { return static_cast<int>(elements_.size()); }
  int32_t element(int i) const { return elements_[i]; }
  void set_element(int i, int32_t value) { elements_[i] = value; }
  const std::vector<int32_t>& elements() const { return elements_; }

 private:
  std::vector<int32_t> elements_;
};

class WorkspaceRegistry {
 public:
  WorkspaceRegistry() = default;
  WorkspaceRegistry(const WorkspaceRegistry&) = delete;
  WorkspaceRegistry& operator=(const WorkspaceRegistry&) = delete;

  // The index of workspace `name` among the workspaces of class W: the existing one when the
  // name was requested before, otherwise the next free index.
  template <typename W>
  int Request(StringPiece name) {
    const int id = TypeId<W>::type_id;
    if (id > max_workspace_id_) max_workspace_id_ = id;
    workspace_types_[id] = W::TypeName();
    std::vector<std::string>& names = workspace_names_[id];
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<int>(i);
    }
    names.emplace_back(name);
    return static_cast<int>(names.size()) - 1;
  }

  // "\n  <type name> :: <workspace name>" for every requested workspace.
  std::string DebugString() const;

  int max_workspace_id() const { return max_workspace_id_; }
  const std::unordered_map<int, std::vector<std::string>>& WorkspaceNames() const {
    return workspace_names_;
  }

 private:
  std::unordered_map<int, std::string> workspace_types_;
  std::unordered_map<int, std::vector<std::string>> workspace_names_;
  int max_workspace_id_ = 0;
};

// The workspaces of one object, owned by the set.
class WorkspaceSet {
 public:
  WorkspaceSet() = default;
  WorkspaceSet(const WorkspaceSet&) = delete;
  WorkspaceSet& operator=(const WorkspaceSet&) = delete;
  ~WorkspaceSet() { Clear(); }

  // Deletes every workspace, then makes one list per type id up to the registry's largest and
  // one empty slot per requested workspace.
  void Reset(const WorkspaceRegistry& registry);

  // Whether the slot `index` of class W holds a workspace.
  template <typename W>
  bool Has(int index) const {
    const int id = TypeId<W>::type_id;
    if (id >= static_cast<int>(workspaces_.size())) return false;
    const std::vector<Workspace*>& slots = workspaces_[id];
    return index >= 0 && index < static_cast<int>(slots.size()) && slots[index] != nullptr;
  }

  // The workspace in slot `index`. The set must have been reset from a registry in which that
  // workspace was requested.
  template <typename W>
  const W& Get(int index) const {
    return *static_cast<const W*>(Slot(TypeId<W>::type_id, index));
  }

  // Stores `workspace` in the empty slot `index`; the set owns it from then on.
  template <typename W>
  void Set(int index, W* workspace) {
    Workspace*& slot = MutableSlot(TypeId<W>::type_id, index);
    delete slot;
    slot = workspace;
  }

  // The number of type lists and the number of slots of one type list (0 past the last).
  int num_type_lists() const { return static_cast<int>(workspaces_.size()); }
  int num_slots(int type_id) const {
    return type_id >= 0 && type_id < num_type_lists()
               ? static_cast<int>(workspaces_[type_id].size())
               : 0;
  }

 private:
  void Clear();
  Workspace* Slot(int type_id, int index) const;
  Workspace*& MutableSlot(int type_id, int index);

  std::vector<std::vector<Workspace*>> workspaces_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_WORKSPACE_H_
