/*
 * Implements the phrase decoder: parsing, printing and validation of the options, then decoder
 * set-up and per-sentence decoding. The constructor keeps its own copy of the options and
 * validates it with CheckOptions, and only then calls InitDecoder. InitDecoder adds the features
 * in a fixed order that sets the slots of the dense weight vector. MakeTablet relies on that
 * order: it writes the pass-through indicator into score slot 0 and the candidate cost into slot
 * 1. Decode2 falls back to PassThrough whenever it cannot search. Otherwise it builds a chart,
 * which stays in chart_ until the next sentence, searches it and turns the traceback into entries.
 */
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"

#include <string.h>

#include <algorithm>
#include <limits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/common/internal/wordid_simple_fingerprint_map.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "nlp/varok/base/registerer.h"
#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/ff_config.pb.h"
#include "nlp/varok/mt/feature_function_registerer.h"
#include "nlp/varok/mt/phrase_tablet.h"
#include "nlp/varok/nlp/config.h"

namespace varok_mt {

// Namespace-scope definitions of the feature names; before C++17 an odr-used constexpr static
// member, such as an array that decays to a pointer, needs one.
constexpr char OfflineCDefault::ff_name_[];
constexpr char OfflinePhrase::ff_name_[];

namespace {

// Static registration of each feature class under its class name together with its feature name,
// so a decoder description that names the feature can refer to it.
const varok::base::RegistererWrapper<FeatureFunctionRegisterer, OfflineCDefault>
    cdefault_registration("OfflineCDefault", OfflineCDefault::ff_name_,
                          "nlp/lexiscop/decoder/lexiscop_decoder", 0);
const varok::base::RegistererWrapper<FeatureFunctionRegisterer, OfflinePhrase>
    phrase_registration("OfflinePhrase", OfflinePhrase::ff_name_,
                        "nlp/lexiscop/decoder/lexiscop_decoder", 0);

}  // namespace
}  // namespace varok_mt

// For engine-built text: a parse failure is a CHECK failure and stops the process.
DecoderOptions::DecoderOptions(absl::string_view s) { CHECK(ParseFromString(s)); }

// For package data: nothing is assigned before the last step that can fail, so on failure the
// options keep their defaults and mode_options stays empty.
DecoderOptions::DecoderOptions(absl::string_view s, bool* ok) { *ok = ParseFromString(s); }

