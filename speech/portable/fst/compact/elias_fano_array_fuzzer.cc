// Fuzz target: Elias-Fano array blocks read from a stream of any bytes, in map mode (a string
// stream is never mapped). A block that reads answers queries within its size, and writes out to
// a block that reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "absl/log/check.h"
#include "speech/portable/fst/compact/elias_fano_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  const std::optional<speech::EliasFanoArray> array =
      speech::EliasFanoArray::Read(stream, /*memorymap=*/true, "fuzz");
  if (!array.has_value()) return 0;
  CHECK_LE(array->StorageBytes(), size);

  const uint32_t step = std::max<uint32_t>(1, array->Size() / 64);
  for (uint32_t i = 0; i < array->Size(); i += step) {
    const uint64_t value = array->Get(i);
    CHECK_LE(array->LowerBound(value), array->Size());
  }

  std::stringstream again;
  CHECK(array->Write(again));
  const std::optional<speech::EliasFanoArray> reread =
      speech::EliasFanoArray::Read(again, false, "again");
  CHECK(reread.has_value());
  CHECK_EQ(reread->Size(), array->Size());
  CHECK_EQ(reread->StorageBytes(), array->StorageBytes());
  for (uint32_t i = 0; i < array->Size(); i += step) CHECK_EQ(reread->Get(i), array->Get(i));
  return 0;
}
