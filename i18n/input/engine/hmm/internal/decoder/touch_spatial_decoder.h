// TouchSpatialDecoder: turns a touch point on the on-screen keyboard into a few scored key
// inputs, which the engine appends as one input position.
//
// It follows two settings through a SettingClient: the keyboard layout (KEYBOARD_LAYOUT_SETTING)
// and the spatial setting (TOUCH_SPATIAL_DECODER_SETTING). After they change it precomputes, for
// every key, the keys near it and a two-dimensional Gaussian model of where touches meant for
// that key land (millimetres, from the layout's pixels per inch). A touch is scored against the
// keys near the key it landed on by the log-density of the touch under each key's Gaussian; with
// the Gaussian model disabled, the touched key and the keys centred inside it score 0. Keys whose
// code is a control character (below 32, or 127) are never produced.
//
//   TouchSpatialDecoder decoder("pinyin", "alice", setting_manager);   // reads both settings
//   std::vector<ScoredInput> inputs = decoder.GetNearestInputs(touch_point);
//
// Settings are outside data. A layout that does not parse, or whose pixels per inch are not
// finite and positive, or whose key sizes are not finite, is refused with the ERROR "Parse
// keyboard layout setting failed." and the previous layout stays in force; a spatial setting
// that does not parse logs "Parse touch spatial decoder setting failed." and keeps the previous
// values. A touch with no usable key gives an empty vector.
//
// Borrows the setting manager, which must outlive the decoder. Not thread-safe: called on the
// engine's thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOUCH_SPATIAL_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOUCH_SPATIAL_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/keyboard_decoder.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Where touches meant for one key land, in millimetres.
struct GaussianEstimator {
  double mean_x = 0.0;
  double mean_y = 0.0;
  double inv_var_x = 0.0;  // 1 / sigma_x^2
  double inv_var_y = 0.0;  // 1 / sigma_y^2
  double norm = 0.0;       // 1 / (2 pi sigma_x sigma_y)
  double log_norm = 0.0;   // ln norm

  // The log-density of a touch at (x, y) millimetres.
  double LogDensity(double x, double y) const {
    const double dx = x - mean_x;
    const double dy = y - mean_y;
    return log_norm - 0.5 * (dx * dx * inv_var_x + dy * dy * inv_var_y);
  }
};

class TouchSpatialDecoder : public SettingDelegate {
 public:
  // Subscribes to the layout and spatial settings of (engine_id, user_id) in `manager` and reads
  // them at once.
  TouchSpatialDecoder(const std::string& engine_id, const std::string& user_id,
                      SettingManagerInterface* manager);
  TouchSpatialDecoder(const TouchSpatialDecoder&) = delete;
  TouchSpatialDecoder& operator=(const TouchSpatialDecoder&) = delete;
  ~TouchSpatialDecoder() override;

  // Re-reads the settings; changed ones are applied and the key tables rebuilt.
  void RefreshData();

  // A keyboard layout (KEYBOARD_LAYOUT_SETTING; an empty text changes nothing) or a spatial
  // setting (TOUCH_SPATIAL_DECODER_SETTING); other types are ignored. The key tables are rebuilt
  // only by AfterSettingsChanged.
  void OnSettingChanged(proto::SettingType type, const std::string& value) override;
  // Rebuilds the nearby-key lists and, with the Gaussian model on, the estimators.
  void AfterSettingsChanged() override;

  // The scored keys for `point`: the keys near the key whose code is the point's `code_point`
  // (pruned by the score margin), else, with the Gaussian model on, the two keys with the
  // nearest centres. Each input's text is the UTF-8 form of the key's code.
  std::vector<ScoredInput> GetNearestInputs(const keyboard::decoder::TouchPoint& point) const;

  // The layout in force, its excluded keys removed and missing key sizes filled in.
  const keyboard::decoder::KeyboardLayout& keyboard_layout() const {
    return layout_setting_.keyboard_layout();
  }

  // One key proposed for a touch.
  struct Candidate {
    int key_index;
    double score;
  };
  // Unless `margin` is 0, removes the candidates scoring more than `margin` below the best one;
  // a removed candidate is replaced by the last one (the order changes).
  static void PruneByScoreMargin(double margin, std::vector<Candidate>* candidates);

 private:

  void ApplyKeyboardLayout(const std::string& value);
  void ApplySpatialSetting(const std::string& value);
  void BuildNearbyKeys();
  void BuildEstimators();

  // Candidates from the nearby list of `touched`, before pruning.
  std::vector<Candidate> ScoreNearbyKeys(int touched, double px, double py) const;
  // The two keys with the nearest centres, Gaussian-scored.
  std::vector<Candidate> NearestKeyCentres(double px, double py) const;
  // The Gaussian score of key `index` for a touch at (px, py) pixels; false without an
  // estimator for the key.
  bool GaussianScore(int index, double px, double py, double* score) const;

  proto::KeyboardLayoutSetting layout_setting_;
  double mm_per_pixel_x_ = 0.0;
  double mm_per_pixel_y_ = 0.0;
  int32_t min_key_size_sq_ = 0;
  double score_margin_ = 0.0;
  bool disable_gaussian_model_ = false;
  std::vector<std::unique_ptr<GaussianEstimator>> estimators_;
  std::vector<std::vector<int>> nearby_keys_;
  std::unique_ptr<SettingClient> setting_client_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOUCH_SPATIAL_DECODER_H_