// Splits at the first colon; with no colon the whole text is the prefix and the rest is empty, so
// only a declared length of 0 passes, parsing an empty message. With "5:" followed by eight bytes,
// only the first five are parsed and the other three are ignored.
bool DecoderOptions::ParseFromString(absl::string_view s) {
  const size_t colon = s.find(':');
  const absl::string_view prefix = s.substr(0, colon);
  const absl::string_view rest =
      colon == absl::string_view::npos ? absl::string_view() : s.substr(colon + 1);
  int32_t length;
  // SimpleAtoi refuses an empty prefix and values outside int32_t, so a prefix of eleven nines
  // fails here.
  if (!absl::SimpleAtoi(prefix, &length)) {
    LOG(INFO) << "Could not parse number from '" << prefix << "'";
    return false;
  }
  // The stored length is package data: it must fit the bytes that follow.
  if (length < 0 || static_cast<size_t>(length) > rest.size()) {
    LOG(INFO) << "Declared length " << length << " does not fit the " << rest.size()
              << " bytes after the colon.";
    return false;
  }
  lexiscop::DecoderOptions message;
  // Parses exactly `length` bytes of the rest.
  if (!message.ParseFromArray(rest.data(), length)) {
    LOG(INFO) << "Could not parse proto buffer.";
    return false;
  }
  // Language numbers are taken as they are; CheckOptions later tests the pair against the language
  // table.
  src_lang = static_cast<i18n::languages::Language>(message.src_lang());
  trg_lang = static_cast<i18n::languages::Language>(message.trg_lang());
  for (const lexiscop::DecoderModeOptions& entry : message.mode_options()) {
    // operator[] creates a default entry the first time a mode appears and returns the existing
    // one when it repeats. A repeated mode therefore overwrites the scalar settings but appends
    // its weights: two entries with two language-model weights each leave four.
    DecoderModeOptions& mode = mode_options[entry.mode()];
    mode.pt_weight = entry.pt_weight();
    mode.monotone_weight = entry.monotone_weight();
    mode.ngram_order = entry.ngram_order();
    mode.jump_width = entry.jump_width();
    mode.beamsize_cardinality = entry.beamsize_cardinality();
    mode.beamsize_coverage = entry.beamsize_coverage();
    mode.preproc_todo = entry.preproc_todo();
    mode.flag_21 = entry.flag_21();
    mode.lm_weight.insert(mode.lm_weight.end(), entry.lm_weight().begin(),
                          entry.lm_weight().end());
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const DecoderModeOptions& options) {
  out << "pt_weight: " << options.pt_weight << "\n";
  for (float weight : options.lm_weight) out << "lm_weight: " << weight << " ";
  out << "monotone_weight: " << options.monotone_weight << "\n";
  out << "jump_width: " << options.jump_width << "\n";
  out << "beamsize_cardinality: " << options.beamsize_cardinality << "\n";
  out << "beamsize_coverage: " << options.beamsize_coverage << "\n";
  out << "preproc_todo: " << options.preproc_todo << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const DecoderOptions& options) {
  out << "src_lang: " << static_cast<int>(options.src_lang) << "\n";
  out << "trg_lang: " << static_cast<int>(options.trg_lang) << "\n";
  for (const auto& [mode, mode_options] : options.mode_options) {
    const char* name = mode == lexiscop::CAMERA ? "CAMERA" : mode == lexiscop::TEXT ? "TEXT"
                                                                                  : "SPEECH";
    out << "Mode: " << name << "\n" << mode_options;
  }
  return out;
}

namespace {

// Names of the language-model and distortion feature functions; unlike the two phrase features,
// they are not registered in this file.
constexpr char kLanguageModelFeature[] = "OFFLINE_LM";
constexpr char kDistortionFeature[] = "OFFLINE_DISTORTION";
// Values of the language-model feature: stored values, dropped context words, misses.
constexpr int kLanguageModelValues = 3;
// Verbose lists are cut after this many elements.
constexpr size_t kMaxLoggedElements = 100;

// Splits on single spaces only and drops empty pieces, so " a  b " gives two words and an
// all-space text gives none.
std::vector<std::string> SplitWords(absl::string_view text) {
  return absl::StrSplit(text, ' ', absl::SkipEmpty());
}

// The token's own number, not its position, becomes src_start, and each entry has length 1. Tokens
// (0,"a") and (1,"b") give "0,1: a" and "1,1: b"; no tokens give no entries.
std::vector<TranslationEntry> PassThrough(
    const std::vector<std::pair<int, absl::string_view>>& tokens) {
  std::vector<TranslationEntry> entries;
  entries.reserve(tokens.size());
  for (const auto& [number, text] : tokens) {
    entries.emplace_back(static_cast<short>(number), 1, text);  // NOLINT(runtime/int)
  }
  return entries;
}

// A token the search can take: one non-empty word without white space, so that the phrase table
// keys and the chart's surface words agree.
bool IsSingleWord(absl::string_view token) {
  // Uses the same split characters that Decode2 hands to ConvertTextToSegment, so each accepted
  // token becomes one segment word.
  return !token.empty() &&
         token.find_first_of(nlp::PreprocUtilities::kTokenSplitChars) == absl::string_view::npos;
}

// Joins at most kMaxLoggedElements items with single spaces, each written by `print`, and marks a
// cut with a trailing " ...". 150 items give 100 printed items and the marker; no items give an
// empty string.
template <typename Container, typename Print>
std::string JoinCut(const Container& items, Print print) {
  std::string out;
  size_t count = 0;
  for (const auto& item : items) {
    // Tested before printing, so exactly 100 items print without the marker and only a 101st item
    // adds it.
    if (count == kMaxLoggedElements) {
      out += " ...";
      break;
    }
    if (count++ > 0) out += " ";
    print(&out, item);
  }
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TranslationEntry& entry) {
  return out << entry.src_start << "," << entry.src_length << ": " << entry.target;
}

// Tests run in a fixed order and the first failure is returned, so a message names one condition
// only. Jump width 0 is accepted. The upper bounds exist because InitDecoder casts these unsigned
// values to int32_t.
absl::Status LexiscopDecoder::CheckOptions(const DecoderOptions& options) {
  // The pair's names label the decoder's phrase tables and features.
  const absl::StatusOr<varok_nlp::Config> pair =
      varok_nlp::Config::Create(options.src_lang, options.trg_lang);
  if (!pair.ok()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Language pair ", static_cast<int>(options.src_lang), " to ",
        static_cast<int>(options.trg_lang), ": ", pair.status().message()));
  }
  const auto text = options.mode_options.find(lexiscop::TEXT);
  if (text == options.mode_options.end()) {
    return absl::InvalidArgumentError(absl::StrCat("Map key not found: ", lexiscop::TEXT));
  }
  const DecoderModeOptions& mode = text->second;
  constexpr uint32_t kIntMax = std::numeric_limits<int32_t>::max();
  if (mode.jump_width > kIntMax) {
    return absl::InvalidArgumentError("0 <= config.max_jump_width()");
  }
  if (mode.beamsize_cardinality < 1 || mode.beamsize_cardinality > kIntMax) {
    return absl::InvalidArgumentError("0 < config.beamsize_cardinality()");
  }
  if (mode.beamsize_coverage < 1 || mode.beamsize_coverage > kIntMax) {
    return absl::InvalidArgumentError("0 < config.beamsize_coverage()");
  }
  // Without a store InitDecoder leaves the language-model feature out, so its weights, order and
  // vocabulary are not tested.
  if (options.lm_map == nullptr) return absl::OkStatus();
  // One weight per value of the language-model feature, kLanguageModelValues of them.
  if (mode.lm_weight.size() != kLanguageModelValues) {
    return absl::InvalidArgumentError("ff_pb.weights_size() == ff.value_size");
  }
  const ProdLMMetaData& metadata = options.lm_map->metadata();
  if (mode.ngram_order < 1) return absl::InvalidArgumentError("1 <= spec.ngram_order()");
  if (mode.ngram_order > metadata.maxorder()) {
    return absl::InvalidArgumentError("spec.ngram_order() <= max_order");
  }
  if (!metadata.has_fingerprint_vocabinfo()) {
    return absl::InvalidArgumentError("metadata.has_fingerprint_vocabinfo()");
  }
  // The map is built only to see whether the vocabulary description is accepted, and is dropped at
  // once.
  nlp::WordIdSimpleFingerprintMap word_ids;
  if (!word_ids.Initialize(metadata.fingerprint_vocabinfo())) {
    return absl::InvalidArgumentError("Initialize(spec): Initialization failed.");
  }
  return absl::OkStatus();
}

