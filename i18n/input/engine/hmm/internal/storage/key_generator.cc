/*
 * Builds scored keys, which are token sequences kept in reversed text order, for a target value,
 * optionally guided by the tokens that were typed. Each target token becomes a position list of
 * candidates from the reconversion expander; for typed positions these are the candidates whose
 * initial form is the typed token. GenerateForNormalizedKey expands every candidate through the
 * reverse-initial expander. CombinationGenerator then runs a Viterbi n-best search over several
 * mixes of full and initial-form lists and merges the paths into at most 20 distinct keys.
 * MarkExpansionType or GenerateForValue labels the results.
 */
#include "i18n/input/engine/hmm/internal/storage/key_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander.pb.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"
#include "strings/strip.h"

// When set, a failed exact request returns no keys instead of the keys ExactFallback builds from
// the typed tokens alone.
ABSL_FLAG(bool, returns_empty_set_on_error, false, "");

namespace i18n_input {
namespace engine {
namespace hmm {

using ExpandedValue = KeyGenerator::ExpandedValue;
using ExpandedValueList = KeyGenerator::ExpandedValueList;
using ScoredKey = KeyGenerator::ScoredKey;

namespace key_generator_internal {

// Encoded strings are not compared, so an expanded token matches a typed one by language, id and
// prefix flag alone.
bool IsSameToken(const TokenValue& a, const TokenValue& b) {
  return a.language == b.language && a.id == b.id && a.prefix_matched == b.prefix_matched;
}

// Log of the sum of two exponentials, computed as high + log(1 + exp(low - high)) so the exponent
// is never positive. When high - low exceeds 126 / log2(e), about 87.3, the low term is dropped.
// Example: a = b = -1 gives -1 + log 2, about -0.31.
float FastLogAdd(float a, float b) {
  const float high = std::max(a, b);
  const float low = std::min(a, b);
  constexpr float kLog2E = 1.442695f;
  if ((high - low) * kLog2E > 126.0f) return high;
  return high + FastMathClass::FastLog(1.0f + FastMathClass::FastExp(low - high));
}

// Turns log scores into log shares of the list's log-sum and drops values whose share is below
// exp(-2.3), about 0.10. Example: shares 0.5, 0.45 and 0.05 keep the first two. The kept shares
// are not renormalized, so they may sum to less than 1.
void NormalizeExpandedIdList(ExpandedValueList* list) {
  if (list->empty()) return;
  float total = (*list)[0].score;
  for (size_t i = 1; i < list->size(); ++i) total = FastLogAdd(total, (*list)[i].score);
  constexpr float kMinimumShare = -2.3f;
  ExpandedValueList kept;
  for (ExpandedValue& value : *list) {
    value.score -= total;
    if (value.score >= kMinimumShare) kept.push_back(std::move(value));
  }
  *list = std::move(kept);
}

// Merges values with equal tokens under TokenValueComparator, adding their probabilities in log
// space; the first occurrence supplies the other fields. The result comes out in comparator order,
// with every value marked non-primary.
void DeduplicateExpandedIdList(ExpandedValueList* list) {
  std::map<TokenValue, ExpandedValue, TokenValueComparator> merged;
  for (ExpandedValue& value : *list) {
    auto [it, inserted] = merged.try_emplace(value.token, value);
    if (!inserted) it->second.score = FastLogAdd(it->second.score, value.score);
  }
  list->clear();
  for (auto& entry : merged) {
    entry.second.is_primary = false;
    list->push_back(std::move(entry.second));
  }
}

// Sets entry_type on each key. It is 2 when the key does not begin, in text order, with the typed
// tokens, and 0 when it does and is_exact holds. Otherwise it is 1, unless nothing was typed or a
// token past the typed ones is not primary, which gives 2. Example: typed text a b and key text a
// b z give 1 when z is primary and 2 when it is not. m >= k holds in that branch, so m - k cannot
// wrap.
void MarkExpansionType(const std::vector<TokenValue>& typed, bool is_exact,
                       std::vector<ScoredKey>* keys) {
  const size_t k = typed.size();
  for (ScoredKey& key : *keys) {
    const size_t m = key.tokens.size();
    bool starts_with_typed = m >= k;
    // Text-order token j is element m - 1 - j of the key and k - 1 - j of the typed tokens.
    for (size_t j = 0; starts_with_typed && j < k; ++j) {
      starts_with_typed = IsSameToken(key.tokens[m - 1 - j], typed[k - 1 - j]);
    }
    if (!starts_with_typed) {
      key.entry_type = 2;
    } else if (is_exact) {
      key.entry_type = 0;
    } else {
      key.entry_type = k == 0 ? 2 : 1;
      for (size_t i = 0; i < m - k; ++i) {
        if (!key.primary_flags[i]) key.entry_type = 2;
      }
    }
  }
}

}  // namespace key_generator_internal

namespace {

using key_generator_internal::DeduplicateExpandedIdList;
using key_generator_internal::IsSameToken;
using key_generator_internal::MarkExpansionType;
using key_generator_internal::NormalizeExpandedIdList;
using lib::viterbi::NGram;
using lib::viterbi::Path;
using lib::viterbi::ViterbiDecoder;
using lib::viterbi::ViterbiDecoderDelegate;
using lib::viterbi::ViterbiDecoderOptions;

// kBestPaths bounds each decoder's n-best list and beam; kMaxKeys bounds the merged result.
constexpr int kBestPaths = 20;
constexpr size_t kMaxKeys = 20;

// Scores a path by the sum of its values' weights; all paths recombine into one group of 20.
class ViterbiDelegate : public ViterbiDecoderDelegate<ExpandedValue> {
 public:
  float GetHmmScore(const NGram<ExpandedValue>& ngram, uint64_t* /*history*/,
                    uint64_t* /*context*/) override {
    return ngram.node->state->score;
  }
  int GetBeamWidth(int /*vertex*/) override { return kBestPaths; }
  bool PrecheckNGram(const NGram<ExpandedValue>& /*ngram*/) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  bool IsHistorySupported() override { return false; }
  int GetNgramOrder() override { return 1; }
  bool IsFinalState(const ExpandedValue* /*state*/) override { return false; }
};

std::string TokenDebugString(const TokenValue& token) {
  return absl::StrFormat("Token id: 0x%x, language id: %d, category: %d.", token.id,
                         static_cast<int16_t>(token.language),
                         static_cast<int>((token.id >> 29) & 7));
}

// Shorter keys first, then token ids position by position; equal id sequences are one key.
struct ScoredKeyComparator {
  // Only token ids decide the order, so keys that differ only in language or prefix flag count as
  // one key. An id of 0 is logged but still compared.
  bool operator()(const ScoredKey& a, const ScoredKey& b) const {
    if (a.tokens.size() != b.tokens.size()) return a.tokens.size() < b.tokens.size();
    for (size_t i = 0; i < a.tokens.size(); ++i) {
      const uint64_t left = a.tokens[i].id;
      const uint64_t right = b.tokens[i].id;
      if (left == 0 || right == 0) {
        LOG(ERROR) << "Scored key contains invalid token. "
                   << "Left hand side token: " << TokenDebugString(a.tokens[i])
                   << ", right hand side token: " << TokenDebugString(b.tokens[i]);
      }
      if (left != right) return left < right;
    }
    return false;
  }
};

// Enumerates combinations of full (normalized) and initial-form (expanded) candidate lists and
// merges their best paths into at most 20 distinct keys. Lives for one key generation.
class CombinationGenerator {
 public:
  CombinationGenerator(const std::vector<ExpandedValueList>& normalized,
                       const std::vector<ExpandedValueList>& expanded, int expanded_prefix_count,
                       int normalized_prefix_count)
      : normalized_(normalized),
        expanded_(expanded),
        expanded_prefix_count_(expanded_prefix_count),
        normalized_prefix_count_(normalized_prefix_count) {}

