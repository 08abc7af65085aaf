/*
 * Exercises the decoder through serialized settings, applied the way the setting client applies
 * them. Layouts are built from TouchKeySpec lists at 254 pixels per inch with 20 x 20 default
 * keys. ExpectedGaussian recomputes the expected scores separately, so the checks cover candidate
 * choice and order, Gaussian scores, hit-box mode, margin pruning, refused settings, and settings
 * read at construction and on refresh.
 */
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using keyboard::decoder::Key;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::TouchPoint;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// 254 pixels per inch: one pixel is 0.1 mm. Default keys are 20 x 20 pixels, so keys are near a
// key when their centre lies within 24 pixels of its rectangle, and a touch reaches a neighbour
// within 20 pixels of its rectangle.
// A key size a spec leaves to the layout's default.
constexpr float kNoSize = -1.0f;

// One key of a test layout: kNoSize leaves a size unset so the decoder fills in the default, and
// excluded sets excluded_from_decoding.
struct TouchKeySpec {
  int code;
  float x, y;
  float width = kNoSize;
  float height = kNoSize;
  bool excluded = false;
};

// Resolutions are parameters so that cases can pass zero, negative, infinite or NaN values.
std::string TouchLayoutBytes(const std::vector<TouchKeySpec>& specs, float dpi_x = 254.0f,
                             float dpi_y = 254.0f) {
  proto::KeyboardLayoutSetting setting;
  KeyboardLayout* layout = setting.mutable_keyboard_layout();
  layout->set_default_key_width(20.0f);
  layout->set_default_key_height(20.0f);
  layout->set_x_dpi(dpi_x);
  layout->set_y_dpi(dpi_y);
  for (const TouchKeySpec& spec : specs) {
    Key* key = layout->add_keys();
    key->set_code_point(spec.code);
    key->set_x(spec.x);
    key->set_y(spec.y);
    if (spec.width != kNoSize) key->set_width(spec.width);
    if (spec.height != kNoSize) key->set_height(spec.height);
    if (spec.excluded) key->set_excluded_from_decoding(true);
  }
  return setting.SerializeAsString();
}

std::string TouchSettingBytes(double margin, bool hit_box_only) {
  proto::TouchSpatialDecoderSetting setting;
  setting.set_score_beam(margin);
  setting.set_key_hit_box_only(hit_box_only);
  return setting.SerializeAsString();
}

// A row q w e, 'a' below q and w, and the control keys 10 and 127 right of e.
const std::vector<TouchKeySpec>& TouchRowLayout() {
  // Key indices follow this order: q 0, w 1, e 2, a 3, 10 at 4 and 127 at 5; candidates from a
  // nearby list come out in this order.
  static const auto* const keys = new std::vector<TouchKeySpec>{
      {'q', 10, 10}, {'w', 30, 10}, {'e', 50, 10}, {'a', 20, 30}, {10, 70, 10}, {127, 90, 10}};
  return *keys;
}

// The log-density of a touch at (x, y) pixels under the model of a width x height key centred
// at (cx, cy), at 0.1 mm per pixel.
float ExpectedGaussian(double x, double y, double cx, double cy, double width = 20.0,
                       double height = 20.0) {
  // Mirrors BuildEstimators at 0.1 mm per pixel, with ln norm written as -ln(2 pi sqrt(var_x
  // var_y)).
  const double sx = 1.5 * width * 0.1;
  const double sy = 1.5 * height * 0.1;
  const double var_x = 1.68 + 0.0075 * sx * sx;
  const double var_y = 1.33 + 0.0108 * sy * sy;
  const double dx = (x - cx) * 0.1;
  const double dy = (y - cy) * 0.1;
  return static_cast<float>(-std::log(6.283185307179586 * std::sqrt(var_x * var_y)) -
                            0.5 * (dx * dx / var_x + dy * dy / var_y));
}

TouchPoint Touch(float x, float y, int code) {
  TouchPoint point;
  point.set_x(x);
  point.set_y(y);
  point.set_code_point(code);
  return point;
}

