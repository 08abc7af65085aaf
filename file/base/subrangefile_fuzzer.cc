// Fuzz target: sub-range windows built from arbitrary ranges, as a checkpoint file's data gives
// them. A list of ranges is accepted exactly when ValidateSubranges accepts it, and an accepted
// list is non-negative, increasing and free of overflow; a single range gives a window of
// non-negative size whatever its numbers. Reads at arbitrary positions never reach outside the
// inner file and return exactly the bytes the ranges name, up to the first byte the inner file
// lacks.
//
// Input: one byte with the number of ranges (mod 9), then 16 bytes per range (offset and
// length, little-endian), then reads of 9 bytes each (position, and a length in 16-byte steps).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/cord.h"
#include "file/base/options.h"
#include "file/base/subrangefile.h"
#include "testing/fake_file_system.h"

namespace {

using subrangefile::SubRange;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Has(size_t n) const { return size_ - at_ >= n; }
  uint8_t Byte() { return Has(1) ? data_[at_++] : 0; }
  int64_t Int64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(Byte()) << (8 * i);
    return static_cast<int64_t>(value);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The bytes the window shows, up to the first byte the inner file lacks.
std::string WindowBytes(const std::vector<SubRange>& ranges, const std::string& inner) {
  std::string window;
  for (const SubRange& range : ranges) {
    if (range.length == 0) continue;
    const auto inner_size = static_cast<int64_t>(inner.size());
    const int64_t available =
        range.offset >= inner_size ? 0 : std::min(range.length, inner_size - range.offset);
    if (available > 0) window.append(inner, range.offset, available);
    if (available < range.length) break;
  }
  return window;
}

// Reads at the positions the input gives and compares with the window's bytes.
void Exercise(File* file, const std::vector<SubRange>& ranges, const std::string& inner,
              Input* in) {
  int64_t size = 0;
  for (const SubRange& range : ranges) size += range.length;
  CHECK_EQ(file->Size(), size);
  const std::string window = WindowBytes(ranges, inner);
  for (int i = 0; i < 4 && in->Has(9); ++i) {
    const int64_t position = in->Int64();
    const int64_t length = in->Byte() * 16;
    std::string buffer(length, '\0');
    const int64_t got = file->PRead(position, buffer.data(), length);
    if (position < 0) {
      CHECK_EQ(got, -1);
      continue;
    }
    const auto window_size = static_cast<int64_t>(window.size());
    const int64_t want = position >= window_size ? 0 : std::min(length, window_size - position);
    CHECK_EQ(got, want) << "position " << position << " length " << length;
    CHECK(std::memcmp(buffer.data(), window.data() + std::min(position, window_size), want) == 0);

    absl::Cord out;
    file->PRead(position, &out, length, file::PartialRead()).IgnoreError();
    CHECK_EQ(static_cast<int64_t>(out.size()), want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::string inner_bytes(256, '\0');
  for (size_t i = 0; i < inner_bytes.size(); ++i) inner_bytes[i] = static_cast<char>(i);
  File* inner = new file_testing::StringFile("/inner", &inner_bytes);

  std::vector<SubRange> ranges;
  const int count = in.Byte() % 9;
  for (int i = 0; i < count && in.Has(16); ++i) {
    const int64_t offset = in.Int64();
    const int64_t length = in.Int64();
    ranges.push_back({offset, length});
  }

  if (!ranges.empty()) {
    const SubRange first = ranges.front();
    File* single =
        ReadWriteSubRangeFile("/subrange/one", inner, first.offset, first.length, NOT_OWNED);
    const bool valid = SubRange::ValidateSubranges({first}).ok();
    Exercise(single, valid ? std::vector<SubRange>{first} : std::vector<SubRange>{{0, 0}},
             inner_bytes, &in);
    CHECK_EQ(single->PWrite(-1, "x", 1), -1);
    CHECK(single->Close(file::Defaults()).ok());
  }

  const bool valid = SubRange::ValidateSubranges(ranges).ok();
  absl::StatusOr<File*> many = SubRangeFile("/subrange/many", inner, ranges, NOT_OWNED);
  CHECK_EQ(many.ok(), valid);
  if (many.ok()) {
    int64_t previous_end = 0;
    for (const SubRange& range : ranges) {
      CHECK(range.offset >= previous_end && range.length >= 0);
      CHECK_LE(range.length, INT64_MAX - range.offset);
      previous_end = range.offset + range.length;
    }
    Exercise(*many, ranges, inner_bytes, &in);
    CHECK(inner_bytes.size() == 256);
    CHECK((*many)->Close(file::Defaults()).ok());
  }
  CHECK(inner->Close(file::Defaults()).ok());
  return 0;
}