  // Each call to CreateBestPathsGenerator adds one n-best source. Example with n = 3: all-full and
  // all-initial, then two mixes with the last one or two text tokens in initial form, then one
  // with the last token full, five in all. When expanded_ does not have n lists, as happens when
  // expansion is disabled or failed, only the all-full source is used.
  void Generate(std::vector<ScoredKey>* keys) {
    const int n = static_cast<int>(normalized_.size());
    if (n == 0) return;
    CreateBestPathsGenerator(normalized_, normalized_, n, /*add_best=*/true);
    if (static_cast<int>(expanded_.size()) == n) {
      CreateBestPathsGenerator(expanded_, expanded_, n, /*add_best=*/true);
      // The last i tokens in initial form, the others full.
      for (int i = 1; i <= std::min(expanded_prefix_count_, n - 1); ++i) {
        CreateBestPathsGenerator(expanded_, normalized_, i, /*add_best=*/false);
      }
      // The last i tokens full, the others in initial form.
      for (int i = 1; i <= std::min(normalized_prefix_count_, n - 1); ++i) {
        CreateBestPathsGenerator(normalized_, expanded_, i, /*add_best=*/false);
      }
    }
    FillResultSet();
    keys->assign(result_set_.begin(), result_set_.end());
    Clear();
  }

