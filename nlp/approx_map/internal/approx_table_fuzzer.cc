// Loads arbitrary bytes as an approximate-table record and queries it with keys drawn from the
// input. The first byte picks the padding factor (odd: 8, even: 1); the record follows in an
// 8-aligned block of exactly its size, read in place.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <vector>

#include "nlp/approx_map/internal/approx_table.h"
#include "nlp/approx_map/internal/bloomier_filter.h"
#include "nlp/approx_map/public/mem_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int p = (data[0] & 1) ? 8 : 1;
  std::vector<uint64_t> block((size - 1 + 7) / 8);
  if (size > 1) std::memcpy(block.data(), data + 1, size - 1);
  nlp::approx_map::MemReader reader(block.data(), size - 1);
  std::unique_ptr<nlp::ApproxTable> table(nlp::ApproxTable::LoadApproxTable(&reader, p));
  if (table == nullptr) return 0;
  // Keys from a simple generator seeded by the input's length.
  uint64_t key = size * 0x9E3779B97F4A7C15ull;
  uint64_t code = 0;
  for (int i = 0; i < 256; ++i) {
    key = key * 6364136223846793005ull + 1442695040888963407ull;
    table->Query(key, &code);
    if (auto* bounded = dynamic_cast<nlp::BoundedTable*>(table.get())) {
      bounded->BoundedQuery(key, static_cast<uint64_t>(i), &code);
    }
  }
  table->IncreaseFalsePositiveRate(data[0] >> 1);
  table->Query(key, &code);
  return 0;
}
