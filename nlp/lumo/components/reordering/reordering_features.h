// Parser features of the word sorter. Locators that move the focus along the chains of the sort
// state ("span-rightmost", "precedes", "follows") or take it from the sort input ("sort-input"),
// and value features of the focused token ("has-swapped-while-sorting", "hashed-word",
// "no-ternwisp-tag", "approx-map-cluster").
//
//   sort-input.hashed-word sort-input(1).no-ternwisp-tag stack.follows.approx-map-cluster
//
// Positions are token indices; -2 is no token. The chain locators and the swapped feature require
// the state's transition state to be a SortState. Read-only after Init.
#ifndef NLP_LUMO_COMPONENTS_REORDERING_REORDERING_FEATURES_H_
#define NLP_LUMO_COMPONENTS_REORDERING_REORDERING_FEATURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "nlp/approx_map/public/approx_map.h"
#include "nlp/lumo/components/dependencies/mobile/parser_features.h"

namespace nlp_lumo {
namespace mobile {

// "span-rightmost": the last token of the chain that the focus heads.
class SpanRightmostFeatureLocator
    : public FeatureLocator<SpanRightmostFeatureLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state, int focus) const;
};

// "precedes": the token directly before the focus in its chain.
class PrecedesFeatureLocator : public FeatureLocator<PrecedesFeatureLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state, int focus) const;
};

// "follows": the token directly after the focus in its chain.
class FollowsFeatureLocator : public FeatureLocator<FollowsFeatureLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state, int focus) const;
};

// "sort-input(k)": the k-th token waiting in the sort input (0 is the next one).
class SortInputFeatureLocator
    : public FeatureAddFocusLocator<SortInputFeatureLocator, ParserState, int> {
 public:
  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state) const;
};

// "has-swapped-while-sorting": 1 when the token was put back into the input by a swap, else 0.
class HasSwappedWhileSortingFeatureFunction : public ParserIndexFeatureFunction {
 public:
  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;
};

// "hashed-word": the token's word hashed into [0, hashed_word_dimension).
class ParserHashedWordFeatureFunction : public ParserIndexFeatureFunction {
 public:
  // False when "hashed_word_dimension" is below 1.
  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;

 private:
  int32_t dimension_ = 0;
};

// "no-ternwisp-tag": the index of the token's tag in the model's "tag-map"; the tag count for an
// unlisted tag, one more outside the sentence.
class ParserTagFeatureFunction : public ParserIndexFeatureFunction {
 public:
  // False (logged) when the "tag-map" input is missing or does not parse.
  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;
  // Gives tag i the index i; a repeated tag keeps its last position.
  void AddTags(const std::vector<std::string>& tags);

 private:
  absl::flat_hash_map<std::string, int32_t> tag_to_index_;
  int32_t outside_value_ = 0;
  int32_t unlisted_value_ = 0;
};

// "approx-map-cluster": the token's word cluster from the model's "approx-map-clusters" image; c
// (the number of clusters) for an unknown word, c + 1 outside the sentence.
class ApproxMapClusterFeatureFunction : public ParserIndexFeatureFunction {
 public:
  using ClusterMap = nlp::ApproxMap<std::string, int64_t, nlp::StringApproxMapHash>;

  // False (logged) when the image is missing or does not load, or the padding factor is below 1.
  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;

 private:
  std::unique_ptr<ClusterMap> cluster_map_;
  int64_t num_clusters_ = 0;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_REORDERING_REORDERING_FEATURES_H_
