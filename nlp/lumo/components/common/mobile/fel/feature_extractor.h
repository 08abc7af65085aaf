// The feature extraction framework: turns a parsed FEL text into feature functions
// created by name and runs them over objects (a Sentence with a token index, a parser state).
//
//   FeatureExtractor<Sentence, int> extractor;
//   if (!extractor.Parse(spec) || !extractor.Setup(&context) || !extractor.Init(&context)) ...
//   extractor.RequestWorkspaces(&registry);
//   WorkspaceSet workspaces;                      // per object:
//   workspaces.Reset(registry);
//   extractor.Preprocess(&workspaces, &sentence);
//   FeatureVector features;
//   extractor.ExtractFeatures(workspaces, sentence, token, &features);
//
// Every function contributes (feature type, value) pairs; a value of -1 means no value. Locators
// compute a focus and evaluate their nested functions there. After Init, extraction is const
// and keeps per-object state only in the caller's WorkspaceSet and FeatureVector, so one
// extractor may serve several threads.
//
// Errors in feature definitions (outside data) make Parse, Setup or Init return false with an ERROR
// line; misuse by code (a second feature type, a locator with its own type) is a fatal check.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_EXTRACTOR_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_EXTRACTOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/fel/feature_descriptors.h"
#include "nlp/lumo/components/common/mobile/fel/feature_types.h"
#include "nlp/lumo/components/common/mobile/fel/registry.h"
#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/task_context.h"
#include "nlp/lumo/components/common/mobile/workspace.h"

namespace nlp_lumo {
namespace mobile {

// (feature type, value) pairs in the order the functions add them. Never clears itself.
class FeatureVector {
 public:
  struct Element {
    FeatureType* type;
    FeatureValue value;
  };

  void add(FeatureType* type, FeatureValue value) { elements_.push_back({type, value}); }
  int size() const { return static_cast<int>(elements_.size()); }
  bool empty() const { return elements_.empty(); }
  const Element& element(int i) const { return elements_[i]; }
  FeatureType* type(int i) const { return elements_[i].type; }
  FeatureValue value(int i) const { return elements_[i].value; }
  void clear() { elements_.clear(); }
  void reserve(int n) { elements_.reserve(n); }

 private:
  std::vector<Element> elements_;
};

// Base of all extractors: owns the descriptor tree and numbers the feature types.
class GenericFeatureExtractor {
 public:
  GenericFeatureExtractor() = default;
  GenericFeatureExtractor(const GenericFeatureExtractor&) = delete;
  GenericFeatureExtractor& operator=(const GenericFeatureExtractor&) = delete;
  virtual ~GenericFeatureExtractor() = default;

  // Parses `spec` into the descriptor and creates the functions. On a parse error logs
  // "Error parsing the FEL spec <spec>" and returns false.
  bool Parse(const std::string& spec);

  const FeatureExtractorDescriptor& descriptor() const { return descriptor_; }
  const std::vector<FeatureType*>& feature_types() const { return feature_types_; }

 protected:
  virtual bool InitializeFeatureFunctions() = 0;
  virtual void GetFeatureTypes(std::vector<FeatureType*>* types) const = 0;

  // Collects the types of all functions, numbers them and checks their domain sizes.
  bool InitializeFeatureTypes();

  FeatureExtractorDescriptor descriptor_;
  std::vector<FeatureType*> feature_types_;
};

// Base of all feature functions: names, parameters and the feature type.
class GenericFeatureFunction {
 public:
  GenericFeatureFunction() = default;
  GenericFeatureFunction(const GenericFeatureFunction&) = delete;
  GenericFeatureFunction& operator=(const GenericFeatureFunction&) = delete;
  virtual ~GenericFeatureFunction();

  virtual bool Setup(TaskContext* /*context*/) { return true; }
  virtual bool Init(TaskContext* /*context*/) { return true; }
  virtual void RequestWorkspaces(WorkspaceRegistry* /*registry*/) {}
  // Appends the function's types (its own when set).
  virtual void GetFeatureTypes(std::vector<FeatureType*>* types) const;
  // The own type when set, else the only one of GetFeatureTypes, else null.
  virtual FeatureType* GetFeatureType() const;

  // The value of the first parameter named `name`, else `default_value`.
  std::string GetParameter(absl::string_view name, absl::string_view default_value) const;
  // The parameter read with LiteAtoi; an unreadable value logs and gives the default.
  int GetIntParameter(const std::string& name, int default_value) const;
  // "true" or "false"; anything else but empty logs and gives the default.
  bool GetBoolParameter(const std::string& name, bool default_value) const;

