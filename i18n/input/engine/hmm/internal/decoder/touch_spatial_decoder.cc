/*
 * Turns a touch into scored key inputs, using a keyboard layout that arrives as a setting.
 * OnSettingChanged parses and stores each setting. AfterSettingsChanged then rebuilds two per-key
 * tables from the stored layout: the nearby-key lists and the Gaussian estimators.
 * GetNearestInputs finds the key carrying the touch's code, scores the keys on its nearby list and
 * prunes them by the score margin; if none are left, it falls back to the two nearest key centres.
 * Between a layout change and the next rebuild, the tables still describe the older layout, so
 * lookups bounds-check key indices.
 */
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/lib/viterbi/top_n_vector.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using keyboard::decoder::Key;
using keyboard::decoder::KeyboardLayout;

constexpr double kMillimetresPerInch = 25.4;
constexpr double kTwoPi = 6.28318530717958;
// Keys whose centre lies within 1.2 minimum key sizes of a key's rectangle are near it.
constexpr double kNearbyDistanceFactorSq = 1.44;
// The largest key size whose square an int32 holds.
constexpr double kLargestKeySize = 46340.0;

const proto::SettingType kTouchSettingTypes[] = {proto::KEYBOARD_LAYOUT_SETTING,
                                                 proto::TOUCH_SPATIAL_DECODER_SETTING};

// Control characters type nothing a token dictionary can read.
bool IsDecodableCode(int32_t code) { return code >= 32 && code != 127; }

// `v` clamped into the span between `a` and `b`, whichever is lower (a layout may give a negative
// size).
double ClampIntoSpan(double v, double a, double b) {
  // The inner min and max put the bounds in order first, so a key of width -20 centred at 0 still
  // clamps into [-10, 10].
  return std::min(std::max(v, std::min(a, b)), std::max(a, b));
}

// The squared distance from (px, py) to the key's rectangle; 0 inside.
double SquaredDistanceToKey(const Key& key, double px, double py) {
  const double half_width = key.width() / 2.0;
  const double half_height = key.height() / 2.0;
  const double cx = ClampIntoSpan(px, key.x() - half_width, key.x() + half_width);
  const double cy = ClampIntoSpan(py, key.y() - half_height, key.y() + half_height);
  return (px - cx) * (px - cx) + (py - cy) * (py - cy);
}

bool IsUsableLayout(const KeyboardLayout& layout) {
  const auto positive_and_finite = [](float v) { return std::isfinite(v) && v > 0.0f; };
  // Dividing 25.4 by the resolution later needs it to be positive and finite; key sizes need only
  // be finite, because ClampIntoSpan handles negative sizes.
  if (!positive_and_finite(layout.x_dpi()) || !positive_and_finite(layout.y_dpi())) return false;
  if (!std::isfinite(layout.default_key_width()) || !std::isfinite(layout.default_key_height())) {
    return false;
  }
  for (const Key& key : layout.keys()) {
    if (!std::isfinite(key.width()) || !std::isfinite(key.height())) return false;
  }
  return true;
}

std::string CodeToUtf8(int32_t code) {
  char buffer[UTFmax];
  const Rune rune = code;
  return std::string(buffer, static_cast<size_t>(runetochar(buffer, &rune)));
}

// A key nearer the touch ranks first.
struct NearerCentre {
  bool operator()(const std::pair<double, int>& a, const std::pair<double, int>& b) const {
    return a.first < b.first;
  }
};

}  // namespace

TouchSpatialDecoder::TouchSpatialDecoder(const std::string& engine_id, const std::string& user_id,
                                         SettingManagerInterface* manager)
    : setting_client_(std::make_unique<SettingClient>(
          manager, engine_id, user_id, kTouchSettingTypes,
          static_cast<int>(sizeof(kTouchSettingTypes) / sizeof(kTouchSettingTypes[0])), this)) {
  setting_client_->RefreshSetting();
}

TouchSpatialDecoder::~TouchSpatialDecoder() = default;

void TouchSpatialDecoder::RefreshData() { setting_client_->RefreshSetting(); }

void TouchSpatialDecoder::OnSettingChanged(proto::SettingType type, const std::string& value) {
  switch (type) {
    case proto::KEYBOARD_LAYOUT_SETTING:
      ApplyKeyboardLayout(value);
      break;
    case proto::TOUCH_SPATIAL_DECODER_SETTING:
      ApplySpatialSetting(value);
      break;
    default:
      break;
  }
}

