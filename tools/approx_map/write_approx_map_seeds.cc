// Fixture tool: writes fuzz seeds for the approximate-map record readers, one file per record
// kind and padding factor, each prefixed with the fuzz targets' padding byte (1: factor 8,
// 0: factor 1).
//
//   write_approx_map_seeds ARRAY_DIR TABLE_DIR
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_approx_map_seeds ARRAY_DIR TABLE_DIR\n";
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
  return ok ? 0 : 1;
}