 private:
  // Holds one decoder's paths; index points at the next path not yet merged.
  struct BestPathsGenerator {
    std::vector<Path<ExpandedValue>> paths;  // best first
    size_t index = 0;
    const Path<ExpandedValue>& current() const { return paths[index]; }
    bool has_path() const { return index < paths.size(); }
  };
  // With the std heap functions this ordering makes a max-heap: the source whose next path scores
  // highest is on top.
  struct LowerCurrentScore {
    bool operator()(const std::unique_ptr<BestPathsGenerator>& a,
                    const std::unique_ptr<BestPathsGenerator>& b) const {
      return a->current().score < b->current().score;
    }
  };

  // Position i takes lists_a[i] when i < count, else lists_b[i].
  void CreateBestPathsGenerator(const std::vector<ExpandedValueList>& lists_a,
                                const std::vector<ExpandedValueList>& lists_b, int count,
                                bool add_best) {
    // The decoder and delegate live only in this block. The paths point at values inside the
    // lists, which stay alive through Generate.
    auto generator = std::make_unique<BestPathsGenerator>();
    {
      ViterbiDelegate delegate;
      ViterbiDecoder<ExpandedValue> decoder;
      ViterbiDecoderOptions options;
      options.nbest = kBestPaths;
      options.state_penalty = 0;
      options.prune_beam = 0;
      options.keep_nbest_on_prune = false;
      decoder.Initialize(options, &delegate);
      const int positions = static_cast<int>(lists_b.size());
      for (int i = 0; i < positions; ++i) {
        const ExpandedValueList& list = i < count ? lists_a[i] : lists_b[i];
        for (const ExpandedValue& value : list) decoder.AddState(i, i + 1, &value);
        decoder.FinishAddState(i + 1);
      }
      decoder.GetBestPaths(positions, &generator->paths);
    }
    // The all-full and all-initial sources put their best path in before the score-ordered merge,
    // so both of those keys are in the result however the merge goes.
    if (add_best && generator->has_path()) {
      AddToResultSet(generator->current());
      ++generator->index;
    }
    if (generator->has_path()) generators_.push_back(std::move(generator));
  }

  // A k-way merge repeatedly takes the highest current path among all sources and advances that
  // source. A path whose key is already present still uses a turn but adds nothing, so the loop
  // runs until 20 distinct keys exist or no paths remain.
  void FillResultSet() {
    std::make_heap(generators_.begin(), generators_.end(), LowerCurrentScore());
    while (result_set_.size() < kMaxKeys && !generators_.empty()) {
      std::pop_heap(generators_.begin(), generators_.end(), LowerCurrentScore());
      std::unique_ptr<BestPathsGenerator> top = std::move(generators_.back());
      generators_.pop_back();
      AddToResultSet(top->current());
      ++top->index;
      if (top->has_path()) {
        generators_.push_back(std::move(top));
        std::push_heap(generators_.begin(), generators_.end(), LowerCurrentScore());
      }
    }
  }