// decoder_ stays null when the options are refused, and Decode2 tests it before any search.
// mode_options_ is set only after CheckOptions passes, which guarantees that the TEXT entry
// exists.
LexiscopDecoder::LexiscopDecoder(const DecoderOptions& options) : options_(options) {
  mode_ = lexiscop::TEXT;
  VLOG(1) << options_;
  const absl::Status usable = CheckOptions(options_);
  if (!usable.ok()) {
    LOG(ERROR) << "Phrase decoder options not usable, passing sentences through: " << usable;
    return;
  }
  // Points into the copy in options_, which nothing in this file changes afterwards, so the
  // caller's options may go away.
  mode_options_ = &options_.mode_options.find(mode_)->second;
  InitDecoder();
}

LexiscopDecoder::~LexiscopDecoder() = default;

// Each weight goes to the description's config, to the FF message and to slot *weight_index of
// weights_, and the index then advances. Call order therefore fixes slot order, and weights_ must
// already hold num_features_ slots.
varok_mt::FFSpec_FF_Config* LexiscopDecoder::AddFeature(const std::string& name,
                                                        const std::vector<float>& weights,
                                                        const std::string& label,
                                                        varok_mt::DecoderSpec* spec,
                                                        int* weight_index) {
  varok_mt::FFSpec_FF* ff_spec = spec->mutable_ff_spec()->add_ff();
  ff_spec->set_name(name);
  varok_mt::FFSpec_FF_Config* config = ff_spec->add_config();
  config->set_label(label);
  varok_mt::FF ff;
  ff.set_name(name);
  for (const float weight : weights) {
    config->add_weights(weight);
    ff.add_weights(weight);
    weights_.dense()[*weight_index] = weight;
    ++*weight_index;
  }
  *spec->mutable_config(0)->add_ffs() = ff;
  ffs_.push_back(std::move(ff));
  return config;
}

