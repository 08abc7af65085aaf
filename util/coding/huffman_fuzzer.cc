// Feeds arbitrary bytes to the saved-code reader and the bit reader: a code restored from them
// saves back to the same bytes and yields an encoder table; bit reads stay inside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "absl/log/check.h"
#include "util/coding/bitcoder.h"
#include "util/coding/huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> bytes(data, data + size);
  int consumed = -1;
  if (auto code = HuffmanCode::SafeRestore(bytes.data(), static_cast<int>(bytes.size()),
                                           &consumed)) {
    CHECK_GE(consumed, 12);
    CHECK_LE(static_cast<size_t>(consumed), size);
    std::vector<char> saved;
    code->Save(&saved);
    CHECK_EQ(saved.size(), static_cast<size_t>(consumed));
    CHECK(std::memcmp(saved.data(), bytes.data(), saved.size()) == 0);
    TableEncoder table;
    code->InitializeEncoder(&table);
  }
  BitDecoder reader(bytes.data(), bytes.size());
  for (size_t step = 0; step < size; ++step) {
    uint32_t v;
    const uint8_t op = data[step];
    bool ok;
    if (op < 128) {
      ok = reader.GetGamma(&v);
    } else if (op < 192) {
      ok = reader.GetBits(op & 31, &v);
    } else {
      reader.SkipBits(op & 63);
      ok = true;
    }
    CHECK_GE(reader.bits_left(), 0);
    if (!ok) break;
  }
  return 0;
}
