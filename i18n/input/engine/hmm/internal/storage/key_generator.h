// KeyGenerator: the keys under which a user-dictionary entry is stored. A value (a word in the
// target script) is keyed by sequences of source tokens: its full source-token form, forms in
// which tokens are replaced by their initial forms (the reverse-initial expansion), and mixtures
// of both, each with a probability, a per-token record of which tokens are full, and an entry
// type telling how close the key is to what the user typed.
//
//   KeyGenerator generator(&token_dictionary_manager, &expander_manager, " '");
//   for (const KeyGenerator::ScoredKey& key :
//        generator.GenerateForInitialKey(typed_tokens, language_ids, value, /*is_exact=*/true)) {
//     std::string key_string;
//     token_coding_utils::EncodeReversedTokenValuesToKeyString(key.tokens, reversed, &key_string);
//     ...
//   }
//
// A value is split into characters, and each character's target token is reconverted
// (RECONVERSION expansion) to its candidate source tokens with log weights. The full form of
// every position, the initial form of every position, the last one or two tokens in initial form
// and the first tokens in initial form are decoded with the lattice Viterbi decoder; the best
// paths of these five combinations are merged by score into at most 20 distinct keys, returned
// ordered by token count, then token ids. Token sequences are held last token first.
//
// Entry types: 0 the key is what was typed (or the value alone gave it from full tokens only);
// 1 it starts with the typed tokens and completes them with full tokens; 2 anything else.
//
// Errors: every generator answers an empty vector on failure; only a language-id count that does
// not match the tokens, a multi-language token dictionary asked for language 26 and a key with a
// token id 0 are logged (error severity). With `is_exact`, a failure falls back to the keys of
// the typed tokens alone, unless the flag `returns_empty_set_on_error` is set.
//
// Ownership and threads: the token dictionary and expander manager are not owned and must outlive
// the generator (or be replaced through RefreshData). No lock: one call at a time, the owner's
// lock serialises them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KEY_GENERATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KEY_GENERATOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

// With an exact request that cannot be keyed, answer no keys instead of the typed tokens' keys.
ABSL_DECLARE_FLAG(bool, returns_empty_set_on_error);

namespace i18n_input {
namespace engine {
namespace hmm {

class KeyGenerator {
 public:
  // One candidate token at one position.
  struct ExpandedValue {
    TokenValue token;
    float score = 0.0f;       // natural-log weight; 0 is certainty
    bool is_primary = false;  // a typed token or a full reconversion candidate
  };
  using ExpandedValueList = std::vector<ExpandedValue>;

  // One generated key.
  struct ScoredKey {
    std::vector<TokenValue> tokens;   // last token first
    std::vector<bool> primary_flags;  // per token: full (true) or initial form
    float score = 0.0f;               // probability, in (0, 1]
    bool all_primary = false;
    int32_t entry_type = 0;
  };

  // Keeps `negligible_target_chars` (bytes removed from a value before keying) and fetches the
  // expansion iterators.
  KeyGenerator(const TokenDictionaryInterface* token_dictionary,
               const TokenExpanderManager* expander_manager,
               const std::string& negligible_target_chars);
  ~KeyGenerator();
  KeyGenerator(const KeyGenerator&) = delete;
  KeyGenerator& operator=(const KeyGenerator&) = delete;

  // Replaces the token dictionary and the expander manager that are not null; a new expander
  // manager gives new iterators (call after the managers reloaded their data).
  void RefreshData(const TokenDictionaryInterface* token_dictionary,
                   const TokenExpanderManager* expander_manager);
  void SetNegligibleTargetChars(const std::string& chars) { negligible_target_chars_ = chars; }
  // When set, only full-token keys are made.
  void set_disable_key_expansion(bool disable) { disable_key_expansion_ = disable; }
  bool disable_key_expansion() const { return disable_key_expansion_; }

  // Keys of a value alone: entry type 0 for all-full keys, else 2. None when a character has no
  // reconversion other than itself.
  std::vector<ScoredKey> GenerateForValue(absl::string_view value);
  // Keys of a value typed as `source_tokens` (text order, one language id each). Without
  // `is_exact` the typed tokens may be initial forms of the value's first tokens and the value
  // may go on beyond them; with it they must spell the whole value.
  std::vector<ScoredKey> GenerateForInitialKey(absl::Span<const std::string> source_tokens,
                                               absl::Span<const int32_t> language_ids,
                                               absl::string_view value, bool is_exact);
  // The one key that is exactly the typed tokens (entry type 0, all full, score 1).
  std::vector<ScoredKey> GenerateWithoutExpansion(absl::Span<const std::string> source_tokens,
                                                  absl::Span<const int32_t> language_ids);

  // The target tokens of `value`'s characters, last first, after removing the negligible
  // characters when `strip`. False when a character has no target token.
  bool StripAndConvertToReversedTokens(absl::string_view value, bool strip,
                                       std::vector<TokenValue>* tokens) const;

 private:
  using IteratorPtr =
      std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter>;

  // Appends the expansions of `token` (scores offset by `score_offset`) to `list`. False when
  // the list is empty, or, unless `allow_identity`, holds only the token itself.
  bool ExpandTokenValue(TokenExpanderInterface::Iterator* iterator, const TokenValue& token,
                        float score_offset, bool is_primary, ExpandedValueList* list,
                        bool allow_identity) const;
  // Decodes the combinations of full and initial forms of `normalized` into `keys`.
  void GenerateForNormalizedKey(const std::vector<ExpandedValueList>& normalized,
                                std::vector<ScoredKey>* keys) const;
  bool ConvertSourceTokens(absl::Span<const std::string> source_tokens,
                           absl::Span<const int32_t> language_ids,
                           std::vector<TokenValue>* tokens) const;
  // The candidate list of a position whose typed token is `typed` and whose character's token
  // is `target`; false when the typed token is neither a candidate nor an initial form of one.
  bool BuildTypedPositionList(const TokenValue& typed, const TokenValue& target,
                              ExpandedValueList* list) const;
  // The keys of the typed tokens alone, for an exact request that failed.
  std::vector<ScoredKey> ExactFallback(const std::vector<TokenValue>& typed) const;
  static bool IsValid(absl::Span<const std::string> source_tokens,
                      absl::Span<const int32_t> language_ids, int32_t dictionary_language);

  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenExpanderManager* expander_manager_ = nullptr;
  IteratorPtr reconversion_iterator_;
  IteratorPtr reverse_initial_iterator_;
  IteratorPtr initial_iterator_;
  std::string negligible_target_chars_;
  bool disable_key_expansion_ = false;
};

// The list operations of key generation, exposed for their tests.
namespace key_generator_internal {

// a (+) b in the log domain, with the fast tables.
float FastLogAdd(float a, float b);
// Scores become shares of their log-sum; values below a share of about 0.1 (-2.3) are dropped.
void NormalizeExpandedIdList(KeyGenerator::ExpandedValueList* list);
// One value per distinct token (TokenValue::LessThan order), scores log-summed.
void DeduplicateExpandedIdList(KeyGenerator::ExpandedValueList* list);
// Sets the entry type of each key against the typed tokens `typed` (last first).
void MarkExpansionType(const std::vector<TokenValue>& typed, bool is_exact,
                       std::vector<KeyGenerator::ScoredKey>* keys);
// Whether two values are the same token: language, id and prefix-matched flag.
bool IsSameToken(const TokenValue& a, const TokenValue& b);

}  // namespace key_generator_internal
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KEY_GENERATOR_H_
