// Writes the seed corpus of fst_model_fuzzer into the directory given as the only argument: the
// small test model as OpenFst, the vector and const writers and the split-compact writer make
// it, and every hostile file of fst_model_test_files.h.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "nlp/plenk/translit/api/fst_model_test_files.h"
#include "testing/fst/split_compact_fst_writer.h"
#include "testing/fuzz_seed_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_fst_model_fuzz_seeds DIRECTORY\n";
    return 2;
  }
  const auto fst = fst_model_files::SmallModelFst();
  const auto states = fst_model_files::StatesOf(fst);
  fst_model_files::Header aligned;
  aligned.flags = fst_model_files::kIsAligned;
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"valid_openfst_vector", fst_model_files::SmallModelVectorFile()},
      {"valid_const", fst_model_files::ConstFile({}, states)},
      {"valid_const_aligned", fst_model_files::ConstFile(aligned, states)},
      {"valid_split_compact",
       fst_testing::SplitCompactFstBytes(fst, fst_testing::SplitCompactType::kFloat16)},
      {"valid_epsilon_insertion",
       fst_model_files::OneLoop({'h', 0, 1, 0})},
  };
  for (const fst_model_files::HostileFile& file : fst_model_files::HostileFiles()) {
    seeds.emplace_back(file.name, file.bytes);
  }
  return testing_fuzz::WriteSeedFiles(argv[1], seeds) ? 0 : 1;
}