// Calls the base set-up first, then builds one description with a single config labelled by the
// language pair.
void LexiscopDecoder::InitDecoder() {
  OfflineDecoderBase::InitDecoder();
  const std::string label = varok_nlp::Config(options_.src_lang, options_.trg_lang).text();
  varok_mt::DecoderSpec spec;
  varok_mt::DecoderSpec_Config* config = spec.add_config();
  config->set_label(label);
  config->set_max_jump_width(static_cast<int32_t>(mode_options_->jump_width));
  config->set_beamsize_cardinality(static_cast<int32_t>(mode_options_->beamsize_cardinality));
  config->set_beamsize_coverage(static_cast<int32_t>(mode_options_->beamsize_coverage));
  config->set_single_best_decoding_only(true);

  // Clearing keeps a repeated call from appending to the previous feature list.
  ffs_.clear();
  const bool with_lm = options_.lm_map != nullptr;
  // A zero monotone weight leaves the distortion feature out entirely instead of adding it with
  // weight 0.
  const bool with_distortion = mode_options_->monotone_weight != 0;
  // With a store, three language-model weights and a non-zero monotone weight this is 2 + 3 + 1 =
  // 6: slot 0 pass-through, slot 1 phrase cost, slots 2 to 4 language model, slot 5 distortion.
  num_features_ = 2 + (with_lm ? static_cast<int>(mode_options_->lm_weight.size()) : 0) +
                  (with_distortion ? 1 : 0);
  weights_ = varok_base::HybridVector(static_cast<size_t>(num_features_), 0);

  int weight_idx = 0;
  // These two must stay first, because MakeTablet writes the pass-through indicator into slot 0
  // and the cost into slot 1.
  AddFeature(varok_mt::OfflineCDefault::ff_name_, {kPassThroughWeight}, label, &spec, &weight_idx);
  AddFeature(varok_mt::OfflinePhrase::ff_name_, {mode_options_->pt_weight}, label, &spec,
             &weight_idx);
  if (with_lm) {
    varok_mt::FFSpec_FF_Config* lm_config =
        AddFeature(kLanguageModelFeature, mode_options_->lm_weight, label, &spec, &weight_idx);
    varok_mt::FFOfflineLmSpec* lm_spec = lm_config->MutableExtension(varok_mt::ff_offline_lm_spec);
    const OfflineLMApproxMap* store = options_.lm_map;
    // The store is passed as the bytes of its address, so it must outlive this decoder and the
    // string means nothing outside this process.
    lm_spec->set_lm_pointer(std::string(reinterpret_cast<const char*>(&store), sizeof(store)));
    lm_spec->set_ngram_order(static_cast<uint32_t>(mode_options_->ngram_order));
  }
  if (with_distortion) {
    AddFeature(kDistortionFeature, {mode_options_->monotone_weight}, label, &spec, &weight_idx);
  }
  // The slot count computed above must equal the number of weights actually added.
  CHECK(weight_idx == num_features_);
  decoder_ = std::make_unique<varok_mt::Decoder>(spec);
}

