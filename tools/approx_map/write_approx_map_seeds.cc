// Fixture tool: writes fuzz seeds for the approximate-map record readers, one file per record
// kind and padding factor, each prefixed with the fuzz targets' padding byte (1: factor 8,
// 0: factor 1).
//
//   write_approx_map_seeds ARRAY_DIR TABLE_DIR [VALUE_TABLE_DIR STRUCTURED_MAP_DIR LM_DIR]
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testing/approx_map/approx_map_writer.h"

namespace {

using ::testing_approx_map::ArraySpec;
using ::testing_approx_map::TableSpec;

bool WriteSeed(const std::string& path, int p, const std::string& record) {
  std::ofstream out(path, std::ios::binary);
  out.put(p == 8 ? '\1' : '\0');
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
  return static_cast<bool>(out);
}

// Value tables, structured map images and language-model images, whole and cut in half.
bool WriteModelSeeds(const std::string& value_dir, const std::string& map_dir,
                     const std::string& lm_dir) {
  bool ok = true;
  for (int p : {1, 8}) {
    const std::string suffix = "_p" + std::to_string(p);
    testing_approx_map::ValueTableSpec explicit_table;
    explicit_table.values = {5, 9, 12};
    testing_approx_map::ValueTableSpec implicit_table;
    implicit_table.type = 2;
    implicit_table.count = 4;
    implicit_table.min = 100;
    for (const auto& [name, spec] : {std::make_pair("explicit", explicit_table),
                                     std::make_pair("implicit", implicit_table)}) {
      testing_approx_map::ImageWriter out(p);
      WriteValueTable(spec, &out);
      ok &= WriteSeed(value_dir + "/" + name + suffix, p, out.bytes());
    }
    testing_approx_map::NGramModelSpec model;
    model.padding_factor = p;
    model.bloomier_subtype = 1;  // three hashes: a small array
    model.ngrams = {{{3}, 10}, {{2, 3}, 51}, {{1, 2, 3}, 200}, {{4}, 7}, {{4, 3}, 9}};
    for (bool exact : {false, true}) {
      model.exact_tables = exact;
      const std::string image = testing_approx_map::NGramModelImage(model);
      const std::string name = std::string(exact ? "exact" : "bloomier") + suffix;
      ok &= WriteSeed(lm_dir + "/" + name, p, image);
      ok &= WriteSeed(lm_dir + "/" + name + "_cut", p, image.substr(0, image.size() / 2));
      // The structured map image is the model's container: it starts after the model's header.
      testing_approx_map::ImageWriter header(p);
      testing_approx_map::WriteLMHeader(
          testing_approx_map::LMMetadataBytes(3, {8, 8, 8}, {10, 10, 10}, "Thumbprint"), 3,
          &header);
      // Arrays are read in place at 8-byte aligned addresses: at p = 1 the cut-out container
      // would move them off their alignment.
      if (p == 8 || exact) {
        const std::string map = image.substr(header.bytes().size());
        ok &= WriteSeed(map_dir + "/" + name, p, map);
        ok &= WriteSeed(map_dir + "/" + name + "_cut", p, map.substr(0, map.size() / 2));
      }
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::cerr << "usage: write_approx_map_seeds ARRAY_DIR TABLE_DIR "
                 "[VALUE_TABLE_DIR STRUCTURED_MAP_DIR LM_DIR]\n";
    return 2;
  }
  const std::string array_dir = argv[1];
  const std::string table_dir = argv[2];
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  std::mt19937_64 random(1);
  for (int i = 0; i < 12; ++i) pairs.push_back({random(), random() % 8});
  bool ok = true;
  for (int p : {1, 8}) {
    const std::string suffix = "_p" + std::to_string(p);
    for (uint32_t type : {1u, 2u, 3u}) {
      const int width = type == 3 ? 1 : 13;
      std::vector<uint64_t> values;
      for (int i = 0; i < 20; ++i) values.push_back(random() & ((uint64_t{1} << width) - 1));
      testing_approx_map::ImageWriter out(p);
      testing_approx_map::WriteArray(testing_approx_map::PackedArray(type, width, values), &out);
      ok &= WriteSeed(array_dir + "/type" + std::to_string(type) + suffix, p, out.bytes());
    }
    // The one-hash subtypes need 64 Ki cells; their seeds stay small with 1-bit values.
    for (int subtype = 1; subtype <= 4; ++subtype) {
      const TableSpec spec =
          testing_approx_map::BuildBloomierFilter(subtype, pairs, 7, subtype <= 2 ? 8 : 3, 1);
      ok &= WriteSeed(table_dir + "/bloomier" + std::to_string(subtype) + suffix, p,
                      testing_approx_map::TableImage(spec, p));
    }
    ok &= WriteSeed(table_dir + "/unary" + suffix, p,
                    testing_approx_map::TableImage(
                        testing_approx_map::BuildUnaryBloomFilter(pairs, 2, 1, 7, 256, 2), p));
    TableSpec test_table;
    test_table.type = 4;
    test_table.pairs = pairs;
    test_table.num_keys = pairs.size();
    test_table.max_code = 7;
    ok &= WriteSeed(table_dir + "/test_table" + suffix, p,
                    testing_approx_map::TableImage(test_table, p));
  }
  if (argc == 6) ok &= WriteModelSeeds(argv[3], argv[4], argv[5]);
  return ok ? 0 : 1;
}
