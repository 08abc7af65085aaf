// Fuzz target: the serialized form of an offset map. Deserialize either fails or gives a map
// whose serialized form reads back to the same serialized form, whose offsets map into the texts
// it describes, and that composes with itself without failing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "util/utf8/internal/offset_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);
  absl::StatusOr<OffsetMap> map = OffsetMap::Deserialize(input);
  if (!map.ok()) return 0;

  const std::string serialized = map->Serialize();
  absl::StatusOr<OffsetMap> again = OffsetMap::Deserialize(serialized);
  CHECK_OK(again.status()) << "a serialized map does not read back";
  CHECK_EQ(again->Serialize(), serialized) << "serializing is not stable";

  const int old_length = map->MapBack(INT32_MAX);
  const int new_length = map->MapForward(INT32_MAX);
  CHECK_GE(old_length, 0);
  CHECK_GE(new_length, 0);
  for (int offset : {-1, 0, 1, 2, 3, 7, 64, old_length / 2, old_length - 1, old_length}) {
    const int forward = map->MapForward(offset);
    CHECK(forward >= 0 && forward <= new_length) << offset << " maps forward to " << forward;
  }
  for (int offset : {-1, 0, 1, 2, 3, 7, 64, new_length / 2, new_length - 1, new_length}) {
    const int back = map->MapBack(offset);
    CHECK(back >= 0 && back <= old_length) << offset << " maps back to " << back;
  }
  // Character-aligned mapping over texts of the described lengths, when they are small.
  if (old_length <= 4096 && new_length <= 4096) {
    std::string source, rewritten;
    for (int i = 0; i < old_length; ++i) source.push_back(input[i % input.size()]);
    for (int i = 0; i < new_length; ++i) rewritten.push_back(input[(i * 7) % input.size()]);
    for (int offset = -1; offset <= old_length + 1; offset += 1 + old_length / 16) {
      const int aligned = map->MapForwardAligned(offset, source, rewritten);
      CHECK(aligned >= 0 && aligned <= new_length);
    }
    for (int offset = -1; offset <= new_length + 1; offset += 1 + new_length / 16) {
      const int aligned = map->MapBackAligned(offset, source, rewritten);
      CHECK(aligned >= 0 && aligned <= old_length);
    }
  }

  OffsetMap composed;
  const bool chains = OffsetMap::ComposeOffsetMap(*map, *map, &composed);
  CHECK_EQ(chains, old_length == new_length) << map->DebugString();
  OffsetMap appended = *map;
  appended.AppendAll(*map);
  map->DebugString();
  return 0;
}
