/*
 * Tests the unknown state decoder through a shared decoding fixture. Each test adds token edges
 * and separators, builds a decoder from a sub-setting, decodes one vertex and inspects the states
 * the fixture's state lattice holds there. The token builder used here wraps a token's text in
 * angle brackets, which is why words come back as "<#>" or "<a>".
 */
#include "i18n/input/engine/hmm/internal/decoder/unknown_state_decoder.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using state_decoder_testing::BracketingTokenBuilder;
using state_decoder_testing::kUnknownBit;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using ::testing::ElementsAre;

// The id carries kUnknownBit, which the decoder requires before it makes a state; the known token
// in the first test lacks it.
TokenEdge Unknown(int start, int end, const std::string& text, int16_t language = 26) {
  return MakeToken(start, end, text, -1.0f, 0x41 | kUnknownBit, language);
}

class UnknownStateDecoderTest : public ::testing::Test {
 protected:
  // Each listed language becomes an accepted token kind; the default empty list lets every
  // language through.
  std::unique_ptr<UnknownStateDecoder> Make(const std::vector<int>& languages = {}) {
    proto::SubStateDecoderSetting setting;
    setting.set_type(proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER);
    for (int language : languages) setting.add_accepted_token_kind(language);
    return std::make_unique<UnknownStateDecoder>(f_.token_lattice, f_.separators,
                                                 f_.token_selections, &builder_, &f_.from_start,
                                                 &f_.state_to_end, &f_.state_paths,
                                                 &f_.state_lattice, setting);
  }

  std::vector<int> StartsAt(int vertex) {
    std::vector<int> starts;
    for (const DecodingState& s : f_.StatesAt(vertex)) starts.push_back(s.start_vertex);
    return starts;
  }

  StateDecodingFixture f_;
  InputLattice input_lattice_{8};
  BracketingTokenBuilder builder_{input_lattice_, f_.token_lattice, f_.token_selections};
};

TEST_F(UnknownStateDecoderTest, EachUnknownTokenBecomesAState) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(Unknown(0, 1, "#"));
  auto decoder = Make();
  decoder->DecodeVertexPreViterbi(1);
  const std::vector<DecodingState> states = f_.StatesAt(1);
  ASSERT_EQ(states.size(), 1u) << "the known token k makes no state";
  const DecodingState& s = states[0];
  EXPECT_EQ(s.id, 1u);
  EXPECT_EQ(s.word_id, 1u);
  EXPECT_EQ(s.flags, 0x030C);
  EXPECT_EQ(s.channel_score, -80.0f);
  EXPECT_EQ(s.word_score, -80.0f);
  EXPECT_EQ(s.ranking_score, -80.0f);
  EXPECT_EQ(s.source, 0);
  // The path length sits above bit 24 of path_info; unknown states store exactly one index.
  EXPECT_EQ(s.path_info >> 24, 1u);
  EXPECT_EQ(decoder->GetCandidateType(&s), proto::CandidateStatus::UNKNOWN_STATE_CANDIDATE);
  EXPECT_EQ(decoder->GetPrimaryDataSource(&s), -1);
  uint16_t fingerprint = 3;
  EXPECT_FALSE(decoder->GetWordFingerprint(&s, &fingerprint));
  // A false return leaves the out value as it was.
  EXPECT_EQ(fingerprint, 3);
  std::string word;
  EXPECT_TRUE(s.GetWord(&word));
  EXPECT_EQ(word, "<#>");
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(1), -80.0f);
  int first = 0;
  decoder->DecodeFromPostViterbi(1, &first);
  EXPECT_EQ(first, 32767);
}

TEST_F(UnknownStateDecoderTest, TokensMayNotStartBeforeTheNearestWordBoundary) {
  f_.AddToken(Unknown(0, 3, "a"));
  f_.AddToken(Unknown(1, 3, "b"));
  f_.AddToken(Unknown(2, 3, "c"));
  // Only the word separator at 1 is a boundary, so the token from 0 is dropped while those from 1
  // and 2 remain.
  f_.separators.set_separator_at(1, SeparatorManager::WORD_SEPARATOR);
  f_.separators.set_separator_at(2, SeparatorManager::TOKEN_SEPARATOR);
  auto decoder = Make();
  decoder->DecodeVertexPreViterbi(3);
  EXPECT_THAT(StartsAt(3), ElementsAre(1, 2));
}

TEST_F(UnknownStateDecoderTest, TokenLanguagesFilterTheTokens) {
  f_.AddToken(Unknown(0, 1, "a", 5));
  f_.AddToken(Unknown(0, 1, "b", 6));
  auto restricted = Make({5});
  restricted->DecodeVertexPreViterbi(1);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  std::string word;
  ASSERT_TRUE(f_.StatesAt(1)[0].GetWord(&word));
  EXPECT_EQ(word, "<a>");

  // Clears the first decoder's states so the second count starts from zero.
  f_.state_lattice.ResetFrom(0);
  auto any = Make();
  any->DecodeVertexPreViterbi(1);
  EXPECT_EQ(f_.StatesAt(1).size(), 2u);
}

TEST_F(UnknownStateDecoderTest, VerticesOutsideTheTokenLatticeAddNothing) {
  f_.AddToken(Unknown(0, 1, "a"));
  auto decoder = Make();
  // The only token ends at 1, so vertex 2 is past the lattice and -1 is negative; both calls
  // return before adding states.
  decoder->DecodeVertexPreViterbi(2);
  decoder->DecodeVertexPreViterbi(-1);
  EXPECT_EQ(f_.state_lattice.vertex_count(), 0);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