  // The user name, else the prefix and the feature form of the descriptor.
  std::string name() const;
  // The function form of the descriptor.
  std::string FunctionName() const;
  // The prefix handed to nested functions.
  std::string SubPrefix() const;

  const std::string& prefix() const { return prefix_; }
  void set_prefix(absl::string_view prefix) { prefix_.assign(prefix.data(), prefix.size()); }
  GenericFeatureExtractor* extractor() const { return extractor_; }
  void set_extractor(GenericFeatureExtractor* extractor) { extractor_ = extractor; }
  const FeatureFunctionDescriptor* descriptor() const { return descriptor_; }
  void set_descriptor(const FeatureFunctionDescriptor* descriptor) { descriptor_ = descriptor; }

  // Takes ownership of `type`. Setting a second type is a fatal check.
  void set_feature_type(FeatureType* type);
  FeatureType* feature_type() const { return feature_type_; }

 private:
  GenericFeatureExtractor* extractor_ = nullptr;
  const FeatureFunctionDescriptor* descriptor_ = nullptr;
  FeatureType* feature_type_ = nullptr;
  std::string prefix_;
};

// A feature function over objects OBJ with extra arguments ARGS (none, or the token index).
template <typename OBJ, typename... ARGS>
class FeatureFunction : public GenericFeatureFunction,
                        public RegisterableClass<FeatureFunction<OBJ, ARGS...>> {
 public:
  using Self = FeatureFunction<OBJ, ARGS...>;

  // Caches per-object values in `workspaces`.
  virtual void Preprocess(WorkspaceSet* /*workspaces*/, const OBJ* /*object*/) const {}

  // Adds the function's value to `result` when there is one.
  virtual void Evaluate(const WorkspaceSet& workspaces, const OBJ& object, ARGS... args,
                        FeatureVector* result) const {
    const FeatureValue value = Compute(workspaces, object, args...);
    if (value != -1) result->add(feature_type(), value);
  }

  // The function's value, or -1 for none.
  virtual FeatureValue Compute(const WorkspaceSet& /*workspaces*/, const OBJ& /*object*/,
                               ARGS... /*args*/) const {
    return -1;
  }

  // A new function of this family created by the descriptor's type, with its extractor,
  // descriptor and prefix set; null (logged) when the type is not registered.
  static Self* Instantiate(GenericFeatureExtractor* extractor, const FeatureFunctionDescriptor* fd,
                           absl::string_view prefix) {
    Self* function = RegisterableClass<Self>::Create(fd->type());
    if (function != nullptr) {
      function->set_extractor(extractor);
      function->set_descriptor(fd);
      function->set_prefix(prefix);
    }
    return function;
  }
};

// A feature function with nested functions of type NES, created from the descriptor's children.
template <typename NES, typename OBJ, typename... ARGS>
class NestedFeatureFunction : public FeatureFunction<OBJ, ARGS...> {
 public:
  using NestedFunction = NES;

  bool Setup(TaskContext* context) override {
    for (int i = 0; i < this->descriptor()->feature_size(); ++i) {
      NES* function =
          NES::Instantiate(this->extractor(), &this->descriptor()->feature(i), this->SubPrefix());
      if (function == nullptr) return false;
      nested_.emplace_back(function);
    }
    for (const auto& function : nested_) {
      if (!function->Setup(context)) return false;
    }
    return SetupNested(context);
  }

  // A nested function without nested features is a broken definition: Init fails.
  bool Init(TaskContext* context) override {
    if (nested_.empty()) {
      LUMO_LITE_LOG(ERROR) << "Nested features require nested features to be defined.";
      return false;
    }
    for (const auto& function : nested_) {
      if (!function->Init(context)) return false;
    }
    return InitNested(context);
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) override {
    for (const auto& function : nested_) function->RequestWorkspaces(registry);
  }

  void GetFeatureTypes(std::vector<FeatureType*>* types) const override {
    for (const auto& function : nested_) function->GetFeatureTypes(types);
  }

  virtual bool SetupNested(TaskContext* /*context*/) { return true; }
  virtual bool InitNested(TaskContext* /*context*/) { return true; }

  const std::vector<std::unique_ptr<NES>>& nested() const { return nested_; }