// Scores match within 1e-4, and the secondary score must equal the primary one.
MATCHER_P2(IsScoredInput, text, score, "") {
  return arg.text == text && std::fabs(arg.score - score) < 1e-4f &&
         arg.score == arg.secondary_score;
}

class TouchSpatialDecoderTest : public ::testing::Test {
 protected:
  // Applies settings as the setting client does: each change, then one rebuild.
  void Apply(const std::string& layout, const std::string& spatial = "") {
    // An empty string skips that change, so Apply("", spatial) changes only the spatial setting
    // and rebuilds from the stored layout.
    if (!layout.empty()) decoder_.OnSettingChanged(proto::KEYBOARD_LAYOUT_SETTING, layout);
    if (!spatial.empty()) decoder_.OnSettingChanged(proto::TOUCH_SPATIAL_DECODER_SETTING, spatial);
    decoder_.AfterSettingsChanged();
  }

  SettingManager manager_;
  // The decoder is declared after the manager it borrows, so it is built after it and destroyed
  // before it.
  TouchSpatialDecoder decoder_{"engine", "user", &manager_};
};

TEST_F(TouchSpatialDecoderTest, TouchScoresTheTouchedKeyAndNeighboursWithinReach) {
  Apply(TouchLayoutBytes(TouchRowLayout()));
  // 'a' lies 9 and 19 pixels away (442 > 400): near w, but out of this touch's reach.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(39, 1, 'w')),
              ElementsAre(IsScoredInput("q", ExpectedGaussian(39, 1, 10, 10)),
                          IsScoredInput("w", ExpectedGaussian(39, 1, 30, 10)),
                          IsScoredInput("e", ExpectedGaussian(39, 1, 50, 10))));
  // At (30, 19) the touch lies 1 pixel above a's rectangle (squared distance 1 < 400), so 'a'
  // joins, last as in the layout.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(30, 19, 'w')),
              ElementsAre(IsScoredInput("q", ExpectedGaussian(30, 19, 10, 10)),
                          IsScoredInput("w", ExpectedGaussian(30, 19, 30, 10)),
                          IsScoredInput("e", ExpectedGaussian(30, 19, 50, 10)),
                          IsScoredInput("a", ExpectedGaussian(30, 19, 20, 30))));
}

TEST_F(TouchSpatialDecoderTest, ControlKeysAreNeverReturned) {
  // Key 10's list holds itself, e and 127, whose centres lie 10 pixels from its rectangle (100 <
  // 576), while w's lies 30 away; the control keys are skipped. Key 127's list holds only 10 and
  // itself, so the fallback runs.
  Apply(TouchLayoutBytes(TouchRowLayout()));
  // Touching key 10: its neighbours e and 127, of which only e is decodable.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(70, 10, 10)),
              ElementsAre(IsScoredInput("e", ExpectedGaussian(70, 10, 50, 10))));
  // Touching key 127 leaves no candidate: the two nearest decodable centres, e and w.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(90, 10, 127)),
              UnorderedElementsAre(IsScoredInput("e", ExpectedGaussian(90, 10, 50, 10)),
                                   IsScoredInput("w", ExpectedGaussian(90, 10, 30, 10))));
}

TEST_F(TouchSpatialDecoderTest, UnmatchedKeyCodeGivesTheTwoNearestCentres) {
  Apply(TouchLayoutBytes(TouchRowLayout()));
  // No key carries 'z', so the fallback takes the two nearest centres: a at squared distance 4 +
  // 16 = 20 and w at 64 + 256 = 320, ahead of q at 400.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(22, 26, 'z')),
              UnorderedElementsAre(IsScoredInput("a", ExpectedGaussian(22, 26, 20, 30)),
                                   IsScoredInput("w", ExpectedGaussian(22, 26, 30, 10))));
  // An invalid code matches no key either and takes the same fallback.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(22, 26, TouchPoint::INVALID_CODEPOINT)),
              ::testing::SizeIs(2));
}