// Every score is the dot product of a sparse score vector with weights_. A candidate sets only
// slot 1, so cost 5 with pt_weight 0.5 scores 2.5; a pass-through pair sets only slot 0 and scores
// kPassThroughWeight, -100.
varok_mt::PhraseTablet LexiscopDecoder::MakeTablet(const std::vector<std::string>& words,
                                                   const std::string& text,
                                                   const nlp::Segment& segment,
                                                   const DecoderCandidateMap& candidates) const {
  varok_mt::PhraseTablet tablet(varok_nlp::Config(options_.src_lang, options_.trg_lang), text,
                                segment, ffs_);
  varok_mt::TrgPhrase target;
  target.scores_ = varok_base::HybridVector(static_cast<size_t>(num_features_), 0);
  for (const auto& [key, set] : candidates) {
    varok_mt::SrcPhrase source{SplitWords(key)};
    // A key without words names no source phrase.
    if (source.words_.empty()) continue;
    // operator[] merges keys that split to the same words, such as "a b" and "a  b". emplace keeps
    // the first score when two candidates split to the same target words.
    std::map<varok_mt::TrgPhrase, float>& targets = tablet[source];
    for (const DecoderTargetAndCost& candidate : set) {
      target.words_ = SplitWords(candidate.target);
      target.scores_.dense()[1] = static_cast<double>(candidate.cost);
      const float score = static_cast<float>(target.scores_.DotProduct(weights_));
      targets.emplace(target, score);
    }
  }
  // Reset so the last candidate's cost in slot 1 does not enter the pass-through score.
  target.scores_ = varok_base::HybridVector(static_cast<size_t>(num_features_), 0);
  target.scores_.dense()[0] = 1.0;
  const float pass_through_score = static_cast<float>(target.scores_.DotProduct(weights_));
  for (const std::string& word : words) {
    // The test is on the raw key, so a key "a " still leaves the word "a" a pass-through pair next
    // to its candidates; a word covered only by multi-word keys also keeps one.
    if (candidates.count(word) > 0) continue;
    target.words_ = {word};
    tablet[varok_mt::SrcPhrase{{word}}][target] = pass_through_score;
  }
  if (VLOG_IS_ON(1)) {
    for (const auto& [source, targets] : tablet) {
      VLOG(1) << absl::StrJoin(source.words_, " ");
      for (const auto& [phrase, score] : targets) {
        VLOG(1) << "   " << absl::StrJoin(phrase.words_, " ");
      }
    }
  }
  return tablet;
}

