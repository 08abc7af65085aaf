// Decodes an input lattice made from arbitrary bytes (texts, alternatives, input types,
// separators) with each registered token decoder over small dictionaries, then decodes again from
// a middle vertex. Nothing may crash; every token edge must lie inside the input lattice and its
// stored input path must lead, edge by edge, from its end vertex back to its start vertex.
//
// Input: one byte of decoder flags, then records of a header byte (bit 0: the edge ends one vertex
// further than the previous one; bit 1: not confident; bits 2-3: input type 0-3; bit 4: a token
// separator at its start; bits 5-7: how far back it starts), one byte of text length (taken
// modulo 8) and the text.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "testing/fake_token_dictionary.h"

namespace {

using ::i18n_input::engine::hmm::InputEdge;
using ::i18n_input::engine::hmm::InputLattice;
using ::i18n_input::engine::hmm::InputPathIterator;
using ::i18n_input::engine::hmm::InputType;
using ::i18n_input::engine::hmm::LatticeBestPathToEndRecorder;
using ::i18n_input::engine::hmm::SeparatorManager;
using ::i18n_input::engine::hmm::TokenDecoderBase;
using ::i18n_input::engine::hmm::TokenDecoderBaseRegisterer;
using ::i18n_input::engine::hmm::TokenEdge;
using ::token_dictionary_testing::FakeTokenDictionary;

constexpr int kMaxVertex = 48;
constexpr uint64_t kInitialBit = uint64_t{1} << 21;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Depth-first rows are spelled from the end, breadth-first ones from the start; both sets are in
// one dictionary so that either decoder finds tokens.
const FakeTokenDictionary& Dictionary() {
  static const FakeTokenDictionary* const dictionary = new FakeTokenDictionary(
      {{"a", 1, -1.0f},
       {"ab", 2, -1.0f},
       {"ba", 3, -0.5f},
       {"abc", 4, -2.0f},
       {"cba", 5, -2.0f},
       {"k", 6 | kInitialBit, -3.0f},
       {"ka", 7, -1.0f},
       {"ak", 8, -1.0f},
       {"\xC3\xA9", 9, 0.0f},
       {"", 10, 0.0f}},
      /*category=*/1, /*language=*/26);
  return *dictionary;
}

void CheckLattice(const TokenDecoderBase& decoder, const InputLattice& input) {
  const auto& lattice = decoder.lattice();
  Require(lattice.vertex_count() <= input.vertex_count());
  for (int v = 0; v < lattice.vertex_count(); ++v) {
    const auto* edges = lattice.in_edges(static_cast<int16_t>(v));
    if (edges == nullptr) continue;
    for (size_t i = 0; i < edges->size(); ++i) {
      const TokenEdge& edge = (*edges)[i];
      Require(edge.end_vertex == v && edge.start_vertex >= 0 && edge.start_vertex < v);
      int at = v;
      uint32_t length = 0;
      for (InputPathIterator it = decoder.GetIterator(edge); !it.Done(); it.Next()) {
        Require(it.edge().end_vertex == at);
        at = it.edge().start_vertex;
        ++length;
      }
      Require(length == edge.input_path_length);
      Require(at == edge.start_vertex);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  InputLattice input(4);
  SeparatorManager separators;
  int end = 0;
  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t header = data[at];
    const size_t length = data[at + 1] % 8;
    at += 2;
    if (at + length > size) break;
    const std::string text(reinterpret_cast<const char*>(data) + at, length);
    at += length;
    if ((header & 1) || end == 0) ++end;
    if (end > kMaxVertex) break;
    const int start = end - 1 - ((header >> 5) % end);
    if (header & 0x10) separators.set_separator_at(start, SeparatorManager::TOKEN_SEPARATOR);
    input.AddEdge(InputEdge(-1.0f, -0.5f, (header & 2) == 0,
                            static_cast<InputType>((header >> 2) & 3), text, text, -1,
                            (header & 0x80) ? 0 : 26, static_cast<int16_t>(start),
                            static_cast<int16_t>(end)));
  }

  ::i18n_input::engine::hmm::proto::TokenDecoderSetting token_setting;
  token_setting.set_require_separator_at_token_start(flags & 1);
  token_setting.set_enable_least_unknown_filter(flags & 2);
  ::i18n_input::engine::hmm::proto::DecoderSetting setting;
  setting.set_max_token_lattice_in_edges(1 + (flags >> 5));
  setting.set_enable_least_initial_filter(flags & 4);
  setting.set_least_initial_filter_limit(26);
  setting.set_state_arbiter_int_option(flags & 8 ? 1 : 0);
  setting.set_state_arbiter_float_option(flags & 16 ? 1.0f : 0.0f);

  for (const char* name : {"TokenDecoder", "BFSTokenDecoder", "KoreanSMBFSTokenDecoder"}) {
    LatticeBestPathToEndRecorder best(8);
    LatticeBestPathToEndRecorder scores(8);
    std::unique_ptr<TokenDecoderBase> decoder(TokenDecoderBaseRegisterer::CreateByNameOrDie(
        name, input, separators, &best, &scores, token_setting));
    decoder->ResetDecoderSetting(setting);
    decoder->SetTokenDictionary(&Dictionary());
    decoder->DecodeFrom(0);
    CheckLattice(*decoder, input);
    decoder->DecodeFrom(end / 2);
    CheckLattice(*decoder, input);
    decoder->Compact({0, static_cast<int32_t>(decoder->lattice().vertex_count()) - 1});
    best.GetBestScoreToEnd(0);
  }
  return 0;
}
