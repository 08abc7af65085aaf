/*
 * Exercises the default ByteSource::CopyTo with a source that yields at most three bytes per Peek,
 * so one copy must span several pieces and stop cleanly at the end.
 */
#include "strings/bytestream.h"

#include <string>
#include <utility>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

// A source over a string that hands out at most `piece` bytes at a time.
class PiecewiseSource : public ByteSource {
 public:
  PiecewiseSource(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}
  size_t Available() const override { return data_.size() - pos_; }
  absl::string_view Peek() override {
    // substr clamps to the bytes left, so the last piece is shorter and the piece is empty once
    // pos_ reaches the size.
    return absl::string_view(data_).substr(pos_, piece_);
  }
  void Skip(size_t n) override { pos_ += n; }

 private:
  std::string data_;
  size_t piece_;
  size_t pos_ = 0;
};

class StringSink : public ByteSink {
 public:
  void Append(const char* data, size_t n) override { out.append(data, n); }
  std::string out;
};

TEST(ByteSourceTest, CopyToCrossesPiecesAndStopsAtTheEnd) {
  PiecewiseSource source("abcdefg", 3);
  StringSink sink;
  source.CopyTo(&sink, 5);
  EXPECT_EQ(sink.out, "abcde");
  EXPECT_EQ(source.Available(), 2u);
  // Ten are asked for with only "fg" left; CopyTo copies those two and stops on the empty piece.
  source.CopyTo(&sink, 10);
  EXPECT_EQ(sink.out, "abcdefg");
  EXPECT_EQ(source.Available(), 0u);
}

}  // namespace
}  // namespace NUVIOx_strings