// Fallbacks come first: an empty map or the flag, refused options, too many tokens, then any token
// that is not a single word. Only then is a search run.
std::vector<TranslationEntry> LexiscopDecoder::Decode2(
    const std::vector<std::pair<int, absl::string_view>>& tokens,
    const DecoderCandidateMap& candidates, bool pass_through) {
  if (candidates.empty() || pass_through) return PassThrough(tokens);
  if (decoder_ == nullptr) {
    LOG(WARNING) << "Phrase decoder without usable options: passing the sentence through.";
    return PassThrough(tokens);
  }
  if (tokens.size() > kMaxTokens) {
    LOG(WARNING) << "Sentence of " << tokens.size() << " tokens is above " << kMaxTokens
                 << ": passing it through.";
    return PassThrough(tokens);
  }
  std::vector<std::string> words;
  words.reserve(tokens.size());
  for (const auto& [number, text] : tokens) {
    if (!IsSingleWord(text)) {
      LOG(WARNING) << "Token " << number << " is not a single word: passing the sentence through.";
      return PassThrough(tokens);
    }
    words.emplace_back(text);
  }
  if (VLOG_IS_ON(1)) {
    VLOG(1) << "Input: " << JoinCut(tokens, [](std::string* out, const auto& token) {
      absl::StrAppend(out, "(", token.first, ", ", token.second, ")");
    });
    VLOG(1) << "Phrases: " << JoinCut(candidates, [](std::string* out, const auto& entry) {
      absl::StrAppend(out, "(", entry.first, ", ",
                      JoinCut(entry.second,
                              [](std::string* o, const DecoderTargetAndCost& c) {
                                absl::StrAppend(o, "[", c.cost, "] ", c.target);
                              }),
                      ")");
    });
    VLOG(1) << "Words: " << JoinCut(words, [](std::string* out, const std::string& word) {
      out->append(word);
    });
  }

  // Joining with single spaces and segmenting on the characters IsSingleWord tested gives one
  // segment word per token, in token order.
  const std::string text = absl::StrJoin(words, " ");
  nlp::Segment segment;
  nlp::PreprocUtilities::ConvertTextToSegment(text, &segment, false, false,
                                              nlp::PreprocUtilities::kTokenSplitChars);
  // The chart lives until the next sentence: the search's hypotheses point into it.
  chart_ = std::make_unique<varok_mt::Chart>(varok_mt::ChartSpec());
  // Replacing chart_ destroys the previous sentence's chart, after which earlier search results
  // must not be read.
  chart_->Reset(MakeTablet(words, text, segment, candidates));
  VLOG(1) << chart_->Print(true);

  decoder_->Reset(*chart_, nullptr);
  const absl::Status decoded = decoder_->Decode();
  // Any failure status gives the pass-through result, never an empty list.
  if (!decoded.ok()) {
    LOG(WARNING) << "Phrase decoder found no translation (" << decoded.code()
                 << "): passing the sentence through.";
    return PassThrough(tokens);
  }
  const std::vector<std::pair<std::string, short>> path =  // NOLINT(runtime/int)
      decoder_->Traceback();
  std::vector<TranslationEntry> entries;
  // The first and last traceback steps are skipped; with fewer than three steps the list is empty.
  if (path.size() >= 3) {
    short start = 0;  // NOLINT(runtime/int)
    // src_start is the running sum of the lengths before it in traceback order, so inner steps
    // with lengths 1, 2, 1 give entries at 0, 1 and 3.
    for (size_t i = 1; i + 1 < path.size(); ++i) {
      entries.emplace_back(start, path[i].second, path[i].first);
      start = static_cast<short>(start + path[i].second);  // NOLINT(runtime/int)
    }
  }
  if (VLOG_IS_ON(1)) {
    VLOG(1) << "RESULT: " << JoinCut(entries, [](std::string* out, const TranslationEntry& e) {
      absl::StrAppend(out, e.src_start, ",", e.src_length, ": ", e.target);
    });
  }
  return entries;
}

// Converts plain texts into costed candidates and searches without the pass-through flag; an empty
// map still passes every token through in Decode2.
std::vector<TranslationEntry> LexiscopDecoder::Decode(
    const std::vector<std::pair<int, absl::string_view>>& tokens,
    const std::map<std::string, std::set<std::string>>& candidates) {
  DecoderCandidateMap costed;
  for (const auto& [key, texts] : candidates) {
    // Only the presence of a space matters: "a b" and "a b c" both cost 32768, half the cost of a
    // single word.
    const float cost = key.find(' ') == std::string::npos ? 65536.0f : 32768.0f;
    auto& set = costed[key];
    for (const std::string& text : texts) set.insert(DecoderTargetAndCost{text, cost});
  }
  return Decode2(tokens, costed, false);
}

// Looks the mode up again instead of using mode_options_, so it also answers for refused options;
// it returns null only when there is no TEXT entry.
const DecoderModeOptions* LexiscopDecoder::GetModeOptions() const {
  const auto it = options_.mode_options.find(mode_);
  return it == options_.mode_options.end() ? nullptr : &it->second;
}