// PruneByScoreMargin is static, so it is checked on bare candidates with no layout.
TEST(TouchSpatialDecoderMarginTest, CandidatesBeyondTheMarginAreDropped) {
  using Candidate = TouchSpatialDecoder::Candidate;
  struct Case {
    double margin;
    std::vector<double> scores, want;
  };
  // In the third case, -3.5 is replaced by the last candidate, -1.25, which then passes (-0.75 >=
  // -1); the trailing -2.5 then fails (-2 < -1) and is dropped.
  for (const Case& c : std::vector<Case>{
           {2.0, {-1.0, -2.5, -3.5}, {-1.0, -2.5}},
           {2.0, {-3.5, -1.0, -2.5}, {-2.5, -1.0}},  // the last one moves into the gap
           {0.5, {-3.5, -1.0, -2.5, -1.25}, {-1.25, -1.0}},
           {0.0, {-1.0, -9.0}, {-1.0, -9.0}},  // 0 keeps every candidate
       }) {
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < c.scores.size(); ++i) {
      candidates.push_back({static_cast<int>(i), c.scores[i]});
    }
    TouchSpatialDecoder::PruneByScoreMargin(c.margin, &candidates);
    std::vector<double> kept;
    for (const Candidate& candidate : candidates) kept.push_back(candidate.score);
    EXPECT_EQ(kept, c.want) << "margin " << c.margin;
  }
}

TEST_F(TouchSpatialDecoderTest, MarginPrunesTouchCandidates) {
  Apply(TouchLayoutBytes(TouchRowLayout()), TouchSettingBytes(0.5, false));
  // Touching q's far left edge reaches w and 'a', but they score about 2.2 below q.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(1, 10, 'q')),
              ElementsAre(IsScoredInput("q", ExpectedGaussian(1, 10, 10, 10))));
  // Raising the margin to 3 keeps all three candidates; the empty layout string leaves the layout
  // unchanged.
  Apply("", TouchSettingBytes(3.0, false));
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(1, 10, 'q')), ::testing::SizeIs(3));
}

TEST_F(TouchSpatialDecoderTest, WithoutTheGaussianModelKeysInsideTheTouchedKeyScoreZero) {
  std::vector<TouchKeySpec> keys = TouchRowLayout();
  // x's centre lies inside w's rectangle, so w's hit-box list is w then x; no other centre lies
  // inside w.
  keys.push_back({'x', 32, 8, 4, 4});  // centred inside w
  Apply(TouchLayoutBytes(keys), TouchSettingBytes(0.0, true));
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(30, 10, 'w')),
              ElementsAre(IsScoredInput("w", 0.0f), IsScoredInput("x", 0.0f)));
  // Without the Gaussian model there is no nearest-centre fallback, so an unmatched code gives
  // nothing.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(30, 10, 'z')), IsEmpty());
  // Key 127's hit-box list holds only itself, a control key.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(90, 10, 127)), IsEmpty());
}

TEST_F(TouchSpatialDecoderTest, ExcludedKeysAreRemovedAndMissingSizesFilled) {
  // The excluded q comes first, so after removal the kept q is key 0 and w is key 1. w's centre
  // lies 13 pixels from the kept q's 30-pixel-wide rectangle (near), and the touch lies 18 pixels
  // from w's rectangle (324 < 400, in reach).
  Apply(TouchLayoutBytes({{'q', 10, 10, 20, 20, /*excluded=*/true},
                          {'q', 200, 200, 30, kNoSize},
                          {'w', 228, 200}}));
  const KeyboardLayout& layout = decoder_.keyboard_layout();
  ASSERT_EQ(layout.keys_size(), 2);
  EXPECT_EQ(layout.keys(0).x(), 200.0f);
  EXPECT_EQ(layout.keys(0).width(), 30.0f);
  EXPECT_EQ(layout.keys(0).height(), 20.0f);
  // The decoder sets the default width explicitly, so has_width() is true after the fill.
  EXPECT_TRUE(layout.keys(1).has_width());
  EXPECT_EQ(layout.keys(1).width(), 20.0f);
  EXPECT_EQ(layout.keys(1).height(), 20.0f);
  // The excluded q takes no part: the touch goes to the kept one, with its own width.
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(200, 200, 'q')),
              ElementsAre(IsScoredInput("q", ExpectedGaussian(200, 200, 200, 200, 30, 20)),
                          IsScoredInput("w", ExpectedGaussian(200, 200, 228, 200))));
}

