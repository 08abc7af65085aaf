// Sentence features of the shape of a token: its capitalisation class ("capitalization"), hashed
// character n-grams of its word ("hashed-char-ngrams") and one of its bytes ("word-byte"), with the
// category-feature base CategorySentenceFeature, the n-gram walker CharNgramExtractor and the
// feature type ByteFeatureType.
//
//   capitalization(utf8=true) hashed-char-ngrams(size=3,id_dim=5000,include_terminators=true)
//   word-byte(-1)
//
// Characters are stepped by the high four bits of their first byte, without validation.
#ifndef NLP_LUMO_COMPONENTS_POSTAGS_MOBILE_WORD_FEATURES_H_
#define NLP_LUMO_COMPONENTS_POSTAGS_MOBILE_WORD_FEATURES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"
#include "nlp/lumo/components/common/mobile/fel/feature_types.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"

namespace nlp_lumo {

// Calls back with each window of `ngram_size` characters of a word, left to right.
class CharNgramExtractor {
 public:
  // `ngram_size` must be positive.
  explicit CharNgramExtractor(int ngram_size);

  // A word of k >= n characters yields k - n + 1 n-grams; a shorter or empty word none.
  void ProcessWord(absl::string_view word,
                   const std::function<void(absl::string_view)>& callback) const;

 private:
  int32_t ngram_size_;
};

namespace mobile {

// Values 0 to 255 name the byte itself; 256 is "<NULL>" (no byte).
class ByteFeatureType : public NumericFeatureType {
 public:
  explicit ByteFeatureType(const std::string& name) : NumericFeatureType(name, 257) {}
  std::string GetFeatureValueName(FeatureValue value) const override;
};

// A feature whose value is one of `num_categories_` categories computed once per token and
// sentence (kept in a workspace); num_categories_ outside the sentence.
class CategorySentenceFeature : public SentenceIndexFeature {
 public:
  explicit CategorySentenceFeature(int num_categories) : num_categories_(num_categories) {}

  bool Init(TaskContext* context) override;
  void RequestWorkspaces(WorkspaceRegistry* registry) override;
  void Preprocess(WorkspaceSet* workspaces, const Sentence* sentence) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int index) const override;

  virtual int32_t GetCategory(const Sentence& sentence, int index) const = 0;

 private:
  int32_t num_categories_;
  int32_t workspace_index_ = -1;
};

// "capitalization": 0 lower case only, 1 upper case only, 2 mixed, 3 mixed at a sentence start,
// 4 no cased letter. Without "utf8" only ASCII letters count.
class Capitalization : public CategorySentenceFeature {
 public:
  Capitalization() : CategorySentenceFeature(5) {}
  bool Setup(TaskContext* context) override;
  int32_t GetCategory(const Sentence& sentence, int index) const override;

 private:
  bool utf8_ = false;
};

// "hashed-char-ngrams": one value per character n-gram of the word, hashed into [0, id_dim); with
// "use_outside" the value id_dim outside the sentence.
class HashedCharNgramsFunction : public SentenceIndexFeature {
 public:
  static constexpr char kStart[] = "^";
  static constexpr char kEnd[] = "$";

  // False when "size" is below 1.
  bool Setup(TaskContext* context) override;
  // False when "id_dim" is below 1.
  bool Init(TaskContext* context) override;
  void Evaluate(const WorkspaceSet& workspaces, const Sentence& sentence, int index,
                FeatureVector* result) const override;

 private:
  bool include_terminators_ = false;
  int32_t id_dim_ = 10000;
  bool use_outside_ = false;
  std::unique_ptr<CharNgramExtractor> extractor_;
};

// "word-byte(p)": the byte at position p of the word (from its end when p < 0); 256 when there is
// no such byte or the index is outside the sentence.
class WordByte : public SentenceIndexFeature {
 public:
  bool Init(TaskContext* context) override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int index) const override;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_POSTAGS_MOBILE_WORD_FEATURES_H_
