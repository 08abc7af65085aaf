// The phrase-based decoder of the dictionary path and its options.
//
// Stand-in: the decoder search is not built yet. `DecoderOptions` refuses every stored options
// text, and a `LexiscopDecoder` holds its options but translates nothing. The dictionary state
// owns these objects; callers see a package whose phrase decoder cannot be set up.
#ifndef NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_
#define NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_

#include <map>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"

class OfflineLMApproxMap;

// The settings of one processing mode.
struct DecoderModeOptions {
  // ":"-separated short names of the preprocessing components to run before decoding.
  std::string preproc_todo;
};

// The phrase decoder's options: the language pair, the language model to score with (not owned;
// may be null) and the settings of each processing mode, keyed by mode number.
class DecoderOptions {
 public:
  // No modes, both languages 0, no language model.
  DecoderOptions() = default;
  // Parses the stored text (a decimal length, ":", a serialized options message). Sets `*ok` to
  // whether it parsed; this stand-in sets it to false for every input and leaves the options
  // empty.
  DecoderOptions(absl::string_view data, bool* ok);

  i18n::languages::Language src_lang = i18n::languages::ENGLISH;
  i18n::languages::Language trg_lang = i18n::languages::ENGLISH;
  const OfflineLMApproxMap* language_model = nullptr;
  std::map<int, DecoderModeOptions> mode_options;
};

// A phrase-based decoder built from one set of options. Not thread-safe.
class LexiscopDecoder {
 public:
  explicit LexiscopDecoder(const DecoderOptions& options);
  LexiscopDecoder(const LexiscopDecoder&) = delete;
  LexiscopDecoder& operator=(const LexiscopDecoder&) = delete;
  virtual ~LexiscopDecoder();

  const DecoderOptions& GetOptions() const { return options_; }

 private:
  DecoderOptions options_;
};

#endif  // NLP_LEXISCOP_DECODER_LEXISCOP_DECODER_H_
