/*
 * Implements the non-template parts of the FEL extractor and function bases. It parses a spec into
 * the extractor's descriptor, numbers and checks the collected feature types, reads typed
 * parameters from a function's descriptor, and builds a function's printed names from its prefix
 * and descriptor. Parse must fill descriptor_ before InitializeFeatureFunctions runs, because the
 * subclass creates one function per parsed top-level feature. A function deletes the one type set
 * on it when it is destroyed.
 */
#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"

#include "nlp/lumo/components/common/mobile/fel/fel_parser.h"
#include "nlp/lumo/components/common/mobile/lite_strings.h"

namespace nlp_lumo {
namespace mobile {

bool GenericFeatureExtractor::Parse(const std::string& spec) {
  FELParser parser;
  if (!parser.Parse(spec, &descriptor_)) {
    LUMO_LITE_LOG(ERROR) << "Error parsing the FEL spec " << spec;
    return false;
  }
  return InitializeFeatureFunctions();
}

bool GenericFeatureExtractor::InitializeFeatureTypes() {
  // Each type's index is its position in the collected list, so two top-level functions with one
  // type each get 0 and 1.
  GetFeatureTypes(&feature_types_);
  for (size_t i = 0; i < feature_types_.size(); ++i) {
    FeatureType* type = feature_types_[i];
    type->set_type_index(static_cast<int64_t>(i));
    const FeatureValue domain_size = type->GetDomainSize();
    // The check stops at the first negative domain size; later types are still numbered only if
    // their turn comes first.
    if (domain_size < 0) {
      LUMO_LITE_LOG(ERROR) << "Illegal domain size for feature " << type->name() << ": "
                           << domain_size;
      return false;
    }
  }
  return true;
}

GenericFeatureFunction::~GenericFeatureFunction() { delete feature_type_; }

void GenericFeatureFunction::GetFeatureTypes(std::vector<FeatureType*>* types) const {
  if (feature_type_ != nullptr) types->push_back(feature_type_);
}

FeatureType* GenericFeatureFunction::GetFeatureType() const {
  // A locator has no own type, so it reports its single nested type; with zero or several it gives
  // null.
  if (feature_type_ != nullptr) return feature_type_;
  std::vector<FeatureType*> types;
  GetFeatureTypes(&types);
  return types.size() == 1 ? types[0] : nullptr;
}

std::string GenericFeatureFunction::GetParameter(absl::string_view name,
                                                 absl::string_view default_value) const {
  for (int i = 0; i < descriptor_->parameter_size(); ++i) {
    // This is a linear scan that returns the first match, so for x=first,x=second the value is
    // first.
    if (descriptor_->parameter(i).name() == name) return descriptor_->parameter(i).value();
  }
  return std::string(default_value);
}

int GenericFeatureFunction::GetIntParameter(const std::string& name, int default_value) const {
  const std::string value = GetParameter(name, "");
  // An empty value cannot be told apart from a missing one, so both give the default.
  if (value.empty()) return default_value;
  int result = 0;
  if (!LiteAtoi(value.c_str(), &result)) {
    LUMO_LITE_LOG(ERROR_NOEXIT) << "Unable to parse '" << value << "' as int for parameter "
                                << name;
    return default_value;
  }
  return result;
}

bool GenericFeatureFunction::GetBoolParameter(const std::string& name,
                                              bool default_value) const {
  const std::string value = GetParameter(name, "");
  if (value.empty()) return default_value;
  if (value == "true") return true;
  if (value == "false") return false;
  LUMO_LITE_LOG(ERROR_NOEXIT) << "Illegal value '" << value << "' for bool parameter " << name;
  return default_value;
}

std::string GenericFeatureFunction::name() const {
  // A user name replaces the whole generated name, prefix included.
  if (!descriptor_->name().empty()) return descriptor_->name();
  std::string result;
  // prefix_ holds the ancestors' function forms, so every function in a chain a.b.c prints the
  // same name a.b.c.
  if (!prefix_.empty()) LiteStrAppend(&result, prefix_, ".");
  ToFEL(*descriptor_, &result);
  return result;
}

std::string GenericFeatureFunction::FunctionName() const {
  std::string result;
  ToFELFunction(*descriptor_, &result);
  return result;
}

std::string GenericFeatureFunction::SubPrefix() const {
  if (prefix_.empty()) return FunctionName();
  std::string result;
  // For prefix a and function form b(2) the result is a.b(2).
  LiteStrAppend(&result, prefix_, ".", FunctionName());
  return result;
}

void GenericFeatureFunction::set_feature_type(FeatureType* type) {
  LUMO_LITE_CHECK_EQ(feature_type_, nullptr);
  feature_type_ = type;
}

}  // namespace mobile
}  // namespace nlp_lumo
