// Writes the seed corpus of the reverse converter's image fuzz target into the directory given as
// the only argument: the tiny test data set whole, cut, and with a few tables broken.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/kestrin/data_set_writer.h"
#include "testing/kestrin/tokenizer_fixture.h"
#include "testing/fuzz_seed_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_reverse_converter_fuzz_seeds <directory>\n";
    return 1;
  }
  const std::string full = kestrin_testing::TinyModelData();
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"full", full}, {"cut_half", full.substr(0, full.size() / 2)},
      {"cut_end", full.substr(0, full.size() - 3)}};
  auto contents = kestrin_testing::TinyModelContents();
  contents.rule_ids.resize(27);
  seeds.emplace_back("short_rule_ids", kestrin_testing::SerializeDataSet(contents));
  contents = kestrin_testing::TinyModelContents();
  contents.pos_strings.resize(3);
  seeds.emplace_back("few_pos_strings", kestrin_testing::SerializeDataSet(contents));
  return testing_fuzz::WriteSeedFiles(argv[1], seeds) ? 0 : 1;
}
