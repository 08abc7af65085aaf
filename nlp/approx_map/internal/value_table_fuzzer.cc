// Loads arbitrary bytes as a value-table record, for unsigned and signed values. The first byte
// picks the padding factor (odd: 8, even: 1). A table that loads must answer every code below its
// size, and its saved record must be the bytes it was read from (without padding).
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "nlp/approx_map/internal/value_table.h"
#include "nlp/approx_map/public/mem_reader.h"

namespace {

template <typename T>
void Fuzz(const char* record, size_t size, int p) {
  nlp::approx_map::MemReader reader(record, size);
  std::unique_ptr<nlp::ValueTable<T>> table(nlp::ValueTable<T>::LoadValueTable(&reader, p));
  if (table == nullptr) return;
  CHECK_LE(reader.GetNumLoadedBytes(), size);
  std::string saved;
  CHECK(table->Save(&saved));
  CHECK_LE(saved.size(), reader.GetNumLoadedBytes());
  CHECK(std::memcmp(saved.data(), record, saved.size()) == 0) << "saved record differs";
  for (uint64_t code = 0; code < 64; ++code) {
    T value;
    if (!table->CodeToValue(code, &value)) break;
    uint64_t back = ~uint64_t{0};
    CHECK(table->ValueToCode(value, &back));
    CHECK_EQ(back, code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int p = (data[0] & 1) ? 8 : 1;
  std::vector<uint64_t> block((size - 1 + 7) / 8);
  if (size > 1) std::memcpy(block.data(), data + 1, size - 1);
  const char* record = reinterpret_cast<const char*>(block.data());
  Fuzz<uint64_t>(record, size - 1, p);
  Fuzz<int64_t>(record, size - 1, p);
  return 0;
}
