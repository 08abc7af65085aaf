/*
 * Builds descriptor trees and prints them back as FEL text. Each add_feature appends an owned
 * child and returns a raw pointer to it, which stays valid while the parent lives. ToFEL on a
 * function walks down through nodes with a single child, then recurses once per child when a node
 * has two or more. ToFEL on an extractor repeats that for each top-level feature. Both DebugString
 * methods print into a fresh string.
 */
#include "nlp/lumo/components/common/mobile/fel/feature_descriptors.h"

namespace nlp_lumo {
namespace mobile {

FeatureFunctionDescriptor* FeatureFunctionDescriptor::add_feature() {
  features_.push_back(std::make_unique<FeatureFunctionDescriptor>());
  return features_.back().get();
}

std::string FeatureFunctionDescriptor::DebugString() const {
  std::string out;
  ToFEL(*this, &out);
  return out;
}

FeatureFunctionDescriptor* FeatureExtractorDescriptor::add_feature() {
  features_.push_back(std::make_unique<FeatureFunctionDescriptor>());
  return features_.back().get();
}

std::string FeatureExtractorDescriptor::DebugString() const {
  std::string out;
  ToFEL(*this, &out);
  return out;
}

void ToFELFunction(const FeatureFunctionDescriptor& function, std::string* out) {
  out->append(function.type());
  // With argument 0 and no parameters the type is printed alone, so no empty "()" appears.
  if (function.argument() == 0 && function.parameter_size() == 0) return;
  out->append("(");
  bool first = true;
  // Argument 0 is treated as absent and is never printed, so argument 0 with parameter x="1"
  // prints as f(x="1").
  if (function.argument() != 0) {
    out->append(std::to_string(function.argument()));
    first = false;
  }
  for (int i = 0; i < function.parameter_size(); ++i) {
    if (!first) out->append(",");
    first = false;
    const Parameter& parameter = function.parameter(i);
    out->append(parameter.name());
    out->append("=\"");
    out->append(parameter.value());
    out->append("\"");
  }
  out->append(")");
}

void ToFEL(const FeatureFunctionDescriptor& function, std::string* out) {
  ToFELFunction(function, out);
  const FeatureFunctionDescriptor* current = &function;
  // This loop replaces recursion for single-child links, so a over b over c prints a.b.c.
  while (current->feature_size() == 1) {
    current = &current->feature(0);
    out->append(".");
    ToFELFunction(*current, out);
  }
  // Under a with children b and c, the output is "a { b c } ", trailing space included.
  if (current->feature_size() > 1) {
    out->append(" { ");
    for (int i = 0; i < current->feature_size(); ++i) {
      if (i > 0) out->append(" ");
      ToFEL(current->feature(i), out);
    }
    out->append(" } ");
  }
}

void ToFEL(const FeatureExtractorDescriptor& extractor, std::string* out) {
  for (int i = 0; i < extractor.feature_size(); ++i) {
    ToFEL(extractor.feature(i), out);
    out->append("\n");
  }
}

}  // namespace mobile
}  // namespace nlp_lumo
