// Applies arbitrary bytes as a keyboard layout setting and as a touch spatial decoder setting,
// then decodes touches at the keys' centres and at a few fixed and extreme points, both with the
// key tables rebuilt and with stale tables (a layout applied after the last rebuild). Nothing may
// crash, and no control character may come out.
//
// Input: one byte of flags (bit 0: apply the layout; bit 1: apply the spatial setting; bit 2:
// apply a second layout without rebuilding), two bytes (little-endian) giving the length of the
// layout bytes, the layout bytes, then the spatial setting bytes.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/keyboard_decoder.pb.h"

namespace {

using ::i18n_input::engine::hmm::ScoredInput;
using ::i18n_input::engine::hmm::SettingManager;
using ::i18n_input::engine::hmm::TouchSpatialDecoder;
using ::keyboard::decoder::TouchPoint;

void Require(bool condition) {
  if (!condition) std::abort();
}

TouchPoint Point(float x, float y, int code) {
  TouchPoint point;
  point.set_x(x);
  point.set_y(y);
  point.set_code_point(code);
  return point;
}

void CheckInputs(const std::vector<ScoredInput>& inputs) {
  for (const ScoredInput& input : inputs) {
    Require(!input.text.empty());
    const unsigned char lead = static_cast<unsigned char>(input.text[0]);
    Require(lead >= 32 && lead != 127);
  }
}

void DecodeTouches(const TouchSpatialDecoder& decoder) {
  const auto& keys = decoder.keyboard_layout().keys();
  const int count = std::min(keys.size(), 8);
  for (int i = 0; i < count; ++i) {
    CheckInputs(decoder.GetNearestInputs(Point(keys[i].x(), keys[i].y(), keys[i].code_point())));
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const TouchPoint& point :
       {Point(0, 0, 'a'), Point(15, 25, -1), Point(-1e30f, 1e30f, 10), Point(inf, -inf, 127),
        Point(nan, nan, 'q'), Point(300, 40, 0x10FFFF + 5)}) {
    CheckInputs(decoder.GetNearestInputs(point));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t layout_length = std::min<size_t>(data[1] | (size_t{data[2]} << 8), size - 3);
  const std::string layout(reinterpret_cast<const char*>(data + 3), layout_length);
  const std::string spatial(reinterpret_cast<const char*>(data + 3 + layout_length),
                            size - 3 - layout_length);

  SettingManager manager;
  TouchSpatialDecoder decoder("engine", "user", &manager);
  if (flags & 1) {
    decoder.OnSettingChanged(i18n_input::engine::hmm::proto::KEYBOARD_LAYOUT_SETTING, layout);
  }
  if (flags & 2) {
    decoder.OnSettingChanged(i18n_input::engine::hmm::proto::TOUCH_SPATIAL_DECODER_SETTING,
                             spatial);
  }
  decoder.AfterSettingsChanged();
  DecodeTouches(decoder);
  if (flags & 4) {
    // The spatial bytes as a second layout, decoded against the tables of the first.
    decoder.OnSettingChanged(i18n_input::engine::hmm::proto::KEYBOARD_LAYOUT_SETTING, spatial);
    DecodeTouches(decoder);
  }
  return 0;
}
