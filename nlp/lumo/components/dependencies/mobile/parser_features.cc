/*
 * Names the two parser feature registries and implements the offset locator's bounds check. It
 * also forwards parser states to the token function's nested sentence functions, and registers the
 * four locators and functions under their spec names.
 */
#include "nlp/lumo/components/dependencies/mobile/parser_features.h"

namespace nlp_lumo {
namespace mobile {

template <>
const char* const RegisterableClass<FeatureFunction<ParserState>>::kRegistryName =
    "parser feature function";
template <>
const char* const RegisterableClass<FeatureFunction<ParserState, int>>::kRegistryName =
    "parser+index feature function";

int OffsetFeatureLocator::GetFocus(const WorkspaceSet& /*workspaces*/, const ParserState& state,
                                   int focus) const {
  const int n = state.sentence()->token_size();
  // A focus already outside [-1, n), such as -2, stays -2 instead of being moved back into range.
  if (focus < -1 || focus >= n) return -2;
  // The sum is taken in 64 bits so a large argument cannot overflow int. With n = 5 and focus 3,
  // argument 2 gives 5, which is out of range, so -2; argument -4 gives -1, the root.
  const int64_t moved = static_cast<int64_t>(focus) + descriptor()->argument();
  return moved >= -1 && moved < n ? static_cast<int>(moved) : -2;
}

void ParserTokenFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                            const ParserState* state) const {
  // Each nested function preprocesses the state's sentence, filling the workspaces that Evaluate
  // and Compute read later.
  for (const auto& function : nested()) function->Preprocess(workspaces, state->sentence());
}

void ParserTokenFeatureFunction::Evaluate(const WorkspaceSet& workspaces, const ParserState& state,
                                          int focus, FeatureVector* result) const {
  for (const auto& function : nested()) {
    function->Evaluate(workspaces, *state.sentence(), focus, result);
  }
}

FeatureValue ParserTokenFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                                 const ParserState& state, int focus) const {
  if (nested().empty()) return -1;
  // Only the first nested function gives the value; the others count only in Evaluate.
  return nested()[0]->Compute(workspaces, *state.sentence(), focus);
}

// The quoted names are the words used in feature specs, as in "input.token.word".
LUMO_REGISTER_CLASS_COMPONENT(ParserFeatureFunction, "input", InputParserLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserFeatureFunction, "stack", StackParserLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "offset", OffsetFeatureLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "token", ParserTokenFeatureFunction);

}  // namespace mobile
}  // namespace nlp_lumo
