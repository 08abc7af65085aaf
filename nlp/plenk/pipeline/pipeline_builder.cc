/*
 * Turns a graph definition into a map keyed by name and builds a function tree from it. Build
 * first rejects a root that reaches itself. Each member of a composite is then built by a fresh
 * child builder that shares the graph, factory and params but copies the registry, and this
 * recurses until base names are found in the registry or made by the factory. Failed members are
 * dropped with a warning, and the rest are wrapped in the composite for the composer, which is
 * then loaded. PipelineToString walks the same map to print the tree.
 */
#include "nlp/plenk/pipeline/pipeline_builder.h"

#include <utility>

#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/plenk/pipeline/composers.h"
#include "util/task/status.h"
#include "util/task/status_macros.h"

namespace nlp_plenk {
namespace pipeline {
namespace {

// Depth-first search from `name` for a composite that is reached again while it is being
// expanded. `open` holds the composites on the current path, `closed` those fully explored.
// Returns the first such name, or null.
const std::string* FindSelfContaining(const ExecGraph& graph, const std::string& name,
                                      absl::flat_hash_set<std::string>* open,
                                      absl::flat_hash_set<std::string>* closed) {
  // A base name, which is not in the graph, or a composite already fully explored cannot close a
  // loop, so the search stops there.
  const auto entry = graph.find(name);
  if (entry == graph.end() || closed->contains(name)) return nullptr;
  // Insertion fails only when the name is already on the current path. The returned pointer is the
  // map's own key, so it stays valid as long as the graph lives.
  if (!open->insert(name).second) return &entry->first;
  for (const std::string& member : entry->second.second) {
    if (const std::string* found = FindSelfContaining(graph, member, open, closed)) return found;
  }
  // Moving the name from open to closed lets a composite reached by two paths be searched once and
  // not be reported as containing itself.
  open->erase(name);
  closed->insert(name);
  return nullptr;
}

std::string ToString(const ExecGraph& graph, const std::string& name,
                     absl::flat_hash_set<std::string>* path) {
  const auto entry = graph.find(name);
  // A base name, or a composite already on the path, prints as its bare name. The second case
  // keeps a looping graph from recursing without end, as with inner's member loop in PIPE(a,
  // CASCADE(b, PIPE(loop))).
  if (entry == graph.end() || !path->insert(name).second) return name;
  std::vector<std::string> members;
  for (const std::string& member : entry->second.second) {
    members.push_back(ToString(graph, member, path));
  }
  // Only the current path is tracked, so a composite used in two places is printed in full at
  // both.
  path->erase(name);
  return absl::StrCat(FunctionDef_Composer_Name(entry->second.first), "(",
                      absl::StrJoin(members, ", "), ")");
}

}  // namespace

std::shared_ptr<const ExecGraph> MakeExecGraph(const ExecGraphDef& def) {
  auto graph = std::make_shared<ExecGraph>();
  // operator[] overwrites, so a name defined twice keeps its last definition.
  for (const FunctionDef& function : def.function_defs()) {
    (*graph)[function.name()] = {
        function.composer(),
        std::vector<std::string>(function.functions().begin(), function.functions().end())};
  }
  return graph;
}

PipelineBuilder& PipelineBuilder::SetGraphDef(const ExecGraphDef& def) {
  graph_ = MakeExecGraph(def);
  return *this;
}

PipelineBuilder& PipelineBuilder::SetGraph(std::shared_ptr<const ExecGraph> graph) {
  graph_ = std::move(graph);
  return *this;
}

PipelineBuilder& PipelineBuilder::SetExecRoot(absl::string_view exec_root) {
  exec_root_ = std::string(exec_root);
  return *this;
}

PipelineBuilder& PipelineBuilder::SetFunctionInitParams(const FunctionInitParams& params) {
  params_ = params;
  return *this;
}

PipelineBuilder& PipelineBuilder::Register(absl::string_view name,
                                           std::shared_ptr<Function> function) {
  // try_emplace leaves an existing entry untouched, and the new function is dropped.
  registry_.try_emplace(name, std::move(function));
  return *this;
}

PipelineBuilder& PipelineBuilder::SetRegistry(const FunctionRegistry& registry) {
  registry_ = registry;
  return *this;
}

PipelineBuilder& PipelineBuilder::SetFunctionFactory(
    std::shared_ptr<const FunctionFactory> factory) {
  factory_ = std::move(factory);
  return *this;
}

absl::StatusOr<std::shared_ptr<Function>> PipelineBuilder::Build() {
  if (graph_ == nullptr) {
    return absl::InvalidArgumentError("Execution graph not provided or initialized.");
  }
  const auto entry = graph_->find(exec_root_);
  // A root the graph does not define is a base function, looked up or created on this builder. It
  // therefore lands in this builder's own registry, and a second Build returns the same object.
  if (entry == graph_->end()) return FindOrCreateBaseFunction(exec_root_);

  // A function inside itself would be built without end.
  absl::flat_hash_set<std::string> open, closed;
  // The search runs before any member is built, so a looping graph creates no base functions. For
  // root {a, loop}, loop {b, inner} and inner {loop}, the path gathers root, loop and inner, then
  // loop is met again and named.
  if (const std::string* name = FindSelfContaining(*graph_, exec_root_, &open, &closed)) {
    return absl::InvalidArgumentError(
        absl::StrCat("The pipeline function ", *name, " contains itself."));
  }
  return BuildComposite(entry->second.first, entry->second.second);
}

absl::StatusOr<std::shared_ptr<Function>> PipelineBuilder::BuildComposite(
    FunctionDef_Composer composer, const std::vector<std::string>& member_names) const {
  FunctionList members;
  for (const std::string& name : member_names) {
    // A new builder per member lets Build's lookup and self-containment check run with the member
    // as root. The registry is copied, so base functions a child creates stay with that child, and
    // siblings using the same name each get their own instance.
    PipelineBuilder child;
    child.SetGraph(graph_)
        .SetExecRoot(name)
        .SetRegistry(registry_)
        .SetFunctionFactory(factory_)
        .SetFunctionInitParams(params_);
    absl::StatusOr<std::shared_ptr<Function>> member = child.Build();
    // A failed member does not fail the composite. It is only logged and left out, so a composite
    // can end up with no members at all.
    if (!member.ok()) {
      LOG(WARNING) << "Skipping the failed to build pipeline function: " << name
                   << " with status: " << util::StatusToString(member.status());
      continue;
    }
    members.push_back(*std::move(member));
  }

  std::shared_ptr<Function> composite;
  switch (composer) {
    case FunctionDef::PIPE:
      composite = std::make_shared<PipeFunction>(params_, members);
      break;
    case FunctionDef::CASCADE:
      composite = std::make_shared<CascadeFunction>(params_, members);
      break;
    case FunctionDef::SWITCH:
      composite = std::make_shared<SwitchFunction>(params_, members);
      break;
    case FunctionDef::FOREACH:
      // Splitter, mapper and joiner are all needed for any item to pass.
      if (members.size() < 3) {
        // The count is taken after failed members were dropped, so three names with one that
        // cannot be built give 2.
        return absl::InvalidArgumentError(
            absl::StrCat("The for-each function ", exec_root_,
                         " needs a splitter, a mapper and a joiner; it has ", members.size(),
                         " members."));
      }
      composite = std::make_shared<ForEachFunction>(params_, members);
      break;
    // Composers with no case here, including UNSPECIFIED and numbers outside the enum that parsing
    // kept, are reported only after every member was built and loaded.
    default: {
      const std::string message = absl::StrCat("No such composer: ", static_cast<int>(composer));
      LOG(WARNING) << message;
      return absl::NotFoundError(message);
    }
  }
  // Members made here were loaded by their own Build. Registered members are used as they are.
  RETURN_IF_ERROR(composite->Load());
  return composite;
}

absl::StatusOr<std::shared_ptr<Function>> PipelineBuilder::FindOrCreateBaseFunction(
    absl::string_view name) {
  const auto registered = registry_.find(name);
  // A registered function is returned as is, without a Load call.
  if (registered != registry_.end()) return registered->second;
  if (factory_ == nullptr) {
    return absl::FailedPreconditionError(
        absl::StrCat("No function factory to create the base function ", name, "."));
  }
  ASSIGN_OR_RETURN(std::unique_ptr<Function> created, factory_->CreateBaseFunction(name, params_));
  // A function whose Load fails is dropped before registration, so the next request asks the
  // factory again.
  RETURN_IF_ERROR(created->Load());
  std::shared_ptr<Function> function = std::move(created);
  registry_.emplace(name, function);
  return function;
}

std::string PipelineToString(absl::string_view root, const ExecGraphDef& def) {
  absl::flat_hash_set<std::string> path;
  // Each call gets a fresh path set, and the graph made here lives only for this call.
  return ToString(*MakeExecGraph(def), std::string(root), &path);
}

}  // namespace pipeline
}  // namespace nlp_plenk
