// The phrase-based decoder of the dictionary path and its options.
//
// `DecoderOptions` holds what a dictionary package stores for its phrase decoder: the language
// pair and, per processing mode, the feature weights, search limits and preprocessing todo. The
// stored form is a decimal length, a colon and that many bytes of a serialized
// `lexiscop::DecoderOptions` message:
//
//   bool ok;
//   DecoderOptions options(stored_text, &ok);
//   if (!ok) ...  // bad package data
//   options.lm_map = language_model;  // set by the dictionary start-up; not owned
//
// The decoder's two phrase feature functions, `varok_mt::OfflineCDefault` (value 1 for a
// pass-through pair, 0 for a dictionary candidate) and `varok_mt::OfflinePhrase` (the candidate's
// cost), are registered here under the aliases "OFFLINE_CDEFAULT" and "OFFLINE_PHRASE".
//
// `LexiscopDecoder` translates one tokenised sentence at a time: it turns the candidates into a
// phrase table, builds the search chart, runs the stack search with four feature functions (the
// pass-through penalty, the phrase cost, the n-gram language model when the options carry a
// store, the distortion penalty when its weight is not 0) and returns the chosen phrases. What the
// dictionary path calls on it is virtual, so tests can put a decoder of their own in its place.
// The dictionary state owns these objects.
//
//   if (!LexiscopDecoder::CheckOptions(options).ok()) ...  // refuse the package
//   LexiscopDecoder decoder(options);
//   std::vector<TranslationEntry> entries = decoder.Decode2(tokens, candidates, false);
//
// Package data and user text never stop the process: options that `CheckOptions` refuses make a
// decoder that logs an error once and passes every token through; a sentence the search cannot
// cover, or tokens that are not single words, are passed through with a warning.
#ifndef NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_
#define NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/lexiscop/decoder/decoder_options.pb.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "nlp/varok/base/hybrid_vector.h"
#include "nlp/varok/mt/decoder.h"
#include "nlp/varok/mt/feature_function.h"
#include "translating/native_app/dictionary/decoder_target_and_cost.h"

class OfflineLMApproxMap;

namespace varok_mt {

// Whether the pair is a pass-through (1) or a dictionary candidate (0).
class OfflineCDefault : public PhraseFeatureFunction {
 public:
  static constexpr char ff_name_[] = "OFFLINE_CDEFAULT";
  using PhraseFeatureFunction::PhraseFeatureFunction;
  std::string GetFFName() const override { return ff_name_; }
};

// The dictionary candidate's cost.
class OfflinePhrase : public PhraseFeatureFunction {
 public:
  static constexpr char ff_name_[] = "OFFLINE_PHRASE";
  using PhraseFeatureFunction::PhraseFeatureFunction;
  std::string GetFFName() const override { return ff_name_; }
};

}  // namespace varok_mt

// The settings of one processing mode. Default-constructed: every number 0, empty lists.
struct DecoderModeOptions {
  // Weight of the phrase-table feature.
  float pt_weight = 0;
  // Weights of the language-model feature, one per value of that feature.
  std::vector<float> lm_weight;
  // Weight of the distortion feature; 0 leaves the feature out.
  float monotone_weight = 0;
  // N-gram order handed to the language-model feature.
  int32_t ngram_order = 0;
  // Largest reordering jump of the search.
  uint32_t jump_width = 0;
  // Hypotheses kept per stack.
  uint32_t beamsize_cardinality = 0;
  // Entries kept per coverage vector.
  uint32_t beamsize_coverage = 0;
  // ":"-separated short names of the preprocessing components to run before decoding.
  std::string preproc_todo;
  // Stored in packages; nothing reads it.
  bool flag_21 = false;
};

// The phrase decoder's options. A plain copyable value; copies are independent except that they
// share the (unowned) language model.
class DecoderOptions {
 public:
  // Both languages 0, no language model, no modes.
  DecoderOptions() = default;
  // Parses the stored text; a text that does not parse stops the process. For engine-built
  // texts only: package data goes through the constructor with a flag.
  explicit DecoderOptions(absl::string_view s);
  // Parses the stored text and sets `*ok` to whether it parsed. On failure the options stay
  // empty; the failure is logged at INFO.
  DecoderOptions(absl::string_view s, bool* ok);

  i18n::languages::Language src_lang = i18n::languages::ENGLISH;
  i18n::languages::Language trg_lang = i18n::languages::ENGLISH;
  // The in-memory n-gram store; null when the package has none. It must outlive every decoder
  // built from these options.
  const OfflineLMApproxMap* lm_map = nullptr;
  // Settings per mode, ordered by mode value.
  std::map<lexiscop::ProcessMode, DecoderModeOptions> mode_options;

 private:
  // Reads "<n>:<n bytes of message>". Returns false, leaving the options unchanged, when the
  // prefix is not a 32-bit decimal number, when n is negative or more than the bytes after the
  // colon, or when those bytes are not a message. Bytes after the n are ignored. A mode that
  // repeats overwrites the earlier settings but appends its language-model weights.
  bool ParseFromString(absl::string_view s);
};

// The text form used in verbose logs: the languages, then per mode "Mode: " and its name
// ("CAMERA", "TEXT", "SPEECH" for any other value) and its settings.
std::ostream& operator<<(std::ostream& out, const DecoderOptions& options);
// One line per setting, except that the language-model weights share the line of
// `monotone_weight`; `ngram_order` and `flag_21` are not printed.
std::ostream& operator<<(std::ostream& out, const DecoderModeOptions& options);

