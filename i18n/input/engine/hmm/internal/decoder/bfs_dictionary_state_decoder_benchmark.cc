// Breadth-first dictionary decoding cost: one DecodeVertexPreViterbi of the last vertex of a
// 20-vertex token chain with three token edges per vertex, where the breadth-first iterator
// offers 1,000 entries over 100 dictionary paths (a scripted iterator, so the time is the
// decoder's own: feeding the edges, rebuilding and saving each path, making and placing the
// states). The second benchmark makes every entry a prefix entry, capped by the completion width.
#include <cstdint>
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"
#include "testing/fake_generation_model.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;

constexpr int kChainVertices = 20;
constexpr int kEdgesPerVertex = 3;
constexpr int kEntries = 1000;
constexpr int kPaths = 100;
constexpr int kMaxPathEdges = 4;

void FillChain(state_decoder_testing::StateDecodingFixture* f) {
  for (int v = 1; v <= kChainVertices; ++v) {
    for (int e = 0; e < kEdgesPerVertex; ++e) {
      f->AddToken(v - 1, v, std::string(1, static_cast<char>('a' + e)), -1.0f - 0.1f * e);
    }
  }
}

// Paths of one to four edges ending at the last vertex; entries spread over them in path order,
// as a breadth-first iterator reports them.
void ScriptEntries(FakeGenerationModel* model, bool prefix_entries) {
  for (int p = 0; p < kPaths; ++p) {
    std::vector<lib::lattice::EdgeStub> stubs;
    const int length = 1 + p % kMaxPathEdges;
    for (int i = 0; i < length; ++i) {
      stubs.push_back({kChainVertices - i, (p + i) % kEdgesPerVertex});
    }
    model->SetBFSPath(static_cast<uint64_t>(p + 1), stubs, -1.0f * length);
  }
  for (int i = 0; i < kEntries; ++i) {
    FakeGenerationModel::BFSEntry entry;
    entry.data.entry_id = static_cast<uint64_t>(i + 1);
    entry.data.status_id = static_cast<uint64_t>(1 + i * kPaths / kEntries);
    entry.data.token_score = -0.01f * static_cast<float>(i % 17);
    entry.data.word_score = -1.0f - 0.001f * static_cast<float>(i);
    entry.data.exact_match = !prefix_entries;
    model->AddBFSEntry(kChainVertices, entry);
  }
}

void RunDecodeLastVertex(benchmark::State& state, bool prefix_entries) {
  state_decoder_testing::StateDecodingFixture f;
  FillChain(&f);
  FakeGenerationModel model;
  ScriptEntries(&model, prefix_entries);
  proto::SubStateDecoderSetting setting;
  setting.set_type(proto::SubStateDecoderSetting::BFS_DICTIONARY_STATE_DECODER);
  proto::DecoderSetting decoder_setting;
  decoder_setting.set_max_completion_candidates(16);
  BFSDictionaryStateDecoder decoder(f.token_lattice, &model, f.separators, f.token_selections,
                                    nullptr, &f.from_start, &f.state_to_end, &f.state_paths,
                                    &f.state_lattice, setting, decoder_setting);
  for (auto _ : state) {
    // As the state decoder does before decoding a vertex again.
    f.state_lattice.ResetFrom(kChainVertices);
    f.state_paths.KeepBuckets(kChainVertices);
    f.from_start.ResetFrom(kChainVertices);
    model.ClearBFSLog();
    decoder.DecodeVertexPreViterbi(kChainVertices);
    benchmark::DoNotOptimize(f.state_lattice.vertex_count());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_BfsDecodeVertex1000Entries(benchmark::State& state) { RunDecodeLastVertex(state, false); }
BENCHMARK(BM_BfsDecodeVertex1000Entries);

void BM_BfsDecodeVertex1000PrefixEntries(benchmark::State& state) {
  RunDecodeLastVertex(state, true);
}
BENCHMARK(BM_BfsDecodeVertex1000PrefixEntries);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
