// Writes the seed corpus of split_compact_fst_fuzzer: one file per seed, holding the byte that
// selects the FST type and the header flags, then the body of a valid split-compact file.
//
//   write_split_compact_fst_seeds speech/portable/fst/compact/testdata/fuzz/split_compact_fst_fuzzer
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/fst/split_compact_fst_writer.h"

namespace {

using fst_testing::MakeFst;
using fst_testing::SplitCompactFstBytes;
using fst_testing::SplitCompactType;

// A seed is the selector byte followed by the file minus its header. The result is false if the
// file could not be opened or written.
bool WriteSeed(const std::string& directory, const std::string& name, char selector,
               const std::string& file) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.put(selector);
  out << file.substr(fst_testing::BodyOffset(file));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  // State 5 has an arc, but no arc leads to it. State 4 is final and has no arcs. The arc from 3
  // to 4 has an epsilon output. The final weights are listed in descending state order.
  const auto weighted = MakeFst(6, 0,
                                {{0, 1, 10, 0.5f, 2},
                                 {0, 1, 11, 0.75f, 1},
                                 {0, 2, 20, 0.1f, 1},
                                 {1, 3, 31, 0.25f, 3},
                                 {2, 3, 30, 1.5f, 3},
                                 {3, 0, 40, 0.0f, 0},
                                 {3, 5, 0, 2.0f, 4},
                                 {5, 6, 60, 1.0f, 4}},
                                {{4, 0.1f}, {3, 1.5f}});
  // Each arc has equal input and output labels, and the arc from 1 to 2 is an epsilon arc.
  const auto acceptor = MakeFst(3, 0, {{0, 3, 3, 0, 1}, {1, 4, 4, 0, 0}, {1, 0, 0, 0, 2}},
                                {{2, 0.0f}});
  std::vector<fst_testing::ArcSpec> chain;
  // Labels cycle through 0–6 and 0–4, and weights through 0, 0.25 and 0.5. For example, s = 4
  // gives the arc (4, 4, 4, 0.25, 5). Arc 150 then loops back to state 0.
  for (int s = 0; s < 150; ++s) chain.push_back({s, s % 7, s % 5, 0.25f * (s % 3), s + 1});
  chain.push_back({150, 1, 1, 0, 0});
  const auto long_chain = MakeFst(151, 0, chain, {{150, 0.5f}});
  // This is the only seed built from parts, so it is the only one with a next-state column.
  fst_testing::SplitCompactParts with_next_states = fst_testing::PartsOf(weighted);
  with_next_states.store_next_states = true;

  // Each entry is a name, a selector byte and a whole file. Only the aligned seed uses selector 2.
  const std::vector<std::pair<std::string, std::pair<char, std::string>>> seeds = {
      {"weighted_float16", {0, SplitCompactFstBytes(weighted, SplitCompactType::kFloat16)}},
      {"weighted_unweighted", {1, SplitCompactFstBytes(weighted, SplitCompactType::kUnweighted)}},
      {"weighted_aligned", {2, SplitCompactFstBytes(weighted, SplitCompactType::kFloat16, true)}},
      {"acceptor", {0, SplitCompactFstBytes(acceptor, SplitCompactType::kFloat16)}},
      {"long_chain", {1, SplitCompactFstBytes(long_chain, SplitCompactType::kUnweighted)}},
      {"empty", {0, SplitCompactFstBytes(MakeFst(0, -1, {}, {}), SplitCompactType::kFloat16)}},
      {"next_states",
       {0, fst_testing::WriteSplitCompactFile(with_next_states, SplitCompactType::kFloat16)}},
  };
  // Stops at the first failure, and seeds already written are kept.
  for (const auto& [name, seed] : seeds) {
    if (!WriteSeed(directory, name, seed.first, seed.second)) {
      std::fprintf(stderr, "cannot write %s/%s\n", directory.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
