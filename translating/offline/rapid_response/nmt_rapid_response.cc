/*
 * Corrects a neural translation with rapid-response rules parsed from a serialized proto. Create
 * or the constructor parse the bytes, and AddRules keeps, in file order, each rule that RuleFault
 * passes. ApplyRules checks that the attention matrix fits the token lists and normalises source
 * and target once. It then hands the same target, its normalised copy and the matrix to each
 * Rule::Apply in turn, so every rule sees what the earlier ones rewrote. Apply finds phrases with
 * FindAll and MatchAt and shortens all three lists together through Rewrite.
 */
#include "translating/offline/rapid_response/nmt_rapid_response.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"

namespace translating {
namespace offline {
namespace {

using Matrix = std::vector<std::vector<float>>;

bool ParseRules(absl::string_view bytes, NMTRapidResponseRules* rules) {
  return rules->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// The first check that `rule` fails, or null when it is valid.
const char* RuleFault(const NMTRapidResponseRule& rule) {
  // The checks run in this order, so a rule with several faults logs only the first. Only
  // thresholds above 1.0 are refused: 1.0 itself and negative values load, and so does NaN,
  // because NaN > 1.0 is false.
  if (rule.source().empty()) return "Rule ignored: source is empty.";
  if (rule.bad_target().empty()) return "Rule ignored: bad target is empty.";
  if (rule.good_target().empty()) return "Rule ignored: good target is empty.";
  if (rule.attention_threshold() > 1.0f) {
    return "Rule ignored: attent threshold is greater than 1.0.";
  }
  return nullptr;
}

// Normalises each token on its own and keeps count and order, so index i of the result still names
// token i and column i of the matrix.
std::vector<std::string> NormalizeAll(absl::Span<const std::string> tokens) {
  std::vector<std::string> normalized;
  normalized.reserve(tokens.size());
  for (const std::string& token : tokens) {
    normalized.push_back(nlp::NormalizeUTF8::NormalizeForMatch(token));
  }
  return normalized;
}

// One row per source token, each as long as the target.
bool ShapesMatch(size_t source_size, size_t target_size, const Matrix& align_prob) {
  if (align_prob.size() != source_size) return false;
  for (const std::vector<float>& row : align_prob) {
    if (row.size() != target_size) return false;
  }
  return true;
}

}  // namespace

// ---- Rule ----

NMTRapidResponse::Rule::Rule(absl::string_view source, absl::string_view bad_target,
                             absl::string_view good_target, float attention_threshold,
                             bool skip_spaces)
    : source_(source),
      bad_target_(bad_target),
      good_target_(good_target),
      normalized_good_target_(nlp::NormalizeUTF8::NormalizeForMatch(good_target)),
      good_contains_bad_(absl::StrContains(normalized_good_target_, bad_target_)),
      skip_spaces_(skip_spaces),
      attention_threshold_(attention_threshold) {}

// Consumes `phrase` token by token from `start`: each non-empty token must be the next prefix of
// what is left, and the match ends at the token that uses up its last character, never inside a
// token. An empty token matches without consuming anything. With skip_spaces, "new york" at
// {"new", "york"} leaves " york", skips to "york" and returns 2. Running out of tokens gives
// nullopt.
absl::optional<size_t> NMTRapidResponse::Rule::MatchAt(absl::string_view phrase,
                                                       absl::Span<const std::string> tokens,
                                                       size_t start) const {
  // Without this, an empty phrase would match at any empty token.
  if (phrase.empty()) return absl::nullopt;
  absl::string_view rest = phrase;
  for (size_t i = start; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (!token.empty() && !absl::StartsWith(rest, token)) return absl::nullopt;
    if (rest.size() == token.size()) return i + 1;
    rest.remove_prefix(token.size());
    // Only the spaces between the words of the phrase; never those at its start.
    if (skip_spaces_) {
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  return absl::nullopt;
}

std::vector<NMTRapidResponse::Rule::Occurrence> NMTRapidResponse::Rule::FindAll(
    absl::string_view phrase, absl::Span<const std::string> tokens) const {
  std::vector<Occurrence> occurrences;
  for (size_t start = 0; start < tokens.size(); ++start) {
    if (const absl::optional<size_t> end = MatchAt(phrase, tokens, start)) {
      occurrences.push_back({start, *end});
    }
  }
  return occurrences;
}

bool NMTRapidResponse::Rule::InsideGoodTarget(absl::Span<const std::string> normalized_target,
                                              Occurrence bad) const {
  for (const Occurrence& good : FindAll(normalized_good_target_, normalized_target)) {
    if (good.start <= bad.start && good.end >= bad.end) return true;
  }
  return false;
}

// Replaces tokens [start, end) with the one good-target token in all three lists, so they stay the
// same length. In each row the span's entries become their mean at `start`: row {0.3, 0.4} over
// span [0, 2) becomes {0.35}.
void NMTRapidResponse::Rule::Rewrite(Occurrence span, std::vector<std::string>* normalized_target,
                                     std::vector<std::string>* target, Matrix* align_prob) const {
  const size_t span_len = span.end - span.start;
  CHECK(span_len > 0) << "span_len > 0";
  for (std::vector<float>& row : *align_prob) {
    float sum = 0.0f;
    for (size_t k = span.start; k < span.end; ++k) sum += row[k];
    row[span.start] = sum / static_cast<float>(span_len);
    row.erase(row.begin() + span.start + 1, row.begin() + span.end);
  }
  (*target)[span.start] = good_target_;
  target->erase(target->begin() + span.start + 1, target->begin() + span.end);
  (*normalized_target)[span.start] = normalized_good_target_;
  normalized_target->erase(normalized_target->begin() + span.start + 1,
                           normalized_target->begin() + span.end);
}

// Source occurrences are found once, because only the target lists change. At each target position
// where the bad phrase matches, each source occurrence is scored as the sum of attention over its
// rows and the bad span's columns, divided by the bad span's width only. The first score that
// reaches the threshold rewrites the span. Example: source "a b" with rows 0.25 and 0.25 over a
// one-column bad target scores 0.5, which fires at 0.5.
bool NMTRapidResponse::Rule::Apply(absl::Span<const std::string> normalized_source,
                                   std::vector<std::string>* normalized_target,
                                   std::vector<std::string>* target, Matrix* align_prob) const {
  const std::vector<Occurrence> sources = FindAll(source_, normalized_source);
  if (sources.empty()) return false;
  bool fired = false;
  // Rewrites shorten the lists, so the bound is read again for every position.
  for (size_t i = 0; i < normalized_target->size(); ++i) {
    const absl::optional<size_t> end = MatchAt(bad_target_, *normalized_target, i);
    if (!end) continue;
    const Occurrence bad{i, *end};
    // The search for the good target runs only when the constructor found the bad phrase inside
    // the normalised good target as text.
    if (good_contains_bad_ && InsideGoodTarget(*normalized_target, bad)) continue;
    for (const Occurrence& source : sources) {
      float sum = 0.0f;
      for (size_t j = source.start; j < source.end; ++j) {
        for (size_t k = bad.start; k < bad.end; ++k) sum += (*align_prob)[j][k];
      }
      const float score = sum / static_cast<float>(bad.end - bad.start);
      if (score >= attention_threshold_) {
        Rewrite(bad, normalized_target, target, align_prob);
        fired = true;
        // One rewrite per place; the next pass starts at i + 1, after the new good token, so this
        // rule does not meet it again.
        break;
      }
    }
  }
  return fired;
}

// ---- NMTRapidResponse ----

absl::StatusOr<std::unique_ptr<NMTRapidResponse>> NMTRapidResponse::Create(
    absl::string_view serialized_rules, bool skip_spaces) {
  NMTRapidResponseRules rules;
  if (!ParseRules(serialized_rules, &rules)) {
    return absl::InvalidArgumentError("Cannot parse the neural rules (NMTRapidResponseRules).");
  }
  std::unique_ptr<NMTRapidResponse> result(new NMTRapidResponse());
  result->AddRules(rules, skip_spaces);
  return result;
}

// Parses as Create does, but a failure only logs and leaves rules_ empty, so ApplyRules returns
// false at once.
NMTRapidResponse::NMTRapidResponse(absl::string_view serialized_rules, bool skip_spaces) {
  NMTRapidResponseRules rules;
  if (!ParseRules(serialized_rules, &rules)) {
    LOG(ERROR) << "Cannot parse the neural rules (NMTRapidResponseRules); none are kept.";
    return;
  }
  AddRules(rules, skip_spaces);
}

NMTRapidResponse::~NMTRapidResponse() = default;

void NMTRapidResponse::AddRules(const NMTRapidResponseRules& rules, bool skip_spaces) {
  rules_.reserve(rules.rules_size());
  for (const NMTRapidResponseRule& rule : rules.rules()) {
    if (const char* fault = RuleFault(rule)) {
      LOG(WARNING) << fault;
      continue;
    }
    rules_.emplace_back(rule.source(), rule.bad_target(), rule.good_target(),
                        rule.attention_threshold(), skip_spaces);
  }
}

bool NMTRapidResponse::ApplyRules(absl::Span<const std::string> source,
                                  std::vector<std::string>* target, Matrix* align_prob) const {
  // Returning before the checks means that without rules neither pointer is checked or read.
  if (rules_.empty()) return false;
  CHECK(target != nullptr) << "target";
  CHECK(align_prob != nullptr) << "align_prob";
  // The matrix comes from a model: a shape that does not fit is answered, not trusted.
  if (!ShapesMatch(source.size(), target->size(), *align_prob)) {
    LOG(WARNING) << "Rapid-response rules skipped: " << align_prob->size() << " attention rows for "
                 << source.size() << " source and " << target->size() << " target tokens.";
    return false;
  }
  const std::vector<std::string> normalized_source = NormalizeAll(source);
  std::vector<std::string> normalized_target = NormalizeAll(*target);
  bool fired = false;
  for (const Rule& rule : rules_) {
    // `|=` evaluates its right side every time, so every rule runs even after one has fired.
    fired |= rule.Apply(normalized_source, &normalized_target, target, align_prob);
  }
  return fired;
}

bool NMTRapidResponse::ApplyRules(absl::Span<const std::string> source, DecodeOut* result) const {
  CHECK(result != nullptr) << "result";
  return ApplyRules(source, &result->target_tokens, &result->attention);
}

// The alignment's shape picks the lists: its row count takes that many leading source tokens, and
// its first row's width takes that many leading target tokens. Example: three source and three
// target tokens with a 2 by 2 alignment work on two of each, so the output lacks the third target
// token. Rows of unequal width pass this check and are refused by ShapesMatch in the core
// overload.
bool NMTRapidResponse::ApplyRules(translator::base::TranslateInstance* instance) const {
  CHECK(instance != nullptr) << "instance";
  const Matrix& alignment = instance->detokenizer_output_alignment_prob;
  if (alignment.empty()) return false;
  const size_t rows = alignment.size();
  const size_t columns = alignment[0].size();
  if (instance->preprocessor_output_tokens.size() < rows ||
      instance->detokenizer_output_tokens.size() < columns) {
    LOG(WARNING) << "Rapid-response rules skipped: an alignment of " << rows << " by " << columns
                 << " for " << instance->preprocessor_output_tokens.size() << " source and "
                 << instance->detokenizer_output_tokens.size() << " target tokens.";
    return false;
  }
  // These are copies, so the detokenizer fields keep their values, and the output fields are
  // written only when a rule fires.
  std::vector<std::string> target(instance->detokenizer_output_tokens.begin(),
                                  instance->detokenizer_output_tokens.begin() + columns);
  Matrix align_prob = alignment;
  const absl::Span<const std::string> source(instance->preprocessor_output_tokens.data(), rows);
  if (!ApplyRules(source, &target, &align_prob)) return false;
  instance->rapid_response_output_tokens = std::move(target);
  instance->rapid_response_output_alignment_prob = std::move(align_prob);
  return true;
}

}  // namespace offline
}  // namespace translating
