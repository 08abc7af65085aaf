// GetNearestInputs per touch on a 33-key layout (three rows of eleven 20 x 30 pixel keys at 160
// pixels per inch), touches spread over the keyboard with the touched key's code.
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/keyboard_decoder.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kRows = 3;
constexpr int kKeysPerRow = 11;
constexpr float kKeyWidth = 20.0f;
constexpr float kKeyHeight = 30.0f;

// Builds the serialized layout. Key i gets the i-th character of kCodes, and the 33rd key, past
// the string's 32 characters, gets '-'; centres sit at (10 + 20 * column, 15 + 30 * row) pixels.
std::string ThirtyThreeKeyLayout() {
  static const char kCodes[] = "qwertyuiop[asdfghjkl;'zxcvbnm,./";
  proto::KeyboardLayoutSetting setting;
  keyboard::decoder::KeyboardLayout* layout = setting.mutable_keyboard_layout();
  layout->set_default_key_width(kKeyWidth);
  layout->set_default_key_height(kKeyHeight);
  layout->set_x_dpi(160.0f);
  layout->set_y_dpi(160.0f);
  int index = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kKeysPerRow; ++column, ++index) {
      keyboard::decoder::Key* key = layout->add_keys();
      key->set_code_point(index < 32 ? kCodes[index] : '-');
      key->set_x(kKeyWidth / 2 + column * kKeyWidth);
      key->set_y(kKeyHeight / 2 + row * kKeyHeight);
    }
  }
  return setting.SerializeAsString();
}

void BM_GetNearestInputs(benchmark::State& state) {
  SettingManager manager;
  // Only the layout is enrolled, so the spatial setting keeps its defaults: margin 0 (no pruning)
  // and the Gaussian model on.
  manager.EnrollSetting("engine", "user", proto::KEYBOARD_LAYOUT_SETTING, ThirtyThreeKeyLayout());
  TouchSpatialDecoder decoder("engine", "user", &manager);
  const auto& keys = decoder.keyboard_layout().keys();
  // A fixed seed makes the 256 touches the same on every run.
  std::mt19937 random(11);
  // Offsets of at most 10 pixels each way keep every touch within its 20 x 30 key, so each touch
  // matches its own code and scores that key's nearby list.
  std::uniform_real_distribution<float> offset(-kKeyWidth / 2, kKeyWidth / 2);
  std::vector<keyboard::decoder::TouchPoint> touches(256);
  for (keyboard::decoder::TouchPoint& touch : touches) {
    const auto& key = keys[static_cast<int>(random() % keys.size())];
    touch.set_x(key.x() + offset(random));
    touch.set_y(key.y() + offset(random));
    touch.set_code_point(key.code_point());
  }
  size_t i = 0;
  for (auto _ : state) {
    // Touches are replayed in a cycle, and the result is kept alive so the call is not optimized
    // away.
    benchmark::DoNotOptimize(decoder.GetNearestInputs(touches[i++ % touches.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNearestInputs);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
