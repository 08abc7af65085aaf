// Feature functions over a parser state: the families "parser feature function" (functions of
// the whole state) and "parser+index feature function" (functions of one token position of it),
// the locators "input" and "stack" (a position taken from the state), "offset" (a position
// moved within the sentence) and "token" (sentence+index functions read at a position), and
// ParserSentenceFeatureFunction, which turns a sentence+index function into a parser one with an
// extra value for the root (-1).
//
//   input.token.word stack(1).char offset(-1).char-bigram
//
// Positions follow ParserState: -1 is the root, -2 no token. Read-only after Init; extraction may
// run on several threads with their own workspace sets.
#ifndef NLP_LUMO_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_FEATURES_H_
#define NLP_LUMO_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_FEATURES_H_

#include <string>
#include <vector>

#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"
#include "nlp/lumo/components/dependencies/mobile/parser_state.h"

namespace nlp_lumo {
namespace mobile {

using ParserFeatureFunction = FeatureFunction<ParserState>;
using ParserIndexFeatureFunction = FeatureFunction<ParserState, int>;
using ParserFeatureExtractor = FeatureExtractor<ParserState>;

template <>
const char* const RegisterableClass<FeatureFunction<ParserState>>::kRegistryName;
template <>
const char* const RegisterableClass<FeatureFunction<ParserState, int>>::kRegistryName;

// "input(k)": nested parser+index functions at the state's Input(k).
class InputParserLocator
    : public FeatureAddFocusLocator<InputParserLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& /*workspaces*/, const ParserState& state) const {
    return state.Input(descriptor()->argument());
  }
};

// "stack(k)": nested parser+index functions at the state's Stack(k).
class StackParserLocator
    : public FeatureAddFocusLocator<StackParserLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& /*workspaces*/, const ParserState& state) const {
    return state.Stack(descriptor()->argument());
  }
};

// "offset(k)" over a parser state: from a focus f in [-1, n) the focus f + k when that is in
// [-1, n) too, else -2 (n: tokens of the state's sentence).
class OffsetFeatureLocator : public FeatureLocator<OffsetFeatureLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state, int focus) const;
};

// "token": nested sentence+index functions evaluated on the state's sentence at the position.
class ParserTokenFeatureFunction
    : public NestedFeatureFunction<SentenceIndexFeature, ParserState, int> {
 public:
  void Preprocess(WorkspaceSet* workspaces, const ParserState* state) const override;
  void Evaluate(const WorkspaceSet& workspaces, const ParserState& state, int focus,
                FeatureVector* result) const override;
  // The first nested function's value at the position, or -1 when there is none.
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;
};

// The type of a parser function over a sentence function: the base type's values plus
// `root_value` ("<ROOT>").
class RootFeatureType : public FeatureType {
 public:
  RootFeatureType(const std::string& name, const FeatureType* base_type, FeatureValue root_value)
      : FeatureType(name), base_type_(base_type), root_value_(root_value) {}

  std::string GetFeatureValueName(FeatureValue value) const override {
    return value == root_value_ ? "<ROOT>" : base_type_->GetFeatureValueName(value);
  }
  FeatureValue GetDomainSize() const override { return base_type_->GetDomainSize() + 1; }

 private:
  const FeatureType* base_type_;  // not owned
  FeatureValue root_value_;
};

// A parser+index function over the sentence+index function F (held by value): the same values
// on the state's sentence, and the inner domain size for the root (-1).
template <typename F>
class ParserSentenceFeatureFunction : public ParserIndexFeatureFunction {
 public:
  // Hands the inner function this function's descriptor, prefix and extractor; the inner
  // function's own Setup is not run.
  bool Setup(TaskContext* /*context*/) override {
    inner_.set_descriptor(descriptor());
    inner_.set_prefix(prefix());
    inner_.set_extractor(extractor());
    return true;
  }

  bool Init(TaskContext* context) override {
    if (!inner_.Init(context)) return false;
    const FeatureType* inner_type = inner_.GetFeatureType();
    if (inner_type == nullptr) return false;
    root_value_ = inner_type->GetDomainSize();
    set_feature_type(new RootFeatureType(name(), inner_type, root_value_));
    return true;
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) override {
    inner_.RequestWorkspaces(registry);
  }

  void Preprocess(WorkspaceSet* workspaces, const ParserState* state) const override {
    inner_.Preprocess(workspaces, state->sentence());
  }

  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override {
    if (focus == -1) return root_value_;
    return inner_.Compute(workspaces, *state.sentence(), focus);
  }

 private:
  FeatureValue root_value_ = 0;
  F inner_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_FEATURES_H_