// One unit of a decoder's output: the source tokens it translates, `src_length` of them from
// `src_start` (counted from 0 in path order), and the target text (the target phrase's words
// joined by single spaces).
struct TranslationEntry {
  TranslationEntry() = default;
  // The entry of `length` tokens from `start`.
  TranslationEntry(short start, short length, absl::string_view text)  // NOLINT(runtime/int)
      : src_start(start), src_length(length), target(text) {}

  int16_t src_start = 0;
  int16_t src_length = 0;
  std::string target;
};

// "<start>,<length>: <target>", the verbose-log form.
std::ostream& operator<<(std::ostream& out, const TranslationEntry& entry);

// Candidate targets of the source phrases of one sentence, keyed by the source words joined with
// one space.
using DecoderCandidateMap = std::map<std::string, std::set<DecoderTargetAndCost, CompareTandC>>;

// A phrase-based decoder built from one set of options. Not thread-safe: one call at a time (the
// router gives each worker its own decoder).
class LexiscopDecoder : public OfflineDecoderBase {
 public:
  // Weight of the pass-through feature "OFFLINE_CDEFAULT".
  static constexpr float kPassThroughWeight = -100.0f;
  // Tokens a sentence may have: entries count tokens in 16 bits.
  static constexpr size_t kMaxTokens = 32767;

  // Builds the decoder for the TEXT mode of `options`. The language-model store behind `lm_map`
  // is not owned and must outlive the decoder. Options that `CheckOptions` refuses are logged at
  // ERROR; such a decoder passes every sentence through.
  explicit LexiscopDecoder(const DecoderOptions& options);
  LexiscopDecoder(const LexiscopDecoder&) = delete;
  LexiscopDecoder& operator=(const LexiscopDecoder&) = delete;
  ~LexiscopDecoder() override;

  // OK when a decoder built from `options` can decode; INVALID_ARGUMENT naming the failed
  // condition otherwise: a language value outside the table ("Language pair 183 to 0: ..."), no
  // TEXT mode ("Map key not found: 1"), beams below 1 or a jump width past 2^31 - 1, and with a
  // language model a weight count other than 3, an order below 1 or above the store's, or a
  // vocabulary description the word-id map refuses.
  static absl::Status CheckOptions(const DecoderOptions& options);

  // Sets up the feature functions, weights and stack decoder (called once by the constructor).
  void InitDecoder() override;

  // Decodes one sentence: `tokens` are (token number, text), numbered 0, 1, ... by the router;
  // `candidates` maps source phrases to their candidate targets. Returns the chosen phrases in
  // target order. An empty candidate map or `pass_through` passes every token through without a
  // search, as do refused options, more than `kMaxTokens` tokens, tokens that are empty or hold
  // white space, and sentences no path covers.
  virtual std::vector<TranslationEntry> Decode2(
      const std::vector<std::pair<int, absl::string_view>>& tokens,
      const DecoderCandidateMap& candidates, bool pass_through);
  // The same with plain candidate texts: a one-word key's texts cost 65536, longer keys' 32768.
  std::vector<TranslationEntry> Decode(
      const std::vector<std::pair<int, absl::string_view>>& tokens,
      const std::map<std::string, std::set<std::string>>& candidates);

  // The options of the current processing mode (TEXT), or null when the options have none.
  virtual const DecoderModeOptions* GetModeOptions() const;
  virtual const DecoderOptions* GetOptions() const { return &options_; }

  // The stack decoder, or null when the options were refused. Its search result (tracebacks)
  // stays readable until the next `Decode2`.
  const varok_mt::Decoder* decoder() const { return decoder_.get(); }
  // The chart of the last searched sentence, or null.
  const varok_mt::Chart* chart() const { return chart_.get(); }
  const std::vector<varok_mt::FF>& ffs() const { return ffs_; }
  const varok_base::HybridVector& weights() const { return weights_; }
  int num_features() const { return num_features_; }

 private:
  // Appends feature `name` with `weights` to the decoder description's function list, the
  // configuration and the decoder's own list; returns the function's config entry in the
  // description.
  varok_mt::FFSpec_FF_Config* AddFeature(const std::string& name, const std::vector<float>& weights,
                                         const std::string& label, varok_mt::DecoderSpec* spec,
                                         int* weight_index);
  // The phrase table of the sentence `words` (text `text`) for `candidates`.
  varok_mt::PhraseTablet MakeTablet(const std::vector<std::string>& words, const std::string& text,
                                    const nlp::Segment& segment,
                                    const DecoderCandidateMap& candidates) const;

  // The chart of the last decoded sentence, which the search result refers to (declared first so
  // that it goes last).
  std::unique_ptr<varok_mt::Chart> chart_;
  std::unique_ptr<varok_mt::Decoder> decoder_;
  std::vector<varok_mt::FF> ffs_;
  int32_t num_features_ = 0;
  varok_base::HybridVector weights_{0, 0};
  DecoderOptions options_;
  lexiscop::ProcessMode mode_ = lexiscop::TEXT;
  const DecoderModeOptions* mode_options_ = nullptr;
};

#endif  // NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_
