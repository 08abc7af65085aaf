/*
 * Reads the approximate-map container: the file code, one framed parameter message and a set of
 * approximate tables, and also validates parameter messages. Both parameter loaders share
 * LoadFramedParams, which reads a uint32 length, then that many bytes, then padding counted over
 * the whole frame, and parses the bytes last. LoadTables reads a count, then for each table an
 * index and a table record, placing each table in its index slot. Every failure returns at once,
 * logging a warning and leaving the reader where it stopped.
 */
#include "nlp/approx_map/internal/approx_container.h"

#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_split.h"
#include "google/protobuf/message_lite.h"
#include "strings/numbers.h"

namespace nlp {
namespace {

// The smallest table entry: a uint32 index and a table record's int32 type and subtype.
constexpr uint64_t kMinTableEntryBytes = 12;

bool LoadFramedParams(approx_map::InputReader* reader, int padding_factor,
                      google::protobuf::MessageLite* params) {
  CHECK(reader != nullptr) << "reader != nullptr";
  uint32_t size = 0;
  if (!reader->Read(&size, sizeof(size))) {
    LOG(WARNING) << "Unable to read string size";
    return false;
  }
  std::string bytes;
  // The length is compared with the bytes left before reading, so a huge length fails without
  // allocating a string of that size.
  if (size > reader->GetNumAvailableBytes() || !reader->ReadToString(&bytes, size)) {
    LOG(WARNING) << "Unable to read the parameter string";
    return false;
  }
  // Padding covers the 4-byte length as well as the message: with p = 8, a 12-byte message ends at
  // 16 and needs none, while a 13-byte one ends at 17 and is padded to 24.
  if (!approx_map::SkipPadding(reader, 4 + uint64_t{size}, padding_factor)) return false;
  // Parsing comes after the padding is skipped, so the frame is consumed before the contents are
  // judged.
  if (!params->ParseFromString(bytes)) {
    LOG(WARNING) << "Unable to parse proto from string";
    return false;
  }
  return true;
}

}  // namespace

bool ApproxContainer::IsApproxContainerFile(approx_map::InputReader* reader,
                                            int padding_factor) {
  CHECK(reader != nullptr) << "reader != nullptr";
  uint64_t code = 0;
  if (!reader->Read(&code, sizeof(code))) {
    LOG(ERROR) << "Can't read file code.";
    return false;
  }
  // Padding is skipped before the comparison, so the reader moves past the code whether or not it
  // matches.
  if (!approx_map::SkipPadding(reader, sizeof(code), padding_factor)) return false;
  return code == kApproxFileCode;
}

bool ApproxContainer::LoadApproxParams(approx_map::InputReader* reader, int padding_factor,
                                       ApproxParams* params) {
  return LoadFramedParams(reader, padding_factor, params);
}

bool ApproxContainer::LoadStructuredParams(approx_map::InputReader* reader, int padding_factor,
                                           StructuredParams* params) {
  return LoadFramedParams(reader, padding_factor, params);
}

bool ApproxContainer::ValidateApproxParams(const ApproxParams& params) {
  if (params.false_positive_rate() < 0 || params.false_negative_rate() < 0 ||
      params.misassignment_rate() < 0) {
    LOG(WARNING) << "Invalid error rate (must be non-negative).";
    return false;
  }
  // Written so that NaN is refused too.
  if (!(params.max_approximation_factor() >= 1.0)) {
    LOG(WARNING) << "Invalid maximum approximation factor (must be >= 1.0).";
    return false;
  }
  return true;
}

bool ApproxContainer::ValidateStructuredParams(const StructuredParams& params) {
  bool valid = true;
  if (params.max_key_length() < 1 || params.max_key_length() > kMaxKeyLen) {
    LOG(WARNING) << "Invalid max key length: " << params.max_key_length();
    valid = false;
  }
  if (params.approx_params_size() < 1 || params.approx_params_size() > params.max_key_length()) {
    LOG(WARNING) << "Invalid number of ApproxParams specified.";
    // With no ApproxParams there is nothing left to check, so it answers at once; any other count
    // problem lets the per-entry checks still log.
    if (params.approx_params_size() == 0) return false;
    valid = false;
  }
  for (int i = 0; i < params.approx_params_size(); ++i) {
    if (!ValidateApproxParams(params.approx_params(i))) {
      // Entry i holds the parameters for keys of length i + 1, which is why the message reports i
      // + 1.
      LOG(WARNING) << "Invalid ApproxParams for length: " << i + 1;
      valid = false;
    }
  }
  return valid;
}

bool ApproxContainer::ParseToInts(absl::string_view text, std::vector<int>* out) {
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipEmpty())) {
    const std::string digits(piece);
    // Per the header's rule, out-of-range pieces clamp: "99999999999" gives 2147483647 and "x"
    // gives 0.
    out->push_back(static_cast<int>(strto32_adapter(digits.c_str(), nullptr, 10)));
  }
  return true;
}

std::vector<std::unique_ptr<ApproxTable>> ApproxBuilderUtilLoader::LoadTables(
    approx_map::InputReader* reader, int padding_factor, uint32_t* mask) {
  CHECK(reader != nullptr) << "reader != nullptr";
  std::vector<std::unique_ptr<ApproxTable>> none;
  uint32_t num_tables = 0;
  if (!reader->Read(&num_tables, sizeof(num_tables))) {
    LOG(WARNING) << "Could not read num_tables.";
    return none;
  }
  if (!approx_map::SkipPadding(reader, sizeof(num_tables), padding_factor)) return none;
  if (num_tables == 0) {
    LOG(WARNING) << "No ApproxTables in ApproxMap.";
    return none;
  }
  // Checked before the count sizes the array.
  if (num_tables > reader->GetNumAvailableBytes() / kMinTableEntryBytes) {
    LOG(WARNING) << "Could not read num_tables.";
    return none;
  }
  std::vector<std::unique_ptr<ApproxTable>> tables(num_tables);
  for (uint32_t i = 0; i < num_tables; ++i) {
    uint32_t index = 0;
    if (!reader->Read(&index, sizeof(index))) {
      LOG(WARNING) << "Failed to read ApproxTable index.";
      return none;
    }
    if (!approx_map::SkipPadding(reader, sizeof(index), padding_factor)) {
      LOG(WARNING) << "Failed to skip padding after ApproxTable index.";
      return none;
    }
    // Rejecting indices out of range and indices already filled means that, after num_tables
    // successful loads, every slot holds exactly one table.
    if (index >= num_tables || tables[index] != nullptr) {
      LOG(WARNING) << "Error with ApproxTable index.";
      return none;
    }
    tables[index].reset(ApproxTable::LoadApproxTable(reader, padding_factor));
    if (tables[index] == nullptr) {
      LOG(WARNING) << "Failed to initialize ApproxTable " << index;
      return none;
    }
  }
  *mask = num_tables - 1;
  // `*mask` is written only on success; on every failure path the caller's value is left as it
  // was.
  return tables;
}

}  // namespace nlp
