// The approximate-map container: a file code, one framed parameter message and a body of value
// tables and approximate-table sets. The string-keyed map and the structured n-gram maps both read
// their images through these functions.
//
//   if (!nlp::ApproxContainer::IsApproxContainerFile(&reader, p)) ...
//   nlp::StructuredParams params;
//   if (!nlp::ApproxContainer::LoadStructuredParams(&reader, p, &params) ||
//       !nlp::ApproxContainer::ValidateStructuredParams(params)) ...
//   uint32_t mask;
//   std::vector<std::unique_ptr<nlp::ApproxTable>> tables =
//       nlp::ApproxBuilderUtilLoader::LoadTables(&reader, p, &mask);
//
// Image order: "APPROX00" (8 bytes, padded), the parameter message (uint32 length n, n bytes,
// padded over 4 + n), then the body. A table set is uint32 `num_tables` (padded), then per table
// its uint32 index (padded) and a table record; each index 0 .. num_tables - 1 occurs once.
//
// Images come from model packages: every failure logs a WARNING (a missing file code an ERROR) and
// answers false or an empty set, leaving the reader where it failed. Stateless and thread-safe.
#ifndef NLP_APPROX_MAP_INTERNAL_APPROX_CONTAINER_H_
#define NLP_APPROX_MAP_INTERNAL_APPROX_CONTAINER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/internal/approx_table.h"
#include "nlp/approx_map/public/input_reader.h"

namespace nlp {

class ApproxContainer {
 public:
  // "APPROX00" read as a little-endian uint64.
  static constexpr uint64_t kApproxFileCode = 0x3030584F52505041ULL;
  // The largest code a bounded structured map passes as a bound.
  static constexpr uint64_t kMaxCode = ~uint64_t{0} - 1;
  // The code a query starts from; no value table accepts it.
  static constexpr uint64_t kNullCode = ~uint64_t{0};
  static constexpr int kMaxKeyLen = 32;

  // Reads the file code and its padding (consumed either way); true when it is kApproxFileCode.
  static bool IsApproxContainerFile(approx_map::InputReader* reader, int padding_factor);

  // Read one framed parameter message into `params`.
  static bool LoadApproxParams(approx_map::InputReader* reader, int padding_factor,
                               ApproxParams* params);
  static bool LoadStructuredParams(approx_map::InputReader* reader, int padding_factor,
                                   StructuredParams* params);

  // Error rates must not be negative and the approximation factor must be at least 1.0.
  static bool ValidateApproxParams(const ApproxParams& params);
  // The key length must be 1 to kMaxKeyLen, with 1 to max_key_length valid ApproxParams; every
  // problem is logged before the answer.
  static bool ValidateStructuredParams(const StructuredParams& params);

  // Appends the integers of a comma-separated list, skipping empty pieces; each piece reads like
  // strtol in base 10, clamped to 32 bits, 0 without digits. Always true.
  static bool ParseToInts(absl::string_view text, std::vector<int>* out);
};

class ApproxBuilderUtilLoader {
 public:
  // Reads a table set: `num_tables` tables in their index slots, with `*mask` = num_tables - 1, so
  // that table[key & mask] always exists. Empty on failure (a set holds at least one table).
  static std::vector<std::unique_ptr<ApproxTable>> LoadTables(approx_map::InputReader* reader,
                                                              int padding_factor, uint32_t* mask);
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_APPROX_CONTAINER_H_