void TouchSpatialDecoder::ApplyKeyboardLayout(const std::string& value) {
  if (value.empty()) return;
  proto::KeyboardLayoutSetting parsed;
  // A scale that is zero or not finite would make every distance meaningless: such a layout is
  // refused like one that does not parse.
  if (!parsed.ParseFromString(value) || !IsUsableLayout(parsed.keyboard_layout())) {
    LOG(ERROR) << "Parse keyboard layout setting failed.";
    return;
  }
  // Only a layout that passed both checks replaces the stored one, so a refused layout leaves the
  // layout, the scales and the tables as they were.
  layout_setting_ = std::move(parsed);
  KeyboardLayout* layout = layout_setting_.mutable_keyboard_layout();
  auto* keys = layout->mutable_keys();
  // Excluded keys are removed before anything indexes the keys, so key indices in the tables and
  // candidates count only the kept keys.
  keys->erase(std::remove_if(keys->begin(), keys->end(),
                             [](const Key& key) { return key.excluded_from_decoding(); }),
              keys->end());
  for (Key& key : *keys) {
    if (!key.has_width()) key.set_width(layout->default_key_width());
    if (!key.has_height()) key.set_height(layout->default_key_height());
  }
  mm_per_pixel_x_ = kMillimetresPerInch / layout->x_dpi();
  mm_per_pixel_y_ = kMillimetresPerInch / layout->y_dpi();
  // The size is truncated to whole pixels and clamped to ±46340, whose square 2,147,395,600 still
  // fits an int32; defaults of 20 x 30 give 20, and so a squared size of 400.
  const double min_key_size = std::clamp<double>(
      std::trunc(std::min(layout->default_key_width(), layout->default_key_height())),
      -kLargestKeySize, kLargestKeySize);
  min_key_size_sq_ = static_cast<int32_t>(min_key_size * min_key_size);
}

void TouchSpatialDecoder::ApplySpatialSetting(const std::string& value) {
  proto::TouchSpatialDecoderSetting parsed;
  if (!parsed.ParseFromString(value)) {
    LOG(ERROR) << "Parse touch spatial decoder setting failed.";
    return;
  }
  // A margin of 0 turns pruning off; key_hit_box_only turns the Gaussian model off.
  score_margin_ = parsed.score_beam();
  disable_gaussian_model_ = parsed.key_hit_box_only();
}

void TouchSpatialDecoder::AfterSettingsChanged() {
  BuildNearbyKeys();
  // With the model off the estimators are not rebuilt; nothing reads them then, since each scoring
  // path checks the flag first.
  if (!disable_gaussian_model_) BuildEstimators();
}

void TouchSpatialDecoder::BuildNearbyKeys() {
  const auto& keys = layout_setting_.keyboard_layout().keys();
  // The squared-distance threshold is 400 * 1.44 = 576, so a centre counts as near when it lies
  // within 24 pixels of the key's rectangle.
  const double limit = min_key_size_sq_ * kNearbyDistanceFactorSq;
  nearby_keys_.assign(static_cast<size_t>(keys.size()), {});
  for (int i = 0; i < keys.size(); ++i) {
    for (int j = 0; j < keys.size(); ++j) {
      const double distance = SquaredDistanceToKey(keys[i], keys[j].x(), keys[j].y());
      // Distance runs from key i's rectangle to key j's centre, so nearness need not be symmetric;
      // with the hit box only, the centre must lie inside the rectangle (distance 0).
      const bool near = disable_gaussian_model_ ? distance == 0.0 : distance < limit;
      // Each key is listed as near itself, so the touched key stays a candidate.
      if (i == j || near) nearby_keys_[static_cast<size_t>(i)].push_back(j);
    }
  }
}

void TouchSpatialDecoder::BuildEstimators() {
  estimators_.clear();
  for (const Key& key : layout_setting_.keyboard_layout().keys()) {
    auto estimator = std::make_unique<GaussianEstimator>();
    const double sx = 1.5 * (key.width() * mm_per_pixel_x_);
    const double sy = 1.5 * (key.height() * mm_per_pixel_y_);
    // The spread grows with key size in millimetres. For example, a 20-pixel key at 0.1 mm per
    // pixel gives sx = 3, var_x = 1.68 + 0.0075 * 9 = 1.7475 and var_y = 1.33 + 0.0108 * 9 =
    // 1.4272.
    const double var_x = 1.68 + 0.0075 * sx * sx;
    const double var_y = 1.33 + 0.0108 * sy * sy;
    estimator->mean_x = key.x() * mm_per_pixel_x_;
    estimator->mean_y = key.y() * mm_per_pixel_y_;
    estimator->inv_var_x = 1.0 / var_x;
    estimator->inv_var_y = 1.0 / var_y;
    estimator->norm = 1.0 / (std::sqrt(var_x * var_y) * kTwoPi);
    estimator->log_norm = std::log(estimator->norm);
    estimators_.push_back(std::move(estimator));
  }
}

