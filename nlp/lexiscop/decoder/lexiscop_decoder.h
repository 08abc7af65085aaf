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
// Stand-in: `LexiscopDecoder` holds its options but translates nothing until the decoder search
// is built; what the dictionary path calls on it is virtual, so tests can put a decoder of their
// own in its place. The dictionary state owns these objects.
#ifndef NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_
#define NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_

#include <stdint.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/lexiscop/decoder/decoder_options.pb.h"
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

// One unit of a decoder's output: the source token span it covers, as the decoder reports it,
// and the chosen target text.
struct TranslationEntry {
  int16_t src_begin = 0;
  int16_t src_end = 0;
  std::string target;
};

// Candidate targets of the source phrases of one sentence, keyed by the display words of a span
// joined with one space.
using DecoderCandidateMap = std::map<std::string, std::set<DecoderTargetAndCost, CompareTandC>>;

// A phrase-based decoder built from one set of options. Not thread-safe: one thread at a time.
class LexiscopDecoder {
 public:
  explicit LexiscopDecoder(const DecoderOptions& options);
  LexiscopDecoder(const LexiscopDecoder&) = delete;
  LexiscopDecoder& operator=(const LexiscopDecoder&) = delete;
  virtual ~LexiscopDecoder();

  // Decodes one tokenised sentence (token index, display word) against the candidates of its
  // source phrases and returns the chosen spans with their targets, in output order. The
  // stand-in returns nothing.
  virtual std::vector<TranslationEntry> Decode2(
      const std::vector<std::pair<int, absl::string_view>>& tokens,
      const DecoderCandidateMap& candidates, bool flag);
  // The options of the current processing mode (TEXT), or null when the options have none.
  virtual const DecoderModeOptions* GetModeOptions() const;
  virtual const DecoderOptions* GetOptions() const { return &options_; }

 private:
  DecoderOptions options_;
};

#endif  // NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_
