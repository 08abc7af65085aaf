// Loads arbitrary bytes as a packed-array record and reads every value and bit it admits. The
// first byte picks the padding factor (odd: 8, even: 1); the record follows in an 8-aligned block
// of exactly its size, read in place.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <vector>

#include "nlp/approx_map/internal/approx_array.h"
#include "nlp/approx_map/public/mem_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int p = (data[0] & 1) ? 8 : 1;
  std::vector<uint64_t> block((size - 1 + 7) / 8);
  if (size > 1) std::memcpy(block.data(), data + 1, size - 1);
  nlp::approx_map::MemReader reader(block.data(), size - 1);
  std::unique_ptr<nlp::ApproxArray> array(nlp::ApproxArray::LoadApproxArray(&reader, p));
  if (array == nullptr) return 0;
  uint64_t sum = 0;
  const uint64_t addresses = array->addresses() < 100000 ? array->addresses() : 100000;
  for (uint64_t i = 0; i < addresses; ++i) {
    sum += array->Get(i);
    if (array->GetType() == nlp::ApproxArray::kFastApproxVarWidthArrayCode) {
      sum += static_cast<nlp::FastApproxVarWidthArray*>(array.get())->ReadFast(i);
    }
  }
  const uint64_t bits = array->cells() * 64 < 100000 ? array->cells() * 64 : 100000;
  for (uint64_t i = 0; i < bits; ++i) sum += array->GetBit(i);
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}
