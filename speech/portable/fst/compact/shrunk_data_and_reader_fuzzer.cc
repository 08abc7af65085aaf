// Fuzz target: a shrunk data column read from any bytes, in the current and the older form, in
// map mode (a string stream is never mapped). A column that claims to hold n elements inside its
// words reads every one of them, in sequence and at random, with the same results, and writes
// itself back to a block that reads the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "absl/log/check.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

using nlp_fst::ShrunkDataAndReader;

namespace {

// Element counts to try: small ones, group boundaries and as many as the words could hold.
void ReadElements(const ShrunkDataAndReader& column) {
  const uint64_t most = 32 * column.num_words() + 1;
  for (uint64_t n : {uint64_t{1}, uint64_t{10}, uint64_t{100}, uint64_t{200}, most / 4, most}) {
    if (n == 0 || !column.CanRead(n)) continue;
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t shared = column.reader()->SharedGet(i);
      CHECK_EQ(column.reader()->Get(i), shared) << "at " << i << " of " << n;
    }
    CHECK_EQ(column.reader()->Get(n / 2), column.reader()->SharedGet(n / 2));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool aligned = (data[0] & 1) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::istringstream in(bytes);
  std::optional<ShrunkDataAndReader> column =
      ShrunkDataAndReader::Read(in, /*memorymap=*/true, "fuzz", aligned);
  if (!column.has_value()) return 0;
  CHECK_LE(8 * column->num_words(), bytes.size());
  ReadElements(*column);

  std::ostringstream out;
  CHECK(column->Write(out));
  std::istringstream again(out.str());
  std::optional<ShrunkDataAndReader> reread =
      ShrunkDataAndReader::Read(again, false, "rewritten", true);
  CHECK(reread.has_value());
  CHECK_EQ(reread->num_words(), column->num_words());
  CHECK_EQ(reread->header()[0], column->header()[0]);
  CHECK_EQ(reread->header()[1], column->header()[1]);
  return 0;
}
