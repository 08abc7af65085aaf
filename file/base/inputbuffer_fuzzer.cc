// Fuzz target: the buffered reader over a file of any bytes, with a buffer size chosen by the
// input so that reads cross refills. The first two bytes choose the buffer size; the rest is the
// file. Lines read back the file, varints read as the format says and stop after five bytes,
// a whole read gives the file, and positioned reads give the bytes at their position.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/inputbuffer.h"
#include "file/memfile/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int buffer_size = 1 + (data[0] | (data[1] & 0x0F) << 8);
  const std::string contents(reinterpret_cast<const char*>(data) + 2, size - 2);
  const int64_t length = static_cast<int64_t>(contents.size());

  InputBuffer in(StringFile("/fuzz", contents, DISALLOW_MMAP), 1 << 16, buffer_size);
  CHECK_EQ(in.Size(), length);

  std::string rejoined, line;
  int lines = 0;
  while (in.ReadLine(&line)) {
    CHECK(line.find('\n') == std::string::npos);
    rejoined += line;
    rejoined += '\n';
    ++lines;
  }
  CHECK(in.status().ok());
  CHECK(in.eof());
  CHECK_EQ(in.Tell(), length);
  // The last line may lack its line feed.
  CHECK(rejoined == contents || rejoined == contents + "\n") << lines << " lines";

  CHECK(in.Seek(0));
  std::string all;
  in.ReadToString(&all, -1);
  CHECK(all == contents);

  CHECK(in.Seek(0));
  size_t pos = 0;
  uint32_t value = 0;
  while (in.ReadVarint32(&value)) {
    uint32_t expected = 0;
    size_t k = 0;
    for (; k < 5; ++k) {
      CHECK_LT(pos + k, contents.size());
      const uint8_t byte = static_cast<uint8_t>(contents[pos + k]);
      expected |= static_cast<uint32_t>(byte & 0x7F) << (7 * k);
      if ((byte & 0x80) == 0) break;
    }
    pos += k < 5 ? k + 1 : 5;
    CHECK_EQ(value, expected) << "at " << pos;
    CHECK_EQ(in.Tell(), static_cast<int64_t>(pos));
  }

  for (int64_t at : {length / 3, length / 2, length - 1, length, length + 5}) {
    if (at < 0) continue;
    CHECK(in.Seek(at));
    char chunk[37];
    const int64_t got = in.Read(chunk, sizeof(chunk));
    const int64_t expected_size =
        std::max<int64_t>(0, std::min<int64_t>(sizeof(chunk), length - at));
    CHECK_EQ(got, expected_size) << "at " << at;
    CHECK(absl::string_view(chunk, got) ==
          absl::string_view(contents).substr(std::min(at, length), got));
    CHECK(in.Seek(at));
    char small[8];
    if (char* read = in.ReadLine(small, sizeof(small))) {
      CHECK(read == small);
      CHECK_LT(std::strlen(small), sizeof(small));
    }
    in.ReadLineAsString(5);
  }
  return 0;
}