TEST_F(TouchSpatialDecoderTest, UnusableLayoutsAreRefusedAndThePreviousOneKept) {
  Apply(TouchLayoutBytes(TouchRowLayout()));
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each refused case must log exactly one error and leave the six-key layout and its tables
  // answering as before.
  for (const Case& c : std::vector<Case>{
           {"unparsable", std::string("\xff\xff\xff", 3)},
           {"zero x resolution", TouchLayoutBytes({{'z', 1, 1}}, 0.0f, 254.0f)},
           {"negative y resolution", TouchLayoutBytes({{'z', 1, 1}}, 254.0f, -3.0f)},
           {"infinite resolution", TouchLayoutBytes({{'z', 1, 1}}, inf, 254.0f)},
           {"NaN resolution", TouchLayoutBytes({{'z', 1, 1}}, 254.0f, nan)},
           {"infinite key width", TouchLayoutBytes({{'z', 1, 1, inf, 20}})},
           {"NaN key height", TouchLayoutBytes({{'z', 1, 1, 20, nan}})},
           {"no layout", std::string("\x0a\x00", 2)},
       }) {
    testing_util::ScopedLogCollector log;
    Apply(c.bytes);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("Parse keyboard layout setting failed."))
        << c.what;
    EXPECT_EQ(decoder_.keyboard_layout().keys_size(), 6) << c.what;
    EXPECT_THAT(decoder_.GetNearestInputs(Touch(70, 10, 10)),
                ElementsAre(IsScoredInput("e", ExpectedGaussian(70, 10, 50, 10))))
        << c.what;
  }
}

TEST_F(TouchSpatialDecoderTest, UnparsableSpatialSettingKeepsThePreviousValues) {
  // Hit-box mode is applied first, so a kept value shows up as an empty answer for an unmatched
  // code.
  Apply(TouchLayoutBytes(TouchRowLayout()), TouchSettingBytes(0.0, true));
  testing_util::ScopedLogCollector log;
  Apply("", std::string("\xff\xff", 2));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Parse touch spatial decoder setting failed."));
  EXPECT_THAT(decoder_.GetNearestInputs(Touch(30, 10, 'z')), IsEmpty())
      << "the Gaussian model stays off";
}

TEST(TouchSpatialDecoderSettingsTest, SettingsArriveOnConstructionAndRefresh) {
  SettingManager manager;
  ASSERT_TRUE(manager.EnrollSetting("engine", "user", proto::KEYBOARD_LAYOUT_SETTING,
                                    TouchLayoutBytes(TouchRowLayout())));
  // The layout enrolled before construction is already in force for the first touch.
  TouchSpatialDecoder decoder("engine", "user", &manager);
  EXPECT_THAT(decoder.GetNearestInputs(Touch(70, 10, 10)),
              ElementsAre(IsScoredInput("e", ExpectedGaussian(70, 10, 50, 10))));

  ASSERT_TRUE(manager.EnrollSetting("engine", "user", proto::TOUCH_SPATIAL_DECODER_SETTING,
                                    TouchSettingBytes(0.0, true)));
  // RefreshData picks up the newly enrolled spatial setting; in hit-box mode, w's list holds only
  // w, scored 0.
  decoder.RefreshData();
  EXPECT_THAT(decoder.GetNearestInputs(Touch(30, 10, 'w')), ElementsAre(IsScoredInput("w", 0.0f)));
}

TEST(TouchSpatialDecoderSettingsTest, TouchesBeforeAnyLayoutGiveNothing) {
  SettingManager manager;
  TouchSpatialDecoder decoder("engine", "user", &manager);
  // With no layout there are no keys to match and no centres for the fallback, so the result is
  // empty.
  EXPECT_THAT(decoder.GetNearestInputs(Touch(1, 1, 'a')), IsEmpty());
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
