// Fixture builders for the phrase decoder's search tests: segments of plain words, target
// phrases with feature values, and phrase tablets and charts over them.
//
//   varok_mt::PhraseTablet tablet = testing_chart::Tablet({"a", "b"}, {testing_chart::Ff("F", 1)});
//   testing_chart::AddPair(&tablet, {"a"}, testing_chart::Target({"x"}, {0.0, 2.0}), -2.0f);
#ifndef TESTING_PHRASE_CHART_FIXTURES_H_
#define TESTING_PHRASE_CHART_FIXTURES_H_

#include <string>
#include <utility>
#include <vector>

#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/varok/mt/chart.pb.h"
#include "nlp/varok/mt/phrase_tablet.h"
#include "nlp/varok/nlp/config.h"

namespace testing_chart {

inline constexpr char kPair[] = "mttrain_srclang=es,mttrain_trglang=en";

// One token per word; with `groups`, each token carries a RIFT_GROUPS annotation of that value.
inline nlp::Segment Words(const std::vector<std::string>& words,
                          const std::vector<int>& groups = {}) {
  nlp::Segment segment;
  for (size_t i = 0; i < words.size(); ++i) {
    nlp::Token* token = segment.add_token();
    token->set_raw(words[i]);
    token->set_surface(words[i]);
    if (i < groups.size()) {
      nlp::TokenAnnotation* annotation = token->add_annotation();
      annotation->set_type(nlp::TokenAnnotation::RIFT_GROUPS);
      annotation->add_label()->set_int_value(groups[i]);
    }
  }
  return segment;
}

inline varok_mt::FF Ff(const std::string& name, int weight_count) {
  varok_mt::FF ff;
  ff.set_name(name);
  for (int i = 0; i < weight_count; ++i) ff.add_weights(1.0);
  return ff;
}

inline varok_mt::TrgPhrase Target(std::vector<std::string> words, std::vector<double> dense = {},
                                  varok_mt::TrgPhrasePB::FilterReason reason =
                                      varok_mt::TrgPhrasePB::NOT_FILTERED) {
  varok_mt::TrgPhrase phrase;
  phrase.words_ = std::move(words);
  phrase.scores_.dense() = std::move(dense);
  phrase.filter_reason_ = reason;
  return phrase;
}

inline varok_mt::PhraseTablet Tablet(const std::vector<std::string>& words,
                                     const std::vector<varok_mt::FF>& ffs = {},
                                     const std::vector<int>& groups = {},
                                     const std::string& pair = kPair) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return varok_mt::PhraseTablet(varok_nlp::Config(pair), text, Words(words, groups), ffs);
}

inline void AddPair(varok_mt::PhraseTablet* tablet, std::vector<std::string> source,
                    const varok_mt::TrgPhrase& target, float score) {
  (*tablet)[varok_mt::SrcPhrase{std::move(source)}].emplace(target, score);
}

// A chart spec with one configuration for `pair` whose boundary words are `boundary`.
inline varok_mt::ChartSpec SpecWithBoundaries(const std::vector<std::string>& boundary,
                                              const std::string& pair = kPair) {
  varok_mt::ChartSpec spec;
  varok_mt::ChartSpec::Config* config = spec.add_config();
  config->set_config(pair);
  for (const std::string& word : boundary) config->add_boundary_word(word);
  return spec;
}

}  // namespace testing_chart

#endif  // TESTING_PHRASE_CHART_FIXTURES_H_