  // key.score is exp of the path's log score. entry_type 0 is only a start value, which every
  // caller overwrites.
  void AddToResultSet(const Path<ExpandedValue>& path) {
    ScoredKey key;
    key.all_primary = true;
    for (const ExpandedValue* value : path.states) {
      key.tokens.push_back(value->token);
      key.primary_flags.push_back(value->is_primary);
      key.all_primary = key.all_primary && value->is_primary;
    }
    key.entry_type = 0;
    key.score = FastMathClass::FastExp(path.score);
    result_set_.insert(std::move(key));  // an equal key already there is kept
  }

  void Clear() {
    generators_.clear();
    result_set_.clear();
  }

  const std::vector<ExpandedValueList>& normalized_;
  const std::vector<ExpandedValueList>& expanded_;
  const int expanded_prefix_count_;
  const int normalized_prefix_count_;
  std::vector<std::unique_ptr<BestPathsGenerator>> generators_;
  std::set<ScoredKey, ScoredKeyComparator> result_set_;
};

// Each typed token becomes a list with one candidate: itself, primary, with log score 0.
std::vector<ExpandedValueList> ConvertToExpandedValueListVector(
    const std::vector<TokenValue>& tokens) {
  std::vector<ExpandedValueList> lists(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) lists[i].push_back({tokens[i], 0.0f, true});
  return lists;
}

}  // namespace

KeyGenerator::KeyGenerator(const TokenDictionaryInterface* token_dictionary,
                           const TokenExpanderManager* expander_manager,
                           const std::string& negligible_target_chars)
    : negligible_target_chars_(negligible_target_chars) {
  RefreshData(token_dictionary, expander_manager);
}

KeyGenerator::~KeyGenerator() = default;

// A null dictionary keeps the current one, and a null manager keeps the current manager and
// iterators. A new manager replaces all three iterators.
void KeyGenerator::RefreshData(const TokenDictionaryInterface* token_dictionary,
                               const TokenExpanderManager* expander_manager) {
  if (token_dictionary != nullptr) token_dictionary_ = token_dictionary;
  if (expander_manager == nullptr) return;
  expander_manager_ = expander_manager;
  const proto::TokenExpansionType kReconversion[] = {proto::RECONVERSION};
  const proto::TokenExpansionType kReverseInitial[] = {proto::REVERSE_INITIAL};
  const proto::TokenExpansionType kInitial[] = {proto::INITIAL};
  reconversion_iterator_.reset(expander_manager_->GetIterator(kReconversion));
  reverse_initial_iterator_.reset(expander_manager_->GetIterator(kReverseInitial));
  initial_iterator_.reset(expander_manager_->GetIterator(kInitial));
}

bool KeyGenerator::StripAndConvertToReversedTokens(absl::string_view value, bool strip,
                                                   std::vector<TokenValue>* tokens) const {
  std::string text(value);
  if (strip) NUVIOx_strings::strrmm(&text, negligible_target_chars_);
  return token_coding_utils::GetReversedTokenValuesFromTargetString(token_dictionary_, text,
                                                                    tokens);
}

bool KeyGenerator::ConvertSourceTokens(absl::Span<const std::string> source_tokens,
                                       absl::Span<const int32_t> language_ids,
                                       std::vector<TokenValue>* tokens) const {
  if (token_dictionary_ == nullptr) return false;
  return token_coding_utils::GetReversedTokenValuesFromSourceTokens(
      token_dictionary_, token_dictionary_->IsTokenStringReversed(), source_tokens, language_ids,
      tokens);
}

// Appends to list, without clearing it, every result the iterator gives for token. The score
// offset is added to each score, and the dictionary fills in the encoded string. It returns false
// when list is empty afterwards and, unless allow_identity is set, when the list's only entry is
// the token itself. Results already appended stay in list either way.
bool KeyGenerator::ExpandTokenValue(TokenExpanderInterface::Iterator* iterator,
                                    const TokenValue& token, float score_offset, bool is_primary,
                                    ExpandedValueList* list, bool allow_identity) const {
  if (iterator == nullptr || token_dictionary_ == nullptr) return false;
  iterator->Reset(token);
  for (; !iterator->Done(); iterator->Next()) {
    ExpandedValue expanded;
    expanded.token.language = token_utils::kUnknownLanguage;
    float score = 0.0f;
    if (!iterator->Get(&expanded.token, &score)) continue;
    token_dictionary_->UpdateEncodedString(&expanded.token);
    expanded.score = score + score_offset;
    expanded.is_primary = is_primary;
    list->push_back(std::move(expanded));
  }
  if (list->empty()) return false;
  return allow_identity || list->size() != 1 || !IsSameToken((*list)[0].token, token);
}

// Every candidate at every position is expanded through the reverse-initial iterator, with the
// candidate's own score as the offset. If any one of them gives nothing, or only itself, the whole
// expanded set is dropped and only full-form paths are searched.
void KeyGenerator::GenerateForNormalizedKey(const std::vector<ExpandedValueList>& normalized,
                                            std::vector<ScoredKey>* keys) const {
  if (normalized.empty()) return;
  std::vector<ExpandedValueList> expanded;
  if (!disable_key_expansion_) {
    expanded.resize(normalized.size());
    bool failed = false;
    for (size_t i = 0; i < normalized.size(); ++i) {
      for (const ExpandedValue& value : normalized[i]) {
        if (!ExpandTokenValue(reverse_initial_iterator_.get(), value.token, value.score,
                              /*is_primary=*/false, &expanded[i], /*allow_identity=*/false)) {
          failed = true;
          break;
        }
      }
      DeduplicateExpandedIdList(&expanded[i]);
    }
    if (failed) expanded.clear();
  }
  CombinationGenerator(normalized, expanded, /*expanded_prefix_count=*/2,
                       /*normalized_prefix_count=*/1)
      .Generate(keys);
}

// Any target token that has no reconversion candidate other than itself gives no keys. Afterwards
// a key is type 0 when all its tokens are primary and 2 otherwise.
std::vector<ScoredKey> KeyGenerator::GenerateForValue(absl::string_view value) {
  std::vector<ScoredKey> keys;
  std::vector<TokenValue> targets;
  if (!StripAndConvertToReversedTokens(value, /*strip=*/true, &targets)) return keys;
  std::vector<ExpandedValueList> normalized(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!ExpandTokenValue(reconversion_iterator_.get(), targets[i], 0.0f, /*is_primary=*/true,
                          &normalized[i], /*allow_identity=*/false)) {
      return keys;
    }
  }
  GenerateForNormalizedKey(normalized, &keys);
  for (ScoredKey& key : keys) key.entry_type = key.all_primary ? 0 : 2;
  return keys;
}

// Refuses spans of unequal length. It also refuses an unknown token language when the dictionary's
// own language is unknown too.
bool KeyGenerator::IsValid(absl::Span<const std::string> source_tokens,
                           absl::Span<const int32_t> language_ids, int32_t dictionary_language) {
  if (source_tokens.size() != language_ids.size()) {
    LOG(ERROR) << "The size of language_ids and source tokens are not equal.("
               << language_ids.size() << " vs " << source_tokens.size() << ")";
    return false;
  }
  if (dictionary_language == token_utils::kUnknownLanguage &&
      std::find(language_ids.begin(), language_ids.end(), token_utils::kUnknownLanguage) !=
          language_ids.end()) {
    LOG(ERROR) << "Token dictionary manager contains multi dictionaries "
               << "but the source token language id is: UNKNOWN_LANGUAGE.";
    return false;
  }
  return true;
}

// Builds the candidate list for a target position paired with a typed token. If the target
// reconverts to the typed token itself, that token alone is the list. Otherwise each candidate is
// filed under every initial form it expands to, itself included. The candidates filed under the
// typed token are then normalized and kept, and the method returns false when there are none.
bool KeyGenerator::BuildTypedPositionList(const TokenValue& typed, const TokenValue& target,
                                          ExpandedValueList* list) const {
  ExpandedValueList candidates;
  if (!ExpandTokenValue(reconversion_iterator_.get(), target, 0.0f, /*is_primary=*/true,
                        &candidates, /*allow_identity=*/false)) {
    return false;
  }
  // Candidates grouped by the initial forms they have.
  std::map<TokenValue, ExpandedValueList, TokenValueComparator> by_initial_form;
  for (const ExpandedValue& candidate : candidates) {
    if (IsSameToken(candidate.token, typed)) {
      *list = {{typed, 0.0f, true}};
      return true;
    }
    ExpandedValueList initial_forms;
    ExpandTokenValue(reverse_initial_iterator_.get(), candidate.token, candidate.score,
                     /*is_primary=*/false, &initial_forms, /*allow_identity=*/true);
    for (const ExpandedValue& form : initial_forms) {
      by_initial_form[form.token].push_back(candidate);
    }
  }
  auto it = by_initial_form.find(typed);
  if (it == by_initial_form.end()) return false;
  *list = std::move(it->second);
  NormalizeExpandedIdList(list);
  return true;
}

// Builds keys from the typed tokens alone; the exact marking gives type 0 to keys that start with
// them and 2 to the rest.
std::vector<ScoredKey> KeyGenerator::ExactFallback(const std::vector<TokenValue>& typed) const {
  std::vector<ScoredKey> keys;
  if (absl::GetFlag(FLAGS_returns_empty_set_on_error)) return keys;
  GenerateForNormalizedKey(ConvertToExpandedValueListVector(typed), &keys);
  MarkExpansionType(typed, /*is_exact=*/true, &keys);
  return keys;
}

// Needs as many targets as typed tokens when is_exact, and at least as many otherwise. Example
// with two typed and three target tokens: typed text token j pairs with target text token j for j
// = 0 and 1, filling lists[2] and lists[1]. lists[0], the last text token, takes plain
// reconversion candidates. Once the typed tokens are converted, failures fall back to
// ExactFallback for exact requests; earlier failures return no keys.
std::vector<ScoredKey> KeyGenerator::GenerateForInitialKey(
    absl::Span<const std::string> source_tokens, absl::Span<const int32_t> language_ids,
    absl::string_view value, bool is_exact) {
  std::vector<ScoredKey> keys;
  if (token_dictionary_ == nullptr ||
      !IsValid(source_tokens, language_ids, token_dictionary_->GetLanguage())) {
    return keys;
  }
  std::vector<TokenValue> typed;
  if (!ConvertSourceTokens(source_tokens, language_ids, &typed)) return keys;
  const auto fail = [&]() { return is_exact ? ExactFallback(typed) : std::vector<ScoredKey>(); };

  std::vector<TokenValue> targets;
  if (!StripAndConvertToReversedTokens(value, /*strip=*/true, &targets)) return fail();
  const size_t k = typed.size();
  const size_t t = targets.size();
  if (is_exact ? t != k : t < k) return fail();

  // Position p holds text-order token t - 1 - p; the typed tokens pair with the first k.
  std::vector<ExpandedValueList> lists(t);
  for (size_t j = 0; j < k; ++j) {
    if (!BuildTypedPositionList(typed[k - 1 - j], targets[t - 1 - j], &lists[t - 1 - j])) {
      return fail();
    }
  }
  for (size_t p = 0; p < t - k; ++p) {
    if (!ExpandTokenValue(reconversion_iterator_.get(), targets[p], 0.0f, /*is_primary=*/true,
                          &lists[p], /*allow_identity=*/false)) {
      return fail();
    }
  }
  GenerateForNormalizedKey(lists, &keys);
  MarkExpansionType(typed, is_exact, &keys);
  return keys;
}

// Returns one key of the typed tokens as they are: score 1, all primary, entry type 0.
std::vector<ScoredKey> KeyGenerator::GenerateWithoutExpansion(
    absl::Span<const std::string> source_tokens, absl::Span<const int32_t> language_ids) {
  std::vector<ScoredKey> keys;
  if (token_dictionary_ == nullptr ||
      !IsValid(source_tokens, language_ids, token_dictionary_->GetLanguage())) {
    return keys;
  }
  ScoredKey key;
  if (!ConvertSourceTokens(source_tokens, language_ids, &key.tokens)) return keys;
  key.primary_flags.assign(key.tokens.size(), true);
  key.score = 1.0f;
  key.all_primary = true;
  key.entry_type = 0;
  keys.push_back(std::move(key));
  return keys;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