 private:
  std::vector<std::unique_ptr<NES>> nested_;
};

// A nested function over the same family that forwards Preprocess to its nested functions.
template <typename OBJ, typename... ARGS>
class MetaFeatureFunction
    : public NestedFeatureFunction<FeatureFunction<OBJ, ARGS...>, OBJ, ARGS...> {
 public:
  void Preprocess(WorkspaceSet* workspaces, const OBJ* object) const override {
    for (const auto& function : this->nested()) function->Preprocess(workspaces, object);
  }
};

// A locator: DER computes a focus (a token position) with
//   int GetFocus(const WorkspaceSet&, const OBJ&, ARGS...) const
// and the nested functions are evaluated there.
template <typename DER, typename OBJ, typename... ARGS>
class FeatureLocator : public MetaFeatureFunction<OBJ, ARGS...> {
 public:
  void GetFeatureTypes(std::vector<FeatureType*>* types) const override {
    LUMO_LITE_CHECK_EQ(this->feature_type(), nullptr)
        << "FeatureLocators should not have an intrinsic type.";
    MetaFeatureFunction<OBJ, ARGS...>::GetFeatureTypes(types);
  }

  void Evaluate(const WorkspaceSet& workspaces, const OBJ& object, ARGS... args,
                FeatureVector* result) const override {
    const int focus = static_cast<const DER*>(this)->GetFocus(workspaces, object, args...);
    for (const auto& function : this->nested()) {
      function->Evaluate(workspaces, object, focus, result);
    }
  }

  FeatureValue Compute(const WorkspaceSet& workspaces, const OBJ& object,
                       ARGS... args) const override {
    const int focus = static_cast<const DER*>(this)->GetFocus(workspaces, object, args...);
    return this->nested()[0]->Compute(workspaces, object, focus);
  }
};

// Turns indexed features into object-only ones: DER supplies
//   IDX GetFocus(const WorkspaceSet&, const OBJ&) const
template <typename DER, typename OBJ, typename IDX>
class FeatureAddFocusLocator : public NestedFeatureFunction<FeatureFunction<OBJ, IDX>, OBJ> {
 public:
  void Preprocess(WorkspaceSet* workspaces, const OBJ* object) const override {
    for (const auto& function : this->nested()) function->Preprocess(workspaces, object);
  }

  void Evaluate(const WorkspaceSet& workspaces, const OBJ& object,
                FeatureVector* result) const override {
    const IDX focus = static_cast<const DER*>(this)->GetFocus(workspaces, object);
    for (const auto& function : this->nested()) {
      function->Evaluate(workspaces, object, focus, result);
    }
  }

  FeatureValue Compute(const WorkspaceSet& workspaces, const OBJ& object) const override {
    const IDX focus = static_cast<const DER*>(this)->GetFocus(workspaces, object);
    return this->nested()[0]->Compute(workspaces, object, focus);
  }
};

// An extractor over objects OBJ with extra arguments ARGS: one function per top-level feature.
template <typename OBJ, typename... ARGS>
class FeatureExtractor : public GenericFeatureExtractor {
 public:
  using Function = FeatureFunction<OBJ, ARGS...>;

  bool Setup(TaskContext* context) {
    for (const auto& function : functions_) {
      if (!function->Setup(context)) return false;
    }
    return true;
  }

  bool Init(TaskContext* context) {
    for (const auto& function : functions_) {
      if (!function->Init(context)) return false;
    }
    return InitializeFeatureTypes();
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) {
    for (const auto& function : functions_) function->RequestWorkspaces(registry);
  }

  void Preprocess(WorkspaceSet* workspaces, const OBJ* object) const {
    for (const auto& function : functions_) function->Preprocess(workspaces, object);
  }

  void ExtractFeatures(const WorkspaceSet& workspaces, const OBJ& object, ARGS... args,
                       FeatureVector* result) const {
    result->reserve(static_cast<int>(feature_types_.size()));
    for (const auto& function : functions_) {
      function->Evaluate(workspaces, object, args..., result);
    }
  }

  int num_functions() const { return static_cast<int>(functions_.size()); }
  const Function& function(int i) const { return *functions_[i]; }

 protected:
  bool InitializeFeatureFunctions() override {
    for (int i = 0; i < descriptor_.feature_size(); ++i) {
      Function* function = Function::Instantiate(this, &descriptor_.feature(i), "");
      if (function == nullptr) return false;
      functions_.emplace_back(function);
    }
    return true;
  }

  void GetFeatureTypes(std::vector<FeatureType*>* types) const override {
    for (const auto& function : functions_) function->GetFeatureTypes(types);
  }

 private:
  std::vector<std::unique_ptr<Function>> functions_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_EXTRACTOR_H_