bool TouchSpatialDecoder::GaussianScore(int index, double px, double py, double* score) const {
  if (index < 0 || static_cast<size_t>(index) >= estimators_.size()) return false;
  *score = estimators_[static_cast<size_t>(index)]->LogDensity(px * mm_per_pixel_x_,
                                                               py * mm_per_pixel_y_);
  return true;
}

std::vector<TouchSpatialDecoder::Candidate> TouchSpatialDecoder::ScoreNearbyKeys(
    int touched, double px, double py) const {
  std::vector<Candidate> candidates;
  // The lists are those of the last AfterSettingsChanged; a layout applied since may have fewer
  // keys.
  if (static_cast<size_t>(touched) >= nearby_keys_.size()) return candidates;
  const auto& keys = layout_setting_.keyboard_layout().keys();
  for (const int index : nearby_keys_[static_cast<size_t>(touched)]) {
    if (index >= keys.size()) continue;
    const Key& key = keys[index];
    if (!IsDecodableCode(key.code_point())) {
      VLOG(1) << "Ignore non-decodable key: " << key.code_point();
      continue;
    }
    if (disable_gaussian_model_) {
      // Hit-box mode gives every listed key the same score of 0, so a positive margin prunes none
      // of them.
      candidates.push_back({index, 0.0});
      continue;
    }
    // A neighbour must also be within reach of this touch: the squared distance from the touch to
    // its rectangle must be below the squared minimum key size, which is 400 for 20-pixel keys.
    // The touched key itself always passes.
    if (index != touched && !(SquaredDistanceToKey(key, px, py) < min_key_size_sq_)) continue;
    double score = 0.0;
    if (GaussianScore(index, px, py, &score)) candidates.push_back({index, score});
  }
  return candidates;
}

void TouchSpatialDecoder::PruneByScoreMargin(double margin, std::vector<Candidate>* candidates) {
  if (margin == 0.0) return;
  double best = -1e10;
  for (const Candidate& candidate : *candidates) best = std::max(best, candidate.score);
  size_t i = 0;
  while (i < candidates->size()) {
    // With margin 2 and best -1, a score of -3.5 goes (-1.5 < -1) while -2.5 stays (-0.5 >= -1).
    // After a removal i is not advanced, so the candidate moved into that slot is checked too.
    if ((*candidates)[i].score + margin < best) {
      (*candidates)[i] = candidates->back();  // the last one moves here and is examined next
      candidates->pop_back();
    } else {
      ++i;
    }
  }
}

std::vector<TouchSpatialDecoder::Candidate> TouchSpatialDecoder::NearestKeyCentres(
    double px, double py) const {
  const auto& keys = layout_setting_.keyboard_layout().keys();
  // Keeps two entries ranked by NearerCentre. Every decodable key is offered, whatever the nearby
  // lists say.
  TopNVector<std::pair<double, int>, NearerCentre> nearest(2);
  for (int i = 0; i < keys.size(); ++i) {
    if (!IsDecodableCode(keys[i].code_point())) continue;
    const double dx = static_cast<float>(px) - keys[i].x();
    const double dy = static_cast<float>(py) - keys[i].y();
    nearest.push({dx * dx + dy * dy, i});
  }
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < nearest.size(); ++i) {
    double score = 0.0;
    if (GaussianScore(nearest[i].second, px, py, &score)) {
      candidates.push_back({nearest[i].second, score});
    }
  }
  return candidates;
}

std::vector<ScoredInput> TouchSpatialDecoder::GetNearestInputs(
    const keyboard::decoder::TouchPoint& point) const {
  const double px = point.x();
  const double py = point.y();
  const auto& keys = layout_setting_.keyboard_layout().keys();
  std::vector<Candidate> candidates;
  for (int i = 0; i < keys.size(); ++i) {
    // Only the first key whose code matches is scored, so with duplicate codes the later keys are
    // reached only as its neighbours.
    if (keys[i].code_point() != point.code_point()) continue;
    candidates = ScoreNearbyKeys(i, px, py);
    PruneByScoreMargin(score_margin_, &candidates);
    break;
  }
  // The fallback runs when no key matches, or when every candidate was skipped as a control key or
  // out of reach; in hit-box mode these cases stay empty.
  if (candidates.empty() && !disable_gaussian_model_) candidates = NearestKeyCentres(px, py);

  std::vector<ScoredInput> inputs;
  inputs.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    // Each key_index was checked against the current keys, so this index stays in range.
    inputs.emplace_back(CodeToUtf8(keys[candidate.key_index].code_point()),
                        static_cast<float>(candidate.score));
  }
  return inputs;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
