// Feature types: what a feature function's values mean and how many there are. Every feature
// function owns one type (or, for locators, delegates to its nested functions); the extractor
// numbers all its types in order (type_index) and the embedding network uses that number as
// the feature's slot within its embedding space.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_TYPES_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_TYPES_H_

#include <cstdint>
#include <string>

namespace nlp_lumo {
namespace mobile {

// A feature value; -1 means no value throughout the framework.
using FeatureValue = int64_t;

class FeatureType {
 public:
  // A type whose name contains "continuous" carries a float weight in the high 32 bits of its
  // values.
  explicit FeatureType(const std::string& name)
      : name_(name), is_continuous_(name.find("continuous") != std::string::npos) {}
  FeatureType(const FeatureType&) = delete;
  FeatureType& operator=(const FeatureType&) = delete;
  virtual ~FeatureType() = default;

  // The printable name of one value.
  virtual std::string GetFeatureValueName(FeatureValue value) const = 0;
  // The number of values; a negative size makes the extractor's Init fail.
  virtual FeatureValue GetDomainSize() const = 0;

  const std::string& name() const { return name_; }
  int64_t type_index() const { return type_index_; }
  void set_type_index(int64_t index) { type_index_ = index; }
  bool is_continuous() const { return is_continuous_; }

 private:
  std::string name_;
  int64_t type_index_ = 0;
  bool is_continuous_;
};

// Two values named `false_name` (0) and `true_name` (1).
class BinaryFeatureType : public FeatureType {
 public:
  BinaryFeatureType(const std::string& name, const std::string& false_name,
                    const std::string& true_name)
      : FeatureType(name), false_name_(false_name), true_name_(true_name) {}

  std::string GetFeatureValueName(FeatureValue value) const override {
    if (value == 0) return false_name_;
    if (value == 1) return true_name_;
    return "";
  }
  FeatureValue GetDomainSize() const override { return 2; }

 private:
  std::string false_name_;
  std::string true_name_;
};

// Values 0 .. domain_size - 1, named by their decimal digits.
class NumericFeatureType : public FeatureType {
 public:
  NumericFeatureType(const std::string& name, FeatureValue domain_size)
      : FeatureType(name), domain_size_(domain_size) {}

  std::string GetFeatureValueName(FeatureValue value) const override {
    return value < 0 ? std::string() : std::to_string(value);
  }
  FeatureValue GetDomainSize() const override { return domain_size_; }

 private:
  FeatureValue domain_size_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_FEATURE_TYPES_H_
