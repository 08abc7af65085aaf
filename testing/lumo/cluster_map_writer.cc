/*
 * Builds an approximate-map image that maps words to clusters: a container header with default
 * parameters, a value table of the clusters, one table set of hashed-word pairs, then the seed.
 * The spec's padding factor goes to the image writer, and the seed both hashes the keys and trails
 * the image.
 */
#include "testing/lumo/cluster_map_writer.h"

#include <set>

#include "nlp/approx_map/internal/approx_params.pb.h"
#include "platform/string_hash.h"
#include "testing/approx_map/approx_map_writer.h"

namespace testing_lumo {

std::string ClusterMapImage(const ClusterMapSpec& spec) {
  testing_approx_map::ImageWriter out(spec.padding_factor);
  testing_approx_map::WriteContainerHeader(nlp::ApproxParams().SerializeAsString(), &out);

  // The set sorts and dedups the clusters; e.g. clusters a 5, b 7, c 5 give values [5, 7].
  std::set<int64_t> distinct;
  for (const auto& entry : spec.clusters) distinct.insert(entry.second);
  std::vector<int64_t> values(distinct.begin(), distinct.end());
  testing_approx_map::ValueTableSpec value_table;
  if (spec.implicit_values) {
    value_table.type = 2;
    value_table.min = values.empty() ? 0 : static_cast<uint64_t>(values.front());
    value_table.count = values.empty() ? 0 : values.back() - values.front() + 1;
  } else {
    value_table.type = 1;
    for (int64_t v : values) value_table.values.push_back(static_cast<uint64_t>(v));
  }
  testing_approx_map::WriteValueTable(value_table, &out);

  testing_approx_map::TableSpec table;
  table.type = 4;
  // Codes index the value table: implicit ones are offsets from the smallest cluster (a 0, b 2, c
  // 0), explicit ones are positions in the distinct list (a 0, b 1, c 0).
  for (const auto& [word, cluster] : spec.clusters) {
    uint64_t code = 0;
    if (spec.implicit_values) {
      code = static_cast<uint64_t>(cluster - values.front());
    } else {
      while (values[code] != cluster) ++code;
    }
    table.pairs.emplace_back(NUVIOx_Hash64StringWithSeed(word.data(), word.size(), spec.seed),
                             code);
  }
  table.num_keys = table.pairs.size();
  table.max_code = values.empty() ? 0 : values.size() - 1;
  testing_approx_map::WriteTableSet(1, {{0, table}}, &out);

  out.PutU64(spec.seed);
  out.Pad(8);
  return out.bytes();
}

}  // namespace testing_lumo
