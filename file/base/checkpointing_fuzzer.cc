// Fuzz target: the checkpoint scanner over a file of any bytes. Whatever it accepts must be a
// record whose entries are legal: the body rebuilt from its pairs parses back to the same pairs.
// The body parser alone, given the input as a body, either fails or gives pairs that rebuild
// into a body that parses to the same pairs.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "file/base/checkpointing.h"
#include "file/base/inputbuffer.h"
#include "file/memfile/memfile.h"

namespace {

std::string Rebuild(const CheckpointRecord::Pairs& pairs) {
  std::string body;
  for (const auto& [key, value] : pairs) body += key + " " + value + "\n";
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);

  CheckpointRecord::Pairs pairs;
  if (CheckpointRecord::parse_record(contents, &pairs)) {
    CheckpointRecord::Pairs reparsed;
    CHECK(CheckpointRecord::parse_record(Rebuild(pairs), &reparsed));
    CHECK(reparsed == pairs);
  }

  InputBuffer in(StringFile("/fuzz/checkpoint", contents, DISALLOW_MMAP), 1 << 16);
  std::vector<CheckpointRecord*> records;
  CheckpointRecord* last = CheckpointRecord::ReadNextN(&in, INT_MAX, &records, nullptr);
  CHECK(records.empty() == (last == nullptr));
  for (CheckpointRecord* record : records) {
    CheckpointRecord::Pairs entries;
    for (int i = 0; i < record->length(); ++i) {
      std::string key, value;
      record->GetEntryPair(i, &key, &value);
      entries.emplace_back(key, value);
    }
    CheckpointRecord::Pairs reparsed;
    CHECK(CheckpointRecord::parse_record(Rebuild(entries), &reparsed));
    CHECK(reparsed == entries);
    CHECK_LE(record->length(), static_cast<int>(size));
    delete record;
  }
  CHECK(in.CloseFile());
  return 0;
}
