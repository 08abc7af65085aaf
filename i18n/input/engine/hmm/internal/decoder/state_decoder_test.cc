/*
 * Tests StateDecoder against a fake generation model with seven rows. Five one-token words "k1" to
 * "k5" share token "k", with word scores -5, -1, -4, -2 and -3. "ka" spells "k","a" and "a" spells
 * "a". Each test lays tokens into the fixture's token lattice, builds a decoder with Make, picks
 * its sub decoders with Setting, decodes, and reads the states back in lattice order. The checks
 * cover how sub decoders are made from setting types, how state order and limits behave per
 * vertex, re-decoding and resetting, the path iterator, Compact, and passing a model down.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/auto_completion_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/confident_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/dictionary_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/unknown_state_decoder.h"
#include "testing/fake_generation_model.h"
#include "testing/scoped_log_collector.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using state_decoder_testing::kUnknownBit;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using EntryData = GenerationModelInterface::EntryData;
using Row = FakeGenerationModel::Row;
using SubSetting = proto::SubStateDecoderSetting;

// Only the word score differs between rows, so the order of the decoded states follows it
// directly.
EntryData WordScore(float score) {
  EntryData data;
  data.token_score = 0.0f;
  data.word_score = score;
  return data;
}

// Types are cast without a check, so tests can pass numbers that name no decoder. The in-edge
// limit of 10 is above the five "k" words, so no state is dropped unless a test lowers it.
proto::DecoderSetting Setting(const std::vector<int>& types, int top_states = 0) {
  proto::DecoderSetting setting;
  setting.set_max_state_lattice_in_edges(10);
  setting.set_max_state_top_in_edges(top_states);
  for (int type : types) {
    setting.add_sub_state_decoder_setting()->set_type(static_cast<SubSetting::SubStateDecoderType>(type));
  }
  return setting;
}

class StateDecoderTest : public ::testing::Test {
 protected:
  std::unique_ptr<StateDecoder> Make() {
    return std::make_unique<StateDecoder>(f_.token_lattice, &model_, nullptr, f_.separators,
                                          nullptr, f_.token_selections, &f_.from_start,
                                          &f_.state_to_end, &f_.token_to_end);
  }

  // Reads a vertex's states in lattice order until in_edge_at returns null, so the result shows
  // where MarkTopStates moved them.
  std::vector<float> WordScoresAt(const StateDecoder& decoder, int vertex) {
    std::vector<float> scores;
    for (uint32_t i = 0;; ++i) {
      const DecodingState* s = decoder.state_lattice().in_edge_at(static_cast<int16_t>(vertex), i);
      if (s == nullptr) break;
      scores.push_back(s->word_score);
    }
    return scores;
  }

  StateDecodingFixture f_;
  // Every dictionary sub decoder finds these five rows over token "k", giving five states at
  // vertex 1 per decoder.
  FakeGenerationModel model_{{Row({"k"}, "k1", 1, WordScore(-5.0f)),
                              Row({"k"}, "k2", 2, WordScore(-1.0f)),
                              Row({"k"}, "k3", 3, WordScore(-4.0f)),
                              Row({"k"}, "k4", 4, WordScore(-2.0f)),
                              Row({"k"}, "k5", 5, WordScore(-3.0f)),
                              Row({"k", "a"}, "ka", 6, WordScore(-1.0f)),
                              Row({"a"}, "a", 7, WordScore(-1.0f))}};
};

TEST_F(StateDecoderTest, WithoutSubDecodersNothingIsDecoded) {
  f_.AddToken(0, 1, "k");
  auto decoder = Make();
  decoder->ResetDecoderSetting(Setting({}));
  decoder->DecodeFromPreViterbi(0);
  // With no sub decoders, not even vertex slots are added to the state lattice.
  EXPECT_EQ(decoder->state_lattice().vertex_count(), 0);
  int first = 0;
  decoder->DecodeFromPostViterbi(0, &first);
  // first starts at 0 and comes back as 32767, so the value is set to "none", not just lowered.
  EXPECT_EQ(first, 32767);
}

TEST_F(StateDecoderTest, TypesWithoutADecoderAreLoggedAndSkipped) {
  f_.AddToken(0, 1, "k");
  auto decoder = Make();
  testing_util::ScopedLogCollector log;
  // 3, 0 and 5 name no decoder. They are logged in setting order, and the other three decoders
  // keep their order.
  decoder->ResetDecoderSetting(Setting({3, SubSetting::DICTIONARY_STATE_DECODER, 0, 5,
                                        SubSetting::T13N_DICTIONARY_STATE_DECODER,
                                        SubSetting::UNKNOWN_STATE_DECODER}));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unknown decoder type : 3", "Unknown decoder type : 0",
                          "Unknown decoder type : 5"));
  ASSERT_EQ(decoder->decoders().size(), 3u);
  EXPECT_NE(dynamic_cast<DictionaryStateDecoder*>(decoder->decoders()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<T13nDictionaryStateDecoder*>(decoder->decoders()[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<UnknownStateDecoder*>(decoder->decoders()[2].get()), nullptr);
  decoder->DecodeFromPreViterbi(0);
  // Ten states means the unknown decoder adds none over a known token, and the limit of 10 is met
  // exactly.
  EXPECT_EQ(WordScoresAt(*decoder, 1).size(), 10u) << "five entries from each dictionary decoder";
}

TEST_F(StateDecoderTest, CompletionBreadthFirstAndConfidentDecodersAreCreated) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, -1.0f);
  GenerationModelInterface::EntryData entry;
  entry.entry_id = 6;
  entry.status_id = 1;
  model_.AddBFSEntry(1, {entry, "ka", false});
  auto decoder = Make();
  testing_util::ScopedLogCollector log;
  decoder->ResetDecoderSetting(Setting({SubSetting::AUTO_COMPLETION_STATE_DECODER,
                                        SubSetting::BFS_DICTIONARY_STATE_DECODER,
                                        SubSetting::CONFIDENT_STATE_DECODER}));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ::testing::IsEmpty());
  ASSERT_EQ(decoder->decoders().size(), 3u);
  EXPECT_NE(dynamic_cast<AutoCompletionStateDecoder*>(decoder->decoders()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<BFSDictionaryStateDecoder*>(decoder->decoders()[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<ConfidentStateDecoder*>(decoder->decoders()[2].get()), nullptr);
  // The BFS decoder also registers itself with the model as its pruner factory.
  EXPECT_EQ(model_.bfs_log().token_iterators_made, 2) << "one each for the BFS and confident";
  EXPECT_EQ(model_.bfs_log().pruner_factory,
            dynamic_cast<BFSPrunerFactoryInterface*>(decoder->decoders()[1].get()));

  decoder->DecodeFromPreViterbi(0);
  std::vector<proto::CandidateStatus_Type> types;
  for (uint32_t i = 0;; ++i) {
    const DecodingState* s = decoder->state_lattice().in_edge_at(1, i);
    if (s == nullptr) break;
    // A state's decoder pointer answers its type, so the types show which sub decoders added
    // states at vertex 1; the completion decoder adds none before the Viterbi search.
    types.push_back(s->decoder->GetCandidateType(s));
  }
  EXPECT_THAT(types, UnorderedElementsAre(proto::CandidateStatus::STATE,
                                          proto::CandidateStatus::CONFIDENT_TOKEN_PATH));
  int first = 0;
  decoder->DecodeFromPostViterbi(0, &first);
  EXPECT_EQ(first, 32767) << "no secondary model: no completions";
}

TEST_F(StateDecoderTest, TopStatesMoveToTheFront) {
  f_.AddToken(0, 1, "k");
  auto decoder = Make();
  decoder->ResetDecoderSetting(Setting({SubSetting::DICTIONARY_STATE_DECODER}, 0));
  decoder->DecodeFromPreViterbi(0);
  // With 0 top states, the order is the model's row order.
  EXPECT_THAT(WordScoresAt(*decoder, 1), ElementsAre(-5.0f, -1.0f, -4.0f, -2.0f, -3.0f))
      << "0 keeps the order";

  // Resetting the same decoder empties its state lattice, so decoding from 0 again does not add to
  // the old states.
  decoder->ResetDecoderSetting(Setting({SubSetting::DICTIONARY_STATE_DECODER}, 3));
  decoder->DecodeFromPreViterbi(0);
  std::vector<float> scores = WordScoresAt(*decoder, 1);
  ASSERT_EQ(scores.size(), 5u);
  // The best three (-1, -2, -3) move to the front. Their order among themselves, and the order of
  // the rest, are not checked.
  EXPECT_THAT(std::vector<float>(scores.begin(), scores.begin() + 3),
              UnorderedElementsAre(-1.0f, -2.0f, -3.0f));
}

TEST_F(StateDecoderTest, StateLimitKeepsTheBestStates) {
  f_.AddToken(0, 1, "k");
  auto decoder = Make();
  proto::DecoderSetting setting = Setting({SubSetting::DICTIONARY_STATE_DECODER});
  // A limit of 2 keeps the best two of the five "k" words: k2 at -1 and k4 at -2.
  setting.set_max_state_lattice_in_edges(2);
  decoder->ResetDecoderSetting(setting);
  decoder->DecodeFromPreViterbi(0);
  EXPECT_THAT(WordScoresAt(*decoder, 1), UnorderedElementsAre(-1.0f, -2.0f));
}

TEST_F(StateDecoderTest, DecodingAgainDropsTheLaterStatesAndPaths) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "a");
  auto decoder = Make();
  decoder->ResetDecoderSetting(Setting({SubSetting::DICTIONARY_STATE_DECODER}));
  decoder->DecodeFromPreViterbi(0);
  ASSERT_EQ(decoder->state_lattice().vertex_count(), 3);
  const size_t paths_at_2 = decoder->state_paths().BucketSize(2);
  EXPECT_GT(paths_at_2, 0u);

  // Decoding vertex 2 again first drops its states and paths, so its bucket returns to the same
  // size instead of doubling.
  decoder->DecodeFromPreViterbi(2);
  EXPECT_EQ(decoder->state_paths().BucketSize(2), paths_at_2) << "vertex 2 decoded anew";
  // Vertex 2 holds "ka" over "k","a" and "a" over "a".
  EXPECT_EQ(WordScoresAt(*decoder, 2).size(), 2u);

  // 5 lies past the token lattice's last vertex, 2, so nothing is decoded and the lattice does not
  // grow.
  decoder->DecodeFromPreViterbi(5);
  EXPECT_EQ(decoder->state_lattice().vertex_count(), 3) << "nothing past the token lattice";
  // Cuts both the state lattice and the path store back to vertices 0 and 1.
  decoder->ResetFrom(2);
  EXPECT_EQ(decoder->state_lattice().vertex_count(), 2);
  EXPECT_EQ(decoder->state_paths().bucket_count(), 2);
}

TEST_F(StateDecoderTest, IteratorWalksTheStateTokensFromTheWordEnd) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "a");
  auto decoder = Make();
  decoder->ResetDecoderSetting(Setting({SubSetting::DICTIONARY_STATE_DECODER}));
  decoder->DecodeFromPreViterbi(0);
  const DecodingState* ka = nullptr;
  // Finds "ka" by its row id, 6, among the states ending at vertex 2.
  for (uint32_t i = 0; const DecodingState* s = decoder->state_lattice().in_edge_at(2, i); ++i) {
    if (s->id == 6) ka = s;
  }
  ASSERT_NE(ka, nullptr);
  std::vector<std::string> tokens;
  for (auto it = decoder->GetIterator(*ka); !it.Done(); it.Next()) {
    tokens.push_back(it.edge().value.encoded_string);
  }
  // Tokens come from the word's end backwards, "a" before "k".
  EXPECT_THAT(tokens, ElementsAre("a", "k"));
  DecodingState stray = *ka;
  stray.path_info = (5u << 24) | 1000;
  EXPECT_TRUE(decoder->GetIterator(stray).Done()) << "a path the store does not hold is empty";
}

TEST_F(StateDecoderTest, CompactNeedsTheLastVertex) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "a");
  auto decoder = Make();
  decoder->ResetDecoderSetting(Setting({SubSetting::DICTIONARY_STATE_DECODER}));
  decoder->DecodeFromPreViterbi(0);
  // The range ends at 1, not at the last vertex 2, so Compact refuses and the five states at
  // vertex 1 stay.
  EXPECT_FALSE(decoder->Compact({0, 1}));
  EXPECT_EQ(WordScoresAt(*decoder, 1).size(), 5u);
  // Ending at vertex 2, the last one, the range is compacted.
  EXPECT_TRUE(decoder->Compact({0, 2}));
}

TEST_F(StateDecoderTest, ModelAndDictionaryReachTheSubDecoders) {
  f_.AddToken(0, 1, "k");
  auto decoder = Make();
  decoder->ResetDecoderSetting(Setting({SubSetting::DICTIONARY_STATE_DECODER}));
  FakeGenerationModel other({Row({"k"}, "other", 1)});
  // A model set after ResetDecoderSetting reaches the existing dictionary decoder, which makes one
  // token iterator over it at once.
  decoder->SetGenerationModel(&other);
  EXPECT_EQ(other.token_iterators_made(), 1);
  decoder->DecodeFromPreViterbi(0);
  const DecodingState* state = decoder->state_lattice().in_edge_at(1, 0);
  ASSERT_NE(state, nullptr);
  std::string word;
  ASSERT_TRUE(state->GetWord(&word));
  // The word comes from the new model's only row, not from model_'s "k" words.
  EXPECT_EQ(word, "other");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
