// Writes the data-set fuzz target's seed corpus: make_data_set_fuzz_seeds <directory>.
// Valid data sets (with and without a connection matrix and kanji-number model), cut ones and ones
// with single bytes changed.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "testing/kestrin/connection_matrix_writer.h"
#include "testing/kestrin/data_set_writer.h"

namespace {

void Write(const std::string& directory, const std::string& name, const std::string& bytes) {
  std::ofstream(directory + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_data_set_fuzz_seeds <directory>\n";
    return 2;
  }
  const std::string directory = argv[1];

  kestrin_testing::ConnectionMatrix matrix;
  matrix.resolution = 64;
  matrix.default_costs = {100, 200, 300};
  matrix.rows = {{{1, 10}, {2, 255}}, {}, {{0, 3}}};

  kestrin_testing::DataSetContents contents;
  contents.dictionary = "dictionary bytes";
  contents.connection = kestrin_testing::WriteConnectionMatrix(matrix);
  contents.pos_strings = {"名詞,一般", "助詞", "数"};
  contents.rule_ids = {0, 1, 2};
  contents.range_lists = {{{0, 1}}, {}, {{2, 2}, {5, 9}}};
  contents.counter_suffixes = {{"本", "ほん"}, {"円", "えん"}};
  kestrin_testing::AddKanjiNumberModel(&contents);
  const std::string full = kestrin_testing::SerializeDataSet(contents);
  Write(directory, "full", full);
  // A default `DataSetContents` gives the seed in which every table is empty.
  Write(directory, "empty_tables", kestrin_testing::SerializeDataSet({}));

  kestrin_testing::DataSetContents odd = contents;
  odd.dictionary = "dict!";
  // The odd variant changes the resolution to 1 and adds a fourth default cost with a fourth row,
  // so its matrix differs in both size and scale from the full one.
  matrix.resolution = 1;
  matrix.default_costs.push_back(400);
  matrix.rows.push_back({{3, 40000}});
  odd.connection = kestrin_testing::WriteConnectionMatrix(matrix);
  Write(directory, "padded_resolution_1", kestrin_testing::SerializeDataSet(odd));

  // Truncated and extended copies of `full` give seeds whose length no longer fits their headers.
  Write(directory, "cut_half", full.substr(0, full.size() / 2));
  Write(directory, "cut_end", full.substr(0, full.size() - 1));
  Write(directory, "trailing_byte", full + "x");
  // Each seed changes one byte by XOR with 0x5A; indexing with `operator[]` requires every offset
  // to be below `full.size()`.
  for (size_t offset : {2, 17, 40, 80}) {
    std::string changed = full;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x5A);
    Write(directory, "changed_" + std::to_string(offset), changed);
  }
  return 0;
}
