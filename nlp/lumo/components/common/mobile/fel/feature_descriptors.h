// Descriptors of feature extraction language (FEL) texts: a FeatureExtractorDescriptor
// holds the top-level features, each a FeatureFunctionDescriptor with its type, optional user
// name, argument, parameters and child features. Each descriptor owns its children.
//
// Printed forms (also used to name feature functions):
//   function form  f(3,x="1")         the type, then "(argument,params)" when there are any
//   feature form   a.b.c / a { b c }  the chain of only children, then a block of two or more
//   extractor form each top-level feature form followed by a newline
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_DESCRIPTORS_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_DESCRIPTORS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace nlp_lumo {
namespace mobile {

class Parameter {
 public:
  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  void set_name(absl::string_view name) { name_.assign(name.data(), name.size()); }
  void set_value(absl::string_view value) { value_.assign(value.data(), value.size()); }

 private:
  std::string name_;
  std::string value_;
};

class FeatureFunctionDescriptor {
 public:
  FeatureFunctionDescriptor() = default;
  FeatureFunctionDescriptor(const FeatureFunctionDescriptor&) = delete;
  FeatureFunctionDescriptor& operator=(const FeatureFunctionDescriptor&) = delete;

  // The registered name of the feature function class.
  const std::string& type() const { return type_; }
  void set_type(absl::string_view type) { type_.assign(type.data(), type.size()); }

  // The user name given after a colon; empty when absent.
  const std::string& name() const { return name_; }
  void set_name(absl::string_view name) { name_.assign(name.data(), name.size()); }

  int32_t argument() const { return argument_; }
  void set_argument(int32_t argument) { argument_ = argument; }

  // Parameters in order; duplicate names are kept.
  int parameter_size() const { return static_cast<int>(parameters_.size()); }
  const Parameter& parameter(int i) const { return parameters_[i]; }
  Parameter* add_parameter() {
    parameters_.emplace_back();
    return &parameters_.back();
  }

  int feature_size() const { return static_cast<int>(features_.size()); }
  const FeatureFunctionDescriptor& feature(int i) const { return *features_[i]; }
  FeatureFunctionDescriptor* mutable_feature(int i) { return features_[i].get(); }
  // Appends a new empty child and returns it.
  FeatureFunctionDescriptor* add_feature();

  // The feature form.
  std::string DebugString() const;

 private:
  std::string type_;
  std::string name_;
  int32_t argument_ = 0;
  std::vector<Parameter> parameters_;
  std::vector<std::unique_ptr<FeatureFunctionDescriptor>> features_;
};

class FeatureExtractorDescriptor {
 public:
  FeatureExtractorDescriptor() = default;
  FeatureExtractorDescriptor(const FeatureExtractorDescriptor&) = delete;
  FeatureExtractorDescriptor& operator=(const FeatureExtractorDescriptor&) = delete;

  int feature_size() const { return static_cast<int>(features_.size()); }
  const FeatureFunctionDescriptor& feature(int i) const { return *features_[i]; }
  FeatureFunctionDescriptor* mutable_feature(int i) { return features_[i].get(); }
  FeatureFunctionDescriptor* add_feature();

  // The extractor form.
  std::string DebugString() const;

 private:
  std::vector<std::unique_ptr<FeatureFunctionDescriptor>> features_;
};

// Append the function form, the feature form and the extractor form to `out`.
void ToFELFunction(const FeatureFunctionDescriptor& function, std::string* out);
void ToFEL(const FeatureFunctionDescriptor& function, std::string* out);
void ToFEL(const FeatureExtractorDescriptor& extractor, std::string* out);

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_DESCRIPTORS_H_
