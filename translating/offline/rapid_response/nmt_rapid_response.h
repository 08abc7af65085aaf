// Neural rapid-response rules: corrections of known mistranslations in the output of a neural
// model. A rule fires where the source sentence contains its source phrase and the translation
// contains its bad target phrase at a place that the model's attention aligns to that source
// phrase with at least the rule's threshold; the place becomes the rule's good target, one token.
//
//   ASSIGN_OR_RETURN(auto rules, NMTRapidResponse::Create(file_bytes, /*skip_spaces=*/true));
//   if (rules->ApplyRules(&instance)) ...  // instance.rapid_response_output_* now hold the fix
//
// Phrases are matched against the tokens in normalised-for-match form (NormalizeUTF8): a phrase
// matches where it is the concatenation of consecutive tokens, and with `skip_spaces` also where
// the spaces between its words stand between the tokens. The attention matrix has one row per
// source token and one entry per target token; a rewrite merges the entries of the replaced
// tokens into their mean, so the matrix keeps that shape.
//
// Rule files come with downloaded packages: bytes that do not parse fail `Create` with
// INVALID_ARGUMENT (the constructor keeps no rules then); a rule with an empty phrase or a
// threshold above 1.0 is dropped with a warning and the others load. Lists whose shapes do not
// match leave the sentence unchanged. Immutable after construction; safe to share across threads.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "translating/offline/rapid_response/decode_out.h"
#include "translating/offline/translator/base/translate_instance.h"

namespace translating {
namespace offline {

class NMTRapidResponseRules;

class NMTRapidResponse {
 public:
  // The rules of a serialized NMTRapidResponseRules message; INVALID_ARGUMENT when the bytes do
  // not parse.
  static absl::StatusOr<std::unique_ptr<NMTRapidResponse>> Create(
      absl::string_view serialized_rules, bool skip_spaces);

  // As `Create`, but bytes that do not parse are logged and leave no rules.
  NMTRapidResponse(absl::string_view serialized_rules, bool skip_spaces);
  NMTRapidResponse(const NMTRapidResponse&) = delete;
  NMTRapidResponse& operator=(const NMTRapidResponse&) = delete;
  virtual ~NMTRapidResponse();

  // Applies every rule in order, each to the lists as the earlier ones left them, rewriting
  // `target` and `align_prob` in place; true when a rule fired. Without rules, false at once.
  // `align_prob` must have one row per source token and each row one entry per target token;
  // otherwise the lists are left alone and the result is false.
  bool ApplyRules(absl::Span<const std::string> source, std::vector<std::string>* target,
                  std::vector<std::vector<float>>* align_prob) const;

  // The same on a first-generation decoder output: its target tokens and attention.
  virtual bool ApplyRules(absl::Span<const std::string> source, DecodeOut* result) const;

  // The same on one sentence of the second-generation translator: its preprocessed source tokens
  // against its detokenized translation and alignment. When a rule fires, the rewritten tokens
  // and alignment go to `rapid_response_output_tokens` and `rapid_response_output_alignment_prob`;
  // otherwise nothing changes. An empty alignment, or one with more rows than source tokens or
  // longer rows than target tokens, gives false.
  virtual bool ApplyRules(translator::base::TranslateInstance* instance) const;

  // The number of rules kept.
  size_t size() const { return rules_.size(); }

 private:
  class Rule {
   public:
    Rule(absl::string_view source, absl::string_view bad_target, absl::string_view good_target,
         float attention_threshold, bool skip_spaces);

    // Rewrites every place of the target that this rule corrects; true when one was rewritten.
    // The four lists have the consistent shapes that `ApplyRules` checked.
    bool Apply(absl::Span<const std::string> normalized_source,
               std::vector<std::string>* normalized_target, std::vector<std::string>* target,
               std::vector<std::vector<float>>* align_prob) const;

   private:
    struct Occurrence {
      size_t start;
      size_t end;  // exclusive
    };

    // The end of `phrase` matched at token `start`, or nullopt.
    absl::optional<size_t> MatchAt(absl::string_view phrase, absl::Span<const std::string> tokens,
                                   size_t start) const;
    std::vector<Occurrence> FindAll(absl::string_view phrase,
                                    absl::Span<const std::string> tokens) const;
    // Whether a normalised good target already stands around the bad target at `bad`.
    bool InsideGoodTarget(absl::Span<const std::string> normalized_target, Occurrence bad) const;
    void Rewrite(Occurrence span, std::vector<std::string>* normalized_target,
                 std::vector<std::string>* target,
                 std::vector<std::vector<float>>* align_prob) const;

    std::string source_;
    std::string bad_target_;
    std::string good_target_;
    std::string normalized_good_target_;
    bool good_contains_bad_;
    bool skip_spaces_;
    float attention_threshold_;
  };

  NMTRapidResponse() = default;
  // Keeps the valid rules of `rules`.
  void AddRules(const NMTRapidResponseRules& rules, bool skip_spaces);

  std::vector<Rule> rules_;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_NMT_RAPID_RESPONSE_H_
