// Word decoding costs: decoding the last vertex of a 20-vertex token chain through a dictionary
// of 10,000 words and running the Viterbi search over its states, and the per-call cost of the
// two scoring functions on that path, the n-gram delegate's GetHmmScore and the word score
// interpolator's InterpolateWordScore.
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/word_score_interpolator.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"
#include "testing/fake_generation_model.h"
#include "testing/fake_ngram_model.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using language_model_testing::FakeNGramModel;

// Model keeps drawing words until the set holds this many distinct ones.
constexpr int kWords = 10000;
// Vertices 0 to 19, so 19 gaps are joined by tokens.
constexpr int kChainVertices = 20;
constexpr int kLetters = 10;
constexpr int kLettersPerVertex = 3;

// Words of one to four letters of a small alphabet, spelled one token per letter.
const FakeGenerationModel& Model() {
  // Built once on first use and never freed, so every ChainDecoding shares it. Seed 11 gives the
  // same dictionary on every run.
  static const FakeGenerationModel* const model = [] {
    std::mt19937 random(11);
    std::set<std::string> words;
    while (static_cast<int>(words.size()) < kWords) {
      // Lengths run from 1 to 4. The set drops repeats, so the loop may draw more than kWords
      // words.
      std::string word(1 + random() % 4, 'a');
      for (char& c : word) c = static_cast<char>('a' + random() % kLetters);
      words.insert(word);
    }
    std::vector<FakeGenerationModel::Row> rows;
    uint64_t id = 1;
    for (const std::string& word : words) {
      GenerationModelInterface::EntryData data;
      data.token_score = -1.0f;
      // id % 7 runs 0 to 6, so word scores cycle from -8 to -14; id 1 gives -9.
      data.word_score = -8.0f - static_cast<float>(id % 7);
      // Word ids fall in 3 to 502.
      data.word_id = static_cast<uint32_t>(3 + id % 500);
      std::vector<std::string> tokens;
      for (char c : word) tokens.emplace_back(1, c);
      // Ids start at 1 and follow the set's sorted order of the words.
      rows.emplace_back(tokens, word, id++, data);
    }
    return new FakeGenerationModel(std::move(rows));
  }();
  return *model;
}

// A chain of kChainVertices vertices, each pair joined by kLettersPerVertex one-letter tokens,
// decoded and searched up to its last vertex.
class ChainDecoding {
 public:
  ChainDecoding() : lm_(2, /*histories=*/false) {
    for (int i = 0; i < 500; ++i) lm_.AddWord("w" + std::to_string(i));
    for (int v = 1; v < kChainVertices; ++v) {
      for (int k = 0; k < kLettersPerVertex; ++k) {
        // For v 1, k runs 0 to 2, giving 'h', 'a', 'd' at scores -0.5, -0.75 and -1.0. Each gap
        // has three distinct letters.
        const std::string letter(1, static_cast<char>('a' + (v * 7 + k * 3) % kLetters));
        f_.AddToken(v - 1, v, letter, -0.5f - 0.25f * static_cast<float>(k));
      }
    }
    proto::DecoderSetting setting;
    setting.set_max_state_lattice_in_edges(100);
    setting.set_max_state_top_in_edges(20);
    setting.set_beam_width(20);
    setting.set_lm_interpolation_weight(0.5f);
    setting.add_sub_state_decoder_setting()->set_type(
        proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER);
    // No secondary model and no Viterbi decoder are passed. The only sub decoder is the dictionary
    // one named in the setting.
    decoder_ = std::make_unique<StateDecoder>(f_.token_lattice, &Model(), nullptr, f_.separators,
                                              nullptr, f_.token_selections, &f_.from_start,
                                              &f_.state_to_end, &f_.token_to_end);
    // Must come before decoding; until then the decoder decodes nothing.
    decoder_->ResetDecoderSetting(setting);
    delegate_.ResetDecoderSetting(setting);
    delegate_.SetNGramModelReader(&lm_);
    lib::viterbi::ViterbiDecoderOptions options;
    options.nbest = 10;
    viterbi_.Initialize(options, &delegate_);
    // Decodes and searches every vertex once, so the timed loop only redoes the last one.
    decoder_->DecodeFromPreViterbi(0);
    Search(1);
  }

  // Decodes the last vertex anew and searches it again.
  void DecodeLastVertex() {
    const int last = kChainVertices - 1;
    // Cuts the recorders back to the last vertex, as DecodeFromPreViterbi does to the decoder, so
    // every iteration starts from the same state.
    f_.from_start.ResetFrom(last);
    f_.state_to_end.ResetFrom(last);
    decoder_->DecodeFromPreViterbi(last);
    Search(last);
  }

  NGramViterbiDecoderDelegate& delegate() { return delegate_; }
  const StateDecoder& decoder() const { return *decoder_; }

 private:
  void Search(int from) {
    // Drops search results from `from` on before the states are added again.
    viterbi_.ResetFrom(from);
    for (int v = from; v < kChainVertices; ++v) {
      for (uint32_t i = 0;; ++i) {
        const DecodingState* s = decoder_->state_lattice().in_edge_at(static_cast<int16_t>(v), i);
        // At most 20 states per vertex enter the search, matching max_state_top_in_edges. These
        // are the ones moved to the front of each list.
        if (s == nullptr || i >= 20) break;
        viterbi_.AddState(s->start_vertex, v, s);
      }
      // Closes vertex v before states ending at the next vertex are added.
      viterbi_.FinishAddState(v);
    }
  }

  state_decoder_testing::StateDecodingFixture f_;
  FakeNGramModel lm_;
  std::unique_ptr<StateDecoder> decoder_;
  NGramViterbiDecoderDelegate delegate_;
  lib::viterbi::ViterbiDecoder<DecodingState> viterbi_;
};

void BM_DecodeVertexAndSearch(benchmark::State& state) {
  ChainDecoding chain;
  // Each iteration re-decodes and re-searches only vertex 19.
  for (auto _ : state) chain.DecodeLastVertex();
}
BENCHMARK(BM_DecodeVertexAndSearch);

void BM_GetHmmScore(benchmark::State& state) {
  ChainDecoding chain;
  // A deque keeps element addresses fixed as push_back grows it, so each node's prev stays valid.
  // The default first node starts the chain.
  std::deque<lib::viterbi::Node<DecodingState>> nodes(1);
  const int last = kChainVertices - 1;
  for (int v = 1; v <= last; ++v) {
    const DecodingState* s = chain.decoder().state_lattice().in_edge_at(static_cast<int16_t>(v), 0);
    // Vertices with no state are skipped, and the chain links past them.
    if (s == nullptr) continue;
    lib::viterbi::Node<DecodingState> node;
    node.state = s;
    node.prev = &nodes.back();
    nodes.push_back(node);
  }
  lib::viterbi::NGram<DecodingState> ngram;
  ngram.order = 2;
  // Scores the order-2 n-gram ending at the last node of the chain.
  ngram.node = &nodes.back();
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain.delegate().GetHmmScore(ngram, nullptr, nullptr));
  }
}
BENCHMARK(BM_GetHmmScore);

void BM_InterpolateWordScore(benchmark::State& state) {
  WordScoreInterpolator interpolator;
  interpolator.UpdateQuota(2500);
  GenerationModelInterface::EntryData entry;
  entry.system_score = -7.5f;
  entry.user_score = -6.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interpolator.InterpolateWordScore(&entry));
    // Makes each call read memory anew, so the unchanged entry does not let the call be hoisted
    // out of the loop.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InterpolateWordScore);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
