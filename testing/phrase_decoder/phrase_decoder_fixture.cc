/*
 * Builds phrase-decoder fixtures. Words get language-model ids from a lazily built fingerprint
 * map. N-gram values are quantised to 8-bit codes, written into an image and loaded into an
 * OfflineLMApproxMap that reads the image's bytes in place. The phrase pairs are fixed, and
 * FixtureCandidates keeps those whose source appears in a sentence. Options are serialised as
 * "<length>:<bytes>" and parsed back into DecoderOptions. Image, Quantized and the loading
 * constructor share the constants below, so expectations computed with Quantized match what the
 * store returns.
 */
#include "testing/phrase_decoder/phrase_decoder_fixture.h"

#include <cmath>
#include <cstdlib>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/common/internal/wordid_simple_fingerprint_map.h"
#include "nlp/prodlm/internal/fingerprint_vocab_info.pb.h"

namespace testing_phrase_decoder {
namespace {

constexpr int kBits = 8;
constexpr float kMaxValue = 10.0f;
// Must be the same in Image and in the loading constructor, since both the spec and the map are
// built with it.
constexpr int kPaddingFactor = 8;

uint64_t Code(float value) {
  // The step is 10/255, about 0.0392. Code(4.0) = lround(102.0) = 102, and Code(0.4) =
  // lround(10.2) = 10, which Quantized turns back into about 0.392.
  const float step = kMaxValue / static_cast<float>((1 << kBits) - 1);
  return static_cast<uint64_t>(std::lround(value / step));
}

}  // namespace

uint32_t WordId(const std::string& word) {
  if (word == "<s>") return 0;
  if (word == "</s>") return 1;
  // Built once on first use and never destroyed. The two sentence markers above bypass it.
  static nlp::WordIdSimpleFingerprintMap* const map = [] {
    nlp::FingerprintVocabInfoProtocol info;
    info.set_fingerprint_function("Thumbprint");
    return new nlp::WordIdSimpleFingerprintMap(info.SerializeAsString());
  }();
  return map->WordToId(word);
}

float LanguageModel::Quantized(float value) {
  return static_cast<float>(Code(value)) * (kMaxValue / static_cast<float>((1 << kBits) - 1));
}

std::string LanguageModel::Image(int max_order, const WordNgrams& ngrams,
                                 const std::string& fingerprint_function) {
  testing_approx_map::NGramModelSpec spec;
  spec.fingerprint_function = fingerprint_function;
  spec.max_order = max_order;
  spec.padding_factor = kPaddingFactor;
  spec.exact_tables = true;
  spec.nbits.assign(max_order, kBits);
  spec.maxvalue.assign(max_order, kMaxValue);
  for (const auto& [words, value] : ngrams) {
    std::vector<uint32_t> ids;
    for (const std::string& word : words) ids.push_back(WordId(word));
    // The store receives the integer code, not the float.
    spec.ngrams.emplace_back(ids, Code(value));
  }
  return testing_approx_map::NGramModelImage(spec);
}

LanguageModel::LanguageModel(int max_order, const WordNgrams& ngrams,
                             const std::string& fingerprint_function)
    : image_(std::make_unique<testing_approx_map::AlignedImage>(
          Image(max_order, ngrams, fingerprint_function))) {
  bool ok = false;
  uint64_t bytes_read = 0;
  // The map is built over image_'s bytes, so image_ must outlive it. Declaring image_ before lm_
  // makes it constructed first and destroyed last.
  lm_ = std::make_unique<OfflineLMApproxMap>(const_cast<char*>(image_->data()), image_->size(),
                                             kPaddingFactor, &ok, &bytes_read);
  // A load failure aborts the test process rather than producing a model with no store.
  CHECK(ok) << "fixture language model did not load";
}

const std::vector<PhrasePair>& FixturePairs() {
  // Allocated once and never freed. "casa", "grande" and the two "a" sources give several targets
  // for one word, and three sources span two words.
  static const std::vector<PhrasePair>* const pairs = new std::vector<PhrasePair>{
      {"la", "the", 0.5f},          {"el", "the", 0.5f},        {"casa", "house", 1.0f},
      {"casa", "home", 2.0f},       {"blanca", "white", 1.0f},  {"es", "is", 0.5f},
      {"grande", "big", 1.0f},      {"grande", "large", 1.5f},  {"perro", "dog", 1.0f},
      {"gato", "cat", 1.0f},        {"negro", "black", 1.0f},   {"pequeño", "small", 1.0f},
      {"un", "a", 0.5f},            {"una", "a", 0.5f},         {"y", "and", 0.5f},
      {"muy", "very", 0.5f},        {"rojo", "red", 1.0f},      {"coche", "car", 1.0f},
      {"la casa", "the house", 1.8f}, {"es muy", "is very", 1.2f},
      {"buenos días", "good morning", 0.5f},
  };
  return *pairs;
}

namespace {

WordNgrams FixtureNgrams() {
  WordNgrams ngrams;
  // Every English word alone costs 4; the bigrams of natural adjective-noun order cost 0.4.
  for (const char* word : {"the", "house", "home", "white", "is", "big", "large", "dog", "cat",
                           "black", "small", "a", "and", "very", "red", "car", "good",
                           "morning", "</s>"}) {
    ngrams.push_back({{word}, 4.0f});
  }
  // Bigrams from "<s>" and into "</s>" let sentence start and end score cheaply for the intended
  // translations.
  for (const auto& bigram : std::vector<std::vector<std::string>>{
           {"<s>", "the"}, {"<s>", "a"}, {"the", "white"}, {"white", "house"}, {"house", "is"},
           {"is", "big"}, {"big", "</s>"}, {"the", "black"}, {"black", "dog"}, {"dog", "is"},
           {"a", "red"}, {"red", "car"}, {"is", "very"}, {"very", "big"}, {"the", "house"},
           {"the", "dog"}, {"<s>", "good"}, {"good", "morning"}, {"morning", "</s>"}}) {
    ngrams.push_back({bigram, 0.4f});
  }
  return ngrams;
}

}  // namespace

std::unique_ptr<LanguageModel> FixtureLanguageModel() {
  return std::make_unique<LanguageModel>(2, FixtureNgrams());
}

std::string FixtureLanguageModelImage() { return LanguageModel::Image(2, FixtureNgrams()); }

lexiscop::DecoderOptions FixtureOptionsMessage() {
  lexiscop::DecoderOptions message;
  message.set_src_lang(14);  // Spanish
  message.set_trg_lang(0);   // English
  lexiscop::DecoderModeOptions* text = message.add_mode_options();
  text->set_mode(lexiscop::TEXT);
  text->set_pt_weight(-1.0f);
  text->add_lm_weight(-1.0f);
  text->add_lm_weight(-0.5f);
  text->add_lm_weight(-2.0f);
  text->set_monotone_weight(-0.5f);
  text->set_ngram_order(2);
  text->set_jump_width(2);
  text->set_beamsize_cardinality(20);
  text->set_beamsize_coverage(10);
  text->set_preproc_todo("");
  return message;
}

std::string FixtureOptionsText() {
  const std::string bytes = FixtureOptionsMessage().SerializeAsString();
  // The length is decimal text, e.g. a 37-byte message becomes "37:" followed by those 37 bytes.
  return absl::StrCat(bytes.size(), ":", bytes);
}

DecoderOptions FixtureOptions(const OfflineLMApproxMap* lm) {
  bool ok = false;
  DecoderOptions options(FixtureOptionsText(), &ok);
  CHECK(ok);
  // Set after parsing, since the stored text carries no language model.
  options.lm_map = lm;
  return options;
}

DecoderCandidateMap FixtureCandidates(const std::vector<std::string>& words) {
  // Padding with spaces makes matches whole-word. For "la casa blanca", " la casa " and " casa "
  // match, but the "la" inside "blanca" does not.
  const std::string sentence = absl::StrCat(" ", absl::StrJoin(words, " "), " ");
  DecoderCandidateMap candidates;
  for (const PhrasePair& pair : FixturePairs()) {
    if (sentence.find(absl::StrCat(" ", pair.source, " ")) == std::string::npos) continue;
    // Pairs with the same source land in one set, so "casa" contributes both "house" and "home".
    candidates[pair.source].insert(DecoderTargetAndCost{pair.target, pair.cost});
  }
  return candidates;
}

std::vector<std::pair<int, absl::string_view>> Tokens(const std::vector<std::string>& words) {
  std::vector<std::pair<int, absl::string_view>> tokens;
  for (size_t i = 0; i < words.size(); ++i) tokens.emplace_back(static_cast<int>(i), words[i]);
  return tokens;
}

std::string JoinTargets(const std::vector<TranslationEntry>& entries) {
  return absl::StrJoin(entries, " ", [](std::string* out, const TranslationEntry& entry) {
    out->append(entry.target);
  });
}

}  // namespace testing_phrase_decoder
