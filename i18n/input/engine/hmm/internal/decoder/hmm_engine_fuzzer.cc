// Enrols a decoder setting made from arbitrary bytes, creates an engine over it and edits its
// input with an arbitrary text: appended whole and unit by unit, partly deleted and reset. After
// the edits it fills the conversion candidates of the whole input and reads them, their tokens
// and segments, the composition, token candidates and predictions, highlights and selects.
// A small token dictionary ("a", "b", "ab" and the word tokens) and a language model are enrolled
// so that a setting naming the unknown-word state decoder and a Viterbi search yields candidates.
// Nothing may crash; an engine that took the setting keeps its counters consistent (after every
// decode the pending decode start is the input vertex count), its getters answer their defaults
// for bad indices, and a refused engine accepts no input and fills nothing.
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
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "testing/fake_ngram_model.h"
#include "testing/token_dictionary_manager_fixtures.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::DataInfo;
using ::i18n_input::engine::hmm::DataManager;
using ::i18n_input::engine::hmm::HmmEngine;
using ::i18n_input::engine::hmm::ScoredInput;
using ::i18n_input::engine::hmm::SettingManager;
using ::i18n_input::engine::hmm::Token;
using ::i18n_input::engine::lib::lattice::Range;
namespace proto = ::i18n_input::engine::hmm::proto;

constexpr char kLanguageModelType[] = "HmmEngineFuzzerLanguageModel";

class FuzzerLanguageModel : public language_model_testing::FakeNGramModel {
 public:
  FuzzerLanguageModel() : FakeNGramModel(/*order=*/2, /*histories=*/true) {}
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string&) override {
    return chunk.GetSize();
  }
};
REGISTER_DATA_MODEL(kLanguageModelType, FuzzerLanguageModel, kLanguageModelType);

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

// Token dictionary and language model data, with the settings that name them.
void EnrollData(DataManager* data_manager, SettingManager* setting_manager) {
  constexpr uint64_t kUnknown = uint64_t{1} << 28;
  Require(token_dictionary_testing::EnrollTrieTokenDictionary(
      data_manager, "tokens",
      {{"a", kUnknown | 1}, {"ab", kUnknown | 2}, {"b", kUnknown | 3}, {"{", kUnknown | 4},
       {"}", kUnknown | 5}},
      /*category=*/0, /*language=*/26));
  proto::TokenDictionaryDataSetting tokens;
  tokens.add_data_id("tokens");
  Require(setting_manager->EnrollSetting("engine", "user", proto::TOKEN_DICTIONARY_DATA_SETTING,
                                         tokens.SerializeAsString()));
  MemoryChunk chunk;
  const std::string bytes = "language model";
  Require(i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0,
                                                                &chunk));
  DataInfo info(proto::SPECIFIED_TYPE_NAME, chunk);
  info.type_name = kLanguageModelType;
  Require(data_manager->EnrollData("lm", info));
  proto::DataIdList models;
  models.add_data_id("lm");
  Require(setting_manager->EnrollSetting("engine", "user", proto::LANGUAGE_MODEL_DATA_SETTING,
                                         models.SerializeAsString()));
}

// Fills and reads the candidates of the whole input, the composition and the other lists.
void QueryCandidates(HmmEngine* engine) {
  const bool filled = engine->FillCandidateList({0, HmmEngine::kLastVertex});
  const int count = engine->GetCandidateCount();
  Require(count >= 0 && filled == (count > 0));
  Require(engine->GetCandidateString(count).empty() && engine->GetCandidateString(-1).empty());
  Require(engine->GetCandidateRankingScore(count) == 0.0f);
  Require(engine->GetCandidateToken(count, 0) == nullptr);
  const int last = VertexCount(*engine) - 1;
  for (int i = 0; i < count && i < 8; ++i) {
    engine->GetCandidateString(i);
    engine->GetCandidateAnnotation(i);
    engine->GetCandidateRankingScore(i);
    engine->GetCandidateChannelScore(i);
    engine->GetCandidateWordScore(i);
    engine->GetCandidatePrimaryDataSource(i);
    engine->IsCandidateFromSingleDataSource(i);
    const Range range = engine->GetCandidateRange(i);
    Require(range.start >= 0 && range.start <= range.end && range.end <= last);
    Require(engine->GetCandidateTokenFeatureCount(i, 8) == 0);
    for (int kind = 1; kind <= 7; ++kind) {
      Require(engine->GetCandidateTokenFeatureCount(i, kind) <= engine->GetCandidateTokenCount(i));
    }
    for (int j = 0; j < engine->GetCandidateTokenCount(i); ++j) {
      const Token* token = engine->GetCandidateToken(i, j);
      Require(token != nullptr);
      engine->GetTokenString(token);
      engine->GetTokenNormalizedString(token);
    }
    for (int j = 0; j < engine->GetCandidateSegmentCount(i); ++j) {
      Require(engine->GetCandidateSegment(i, j) != nullptr);
    }
  }
  for (int i = 0; i < engine->GetSegmentCount(); ++i) {
    const auto* segment = engine->GetSegment(i);
    Require(segment != nullptr);
    engine->GetSegmentConvertedString(segment);
    for (int j = 0; j < engine->GetSegmentTokenCount(segment); ++j) {
      const Token* token = engine->GetSegmentToken(segment, j);
      Require(token != nullptr);
      engine->GetTokenString(token);
      engine->GetTokenConfidentString(token);
      for (int k = 0; k < engine->GetTokenInputUnitCount(token); ++k) {
        engine->GetInputUnitString(engine->GetTokenInputUnit(token, k));
      }
    }
  }
  if (count > 1) Require(engine->HighlightCandidate(1) && engine->GetHighlightedCandidate() == 1);
  if (count > 0) {
    if (engine->SelectCandidate(0)) Require(engine->GetCandidateCount() == 0);
    engine->UnconvertSegments({0, HmmEngine::kLastVertex});
  }
  if (engine->FillTokenCandidateList({0, HmmEngine::kLastVertex})) {
    Require(engine->GetTokenCandidateCount() > 0);
    engine->SelectTokenCandidate(0);
    engine->UnselectTokens({0, HmmEngine::kLastVertex});
  }
  engine->FillPredictionCandidateList();
  for (int i = 0; i < engine->GetPredictionCandidateCount() && i < 8; ++i) {
    engine->GetPredictionCandidateString(i);
  }
  RequireDecoded(*engine);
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
  EnrollData(&data_manager, &setting_manager);
  Require(setting_manager.EnrollSetting("engine", "user",
                                        i18n_input::engine::hmm::proto::DECODER_SETTING,
                                        setting.SerializeAsString()));
  HmmEngine engine("engine", "user", &data_manager, &setting_manager);
  engine.Initialize();

  const int whole = engine.Append({ScoredInput(text, -1.0f)},
                                  i18n_input::engine::hmm::STRING_INPUT);
  if (!engine.initialized()) {
    Require(whole == -1 && VertexCount(engine) == 0);
    Require(!engine.FillCandidateList({0, HmmEngine::kLastVertex}));
    Require(engine.GetCandidateCount() == 0);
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
  QueryCandidates(&engine);
  engine.Reset();
  Require(VertexCount(engine) == 0);
  return 0;
}
