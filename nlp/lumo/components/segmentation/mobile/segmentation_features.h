// The character features of the word segmenter, over a Sentence whose tokens are single
// characters: "char" (the character's id in the model's character map), "char-bigram" (the id
// of the pair a position starts) and "hashed-char" (a hash of the character), registered in the
// "sentence+index feature function" family, and their parser counterparts "char" and
// "char-bigram" in the "parser+index feature function" family.
//
// "char" and "char-bigram" read their maps from the model provider that the task context names
// (segmenter::ModelProvider::GetTaskContextParameterName()); without one, Init fails. Each class
// computes its values once per sentence into one shared workspace ("char", "char-bigram",
// "hashed-char") in Preprocess; Compute only indexes it.
//
// With S characters and B pairs in the maps:
//   char         0 .. S-1 ids, S break character, S+1 unknown, S+2 outside the sentence
//   char-bigram  0 .. B-1 ids, B unknown, B+1 outside (no pair starts there)
//   parser forms add S+3 (B+2) for the root.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTATION_FEATURES_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTATION_FEATURES_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"
#include "nlp/lumo/components/dependencies/mobile/parser_features.h"
#include "nlp/lumo/components/segmentation/mobile/char_maps.h"

namespace nlp_lumo {
namespace mobile {

// "hashed-char(char_id_dimension=D)": the character's 32-bit hash modulo D - 1 (the raw hash
// when D is 1); D - 1 outside the sentence. D defaults to 1000.
class HashedCharFeatureFunction : public SentenceIndexFeature {
 public:
  bool Setup(TaskContext* context) override;
  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, const Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int index) const override;

 private:
  int workspace_index_ = -1;
  int char_id_dimension_ = 1000;
};

class CharFeatureFunction : public SentenceIndexFeature {
 public:
  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, const Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int index) const override;

  // The break value for break characters, else the map's id, else the unknown value.
  int32_t GetFeatureID(absl::string_view text) const;

 private:
  int workspace_index_ = -1;
  const CJKTCharacterMap* map_ = nullptr;
  int32_t break_value_ = 0;
  int32_t oov_value_ = 0;
  int32_t outside_value_ = 0;
};

class CharBigramFeatureFunction : public SentenceIndexFeature {
 public:
  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, const Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int index) const override;

 private:
  int workspace_index_ = -1;
  const CJKTCharBigramMap* map_ = nullptr;
  int32_t oov_value_ = 0;
  int32_t outside_value_ = 0;
};

class ParserCharFeatureFunction : public ParserSentenceFeatureFunction<CharFeatureFunction> {};
class ParserCharBigramFeatureFunction
    : public ParserSentenceFeatureFunction<CharBigramFeatureFunction> {};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTATION_FEATURES_H_
