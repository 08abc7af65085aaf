// Decodes varints from arbitrary bytes through the Reader forms, with every window size and both
// reading modes, and checks that they all agree, that a refused decode leaves the cursor where it
// was, and that the canonical form accepts exactly the shortest encodings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "skarnel/bytes/varint_reading.h"
#include "testing/skarnel/test_streams.h"

namespace {

using skarnel_testing::WindowReader;

struct Decoded {
  bool ok;
  uint64_t value;
  uint64_t length;
};

template <typename Value>
Decoded Decode(const std::string& data, size_t window, bool ahead, bool canonical) {
  WindowReader reader(data, {.window = window, .tolerates_reading_ahead = ahead});
  Value value = 0;
  bool ok;
  if constexpr (sizeof(Value) == 4) {
    ok = canonical ? skarnel::varint_internal::ReadVarint32Slow<true>(reader, value)
                   : skarnel::varint_internal::ReadVarint32Slow<false>(reader, value);
  } else {
    ok = canonical ? skarnel::varint_internal::ReadVarint64Slow<true>(reader, value)
                   : skarnel::varint_internal::ReadVarint64Slow<false>(reader, value);
  }
  CHECK(reader.ok());
  if (!ok) CHECK_EQ(reader.pos(), 0u) << "a refused decode moved the cursor";
  return {ok, ok ? uint64_t{value} : 0, ok ? reader.pos() : 0};
}

// The length of the shortest encoding of `value`.
uint64_t ShortestLength(uint64_t value) {
  uint64_t length = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++length;
  }
  return length;
}

template <typename Value>
void CheckAllAgree(const std::string& data) {
  for (const bool canonical : {false, true}) {
    const Decoded expected = Decode<Value>(data, data.size() + 1, false, canonical);
    for (size_t window = 1; window <= 11; ++window) {
      for (const bool ahead : {false, true}) {
        const Decoded got = Decode<Value>(data, window, ahead, canonical);
        CHECK_EQ(got.ok, expected.ok) << "window " << window << " ahead " << ahead;
        CHECK_EQ(got.value, expected.value);
        CHECK_EQ(got.length, expected.length);
      }
    }
    if (expected.ok && canonical) CHECK_EQ(expected.length, ShortestLength(expected.value));
    if (!canonical) {
      const Decoded strict = Decode<Value>(data, data.size() + 1, false, true);
      // The canonical form accepts a lenient decode exactly when it is the shortest encoding.
      CHECK_EQ(strict.ok, expected.ok && expected.length == ShortestLength(expected.value));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
  CheckAllAgree<uint32_t>(input);
  CheckAllAgree<uint64_t>(input);
  return 0;
}
