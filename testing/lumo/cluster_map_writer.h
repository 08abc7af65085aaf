// Writes word-cluster images (string-keyed approximate maps) for tests and fuzz seeds: container
// header, value table, one exact test table keyed by the map's own string hash, and the seed.
// Never linked into the library.
#ifndef TESTING_LUMO_CLUSTER_MAP_WRITER_H_
#define TESTING_LUMO_CLUSTER_MAP_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_lumo {

struct ClusterMapSpec {
  int padding_factor = 8;
  uint64_t seed = 7;
  // Implicit: the values are the range from the smallest cluster to the largest; explicit: the
  // distinct clusters.
  bool implicit_values = false;
  std::vector<std::pair<std::string, int64_t>> clusters;
};

std::string ClusterMapImage(const ClusterMapSpec& spec);

}  // namespace testing_lumo

#endif  // TESTING_LUMO_CLUSTER_MAP_WRITER_H_
