// Types arbitrary input into an input lattice, with deletions, and corrects every vertex with the
// auto-corrector and a correction model whose setting comes from the same bytes, over a small
// forward token dictionary. Nothing may crash; every corrected token edge must lie inside the
// input lattice, and its stored input path must be readable through the input lattice.
//
// Input: one byte of flags (bits 0-1: the model, Korean, Latin or Pinyin; bit 2: case
// conversion; bit 3: replacement; bit 4: prefer the least edit distance; bits 5-6: the largest
// edit distance), one byte of length (modulo 8) and the correction characters, then records of a
// header byte (bit 0: the edge ends one vertex further than the previous one; bit 1: not
// confident; bits 2-3: input type 0-3; bit 4: a separator at its start; bit 5: forget everything
// from its end vertex on first, as a deletion does; bits 6-7: how far back it starts), one byte of
// text length (modulo 8) and the text.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_iterator.h"
#include "testing/fake_token_language_model.h"
#include "testing/forward_token_dictionary_fixtures.h"

namespace {

using ::i18n_input::engine::ObjectSequenceBuckets;
using ::i18n_input::engine::hmm::AutoCorrector;
using ::i18n_input::engine::hmm::ForwardTokenDictionary;
using ::i18n_input::engine::hmm::InputEdge;
using ::i18n_input::engine::hmm::InputLattice;
using ::i18n_input::engine::hmm::InputPathIterator;
using ::i18n_input::engine::hmm::InputType;
using ::i18n_input::engine::hmm::SeparatorManager;
using ::i18n_input::engine::hmm::TokenEdge;
using ::i18n_input::engine::hmm::TokenLattice;
using ::token_language_model_testing::FakeTokenLanguageModel;

constexpr int kMaxVertex = 40;
constexpr uint64_t kSource = uint64_t{1} << 23;

void Require(bool condition) {
  if (!condition) std::abort();
}

const ForwardTokenDictionary& Dictionary() {
  static const ForwardTokenDictionary* const dictionary = [] {
    forward_token_dictionary_testing::ForwardRows rows;
    uint64_t code = 1;
    for (const char* key : {"a", "ab", "ba", "abc", "xy", "yx", "hi", "ni", "hao", "nihao",
                            "\xE3\x84\xB1", "\xE3\x84\xB1\xE3\x85\x8F", "\xE3\x85\x8F"}) {
      rows.push_back({key, {{kSource | code++}}});
    }
    ::i18n_input::engine::hmm::proto::ForwardTokenDictionaryMetaData meta;
    meta.set_category(0);
    meta.set_language(26);
    return forward_token_dictionary_testing::BuildForwardTokenDictionary(rows, meta).release();
  }();
  return *dictionary;
}

void CheckTokens(const TokenLattice& tokens, const ObjectSequenceBuckets<short>& paths,
                 const InputLattice& input) {
  for (int v = 0; v < tokens.vertex_count(); ++v) {
    const auto* edges = tokens.in_edges(static_cast<int16_t>(v));
    if (edges == nullptr) continue;
    for (size_t i = 0; i < edges->size(); ++i) {
      const TokenEdge& edge = (*edges)[i];
      Require(edge.end_vertex == v && edge.start_vertex >= 0 && edge.start_vertex < v);
      Require(v < input.vertex_count());
      const short* path = paths.GetObjects(v, edge.input_path_offset, edge.input_path_length);
      Require(path != nullptr);
      for (InputPathIterator it(&input, static_cast<int16_t>(v), path,
                                path + edge.input_path_length);
           !it.Done(); it.Next()) {
        Require(it.edge().end_vertex <= v);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char* const kModels[] = {"KoreanCorrectionModel", "LatinCorrectionModel",
                                        "PinyinCorrectionModel", "PinyinCorrectionModel"};
  const uint8_t flags = data[0];
  size_t at = 1;
  const size_t chars_length = std::min<size_t>(data[at] % 8, size - at - 1);
  ++at;
  ::i18n_input::engine::hmm::proto::CorrectionModelSetting setting;
  setting.set_correction_penalty(-2.0f);
  setting.set_correction_chars(std::string(reinterpret_cast<const char*>(data + at), chars_length));
  at += chars_length;
  setting.set_enable_case_conversion(flags & 4);
  setting.set_enable_replacement_correction(flags & 8);
  setting.set_case_conversion_penalty(-1.0f);
  (*setting.mutable_typo_replacements())["l"] = "n";
  setting.set_rank_score_offset(0.5f);

  InputLattice input(8);
  SeparatorManager separators;
  ObjectSequenceBuckets<short> paths;
  TokenLattice tokens(8);
  FakeTokenLanguageModel lm({"a", "ab", "ni", "hao", "nihao"}, /*order=*/2);
  AutoCorrector corrector(input, separators, &Dictionary(), &paths, &tokens, kModels[flags & 3],
                          setting, (flags >> 5) & 3, (flags & 16) != 0);
  corrector.SetLanguageModel(&lm);

  int end = 0;
  while (at + 2 <= size) {
    const uint8_t header = data[at++];
    const size_t length = std::min<size_t>(data[at] % 8, size - at - 1);
    ++at;
    std::string text(reinterpret_cast<const char*>(data + at), length);
    at += length;
    if (header & 1) ++end;
    if (end == 0) end = 1;
    if (end > kMaxVertex) break;
    const int start = std::max(0, end - 1 - ((header >> 6) & 3));
    if (header & 32) {
      // A deletion: everything from `end` on is gone, as the engine's reset does.
      input.ResetFrom(static_cast<int16_t>(end));
      tokens.ResetFrom(static_cast<int16_t>(end));
      paths.KeepBuckets(end);
      separators.reset_separator_from(end);
      corrector.ResetFrom(end);
    }
    if (header & 16) {
      separators.set_separator_at(start, SeparatorManager::TOKEN_SEPARATOR);
    }
    input.AddEdge(InputEdge(-1.0f, -1.0f, (header & 2) == 0,
                            static_cast<InputType>((header >> 2) & 3), text, text,
                            static_cast<int16_t>(start), static_cast<int16_t>(end)));
    for (int v = start + 1; v < input.vertex_count(); ++v) corrector.FillCorrectionTokens(v);
    CheckTokens(tokens, paths, input);
  }
  return 0;
}
