// Enrols a decoder setting made from arbitrary bytes, creates an engine over it and edits its
// input with an arbitrary text: appended whole and unit by unit, partly deleted and reset.
// Nothing may crash; an engine that took the setting keeps its counters consistent (after every
// decode the pending decode start is the input vertex count) and a refused one accepts no input.
//
// Input: two bytes (little-endian) giving the length n of the serialized decoder setting, n bytes
// of it, then the text.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

namespace {

using ::i18n_input::engine::hmm::DataManager;
using ::i18n_input::engine::hmm::HmmEngine;
using ::i18n_input::engine::hmm::ScoredInput;
using ::i18n_input::engine::hmm::SettingManager;

void Require(bool condition) {
  if (!condition) std::abort();
}

int VertexCount(const HmmEngine& engine) {
  return static_cast<int>(engine.input_lattice().vertex_count());
}

// After a decode the pending decode start is the vertex count (at least 1).
void RequireDecoded(const HmmEngine& engine) {
  if (engine.decoder_setting().lazy_decoding() || engine.batch_editing()) return;
  if (VertexCount(engine) == 0) return;
  Require(engine.pending_decode_start() == VertexCount(engine));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t setting_size = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  i18n_input::engine::hmm::proto::DecoderSetting setting;
  if (!setting.ParseFromArray(data + 2, static_cast<int>(setting_size))) return 0;
  // Keep the work per input small: a short input and a small Viterbi search.
  setting.set_max_input_length(std::min(setting.max_input_length(), 64));
  setting.set_viterbi_nbest_size(std::clamp(setting.viterbi_nbest_size(), 0, 4));
  setting.set_second_viterbi_nbest_size(std::clamp(setting.second_viterbi_nbest_size(), 0, 4));
  const std::string text(reinterpret_cast<const char*>(data) + 2 + setting_size,
                         size - 2 - setting_size);

  DataManager data_manager;
  SettingManager setting_manager;
  Require(setting_manager.EnrollSetting("engine", "user",
                                        i18n_input::engine::hmm::proto::DECODER_SETTING,
                                        setting.SerializeAsString()));
  HmmEngine engine("engine", "user", &data_manager, &setting_manager);
  engine.Initialize();

  const int whole = engine.Append({ScoredInput(text, -1.0f)},
                                  i18n_input::engine::hmm::STRING_INPUT);
  if (!engine.initialized()) {
    Require(whole == -1 && VertexCount(engine) == 0);
    return 0;
  }
  Require(whole >= -1 && whole < HmmEngine::kLastVertex);
  RequireDecoded(engine);

  const int middle = VertexCount(engine) / 2;
  if (engine.Delete({middle, HmmEngine::kLastVertex})) RequireDecoded(engine);
  for (size_t i = 0; i < text.size() && i < 16; ++i) {
    const int vertex = engine.Append({ScoredInput(text.substr(i, 1), -0.5f)},
                                     i18n_input::engine::hmm::NORMAL_INPUT);
    if (vertex < 0) break;
    Require(vertex == VertexCount(engine) - 1);
    RequireDecoded(engine);
  }
  engine.Reset();
  Require(VertexCount(engine) == 0);
  return 0;
}
