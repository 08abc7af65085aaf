/*
 * Exercises the Writer base through test writers whose windows are smaller than the data, so the
 * slow tails and pushes run, and through RestrictedChainWriter for sharing, closing, position
 * overflow and failure. Written bytes are compared with the expected concatenations, and failure
 * messages with the exact annotated texts.
 */
#include "skarnel/bytes/writer.h"

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "skarnel/base/chain.h"
#include "skarnel/bytes/backward_writer.h"
#include "skarnel/bytes/restricted_chain_writer.h"
#include "testing/skarnel/test_streams.h"

namespace skarnel {
namespace {

using skarnel_testing::WindowBackwardWriter;
using skarnel_testing::WindowWriter;

// A repeating a-to-z sequence, so a misplaced or dropped piece changes the compared text.
std::string Pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Records which of the zeros and chars tails run.
class ZerosRecordingWriter : public WindowWriter {
 public:
  using WindowWriter::WindowWriter;
  // Records each length and then defers to the base behaviour, so the output is unchanged.
  bool WriteZerosSlow(uint64_t length) override {
    zeros_calls.push_back(length);
    return WindowWriter::WriteZerosSlow(length);
  }
  std::vector<uint64_t> zeros_calls;
};

TEST(WriterTest, WriteSlowFillsTheWindowThenPushes) {
  WindowWriter writer(30);
  writer.Start();
  const std::string text = Pattern(100);
  EXPECT_TRUE(writer.Write(absl::string_view(text)));
  ASSERT_FALSE(writer.pushes().empty());
  // With a 30-byte window, the first 30 bytes are copied and the first push asks for at least 1
  // byte, recommending the remaining 70.
  EXPECT_EQ(writer.pushes()[0], (std::pair<size_t, size_t>(1, 70)));
  EXPECT_EQ(writer.written(), text);
  EXPECT_EQ(writer.pos(), 100u);
}

// The 16-byte window is far smaller than each input, so every kind goes through its slow tail; the
// moved 1000-byte string is longer than kMaxBytesToCopy and takes the hand-over path.
TEST(WriterTest, ChainsCordsAndMovedStrings) {
  WindowWriter writer(16);
  writer.Start();
  Chain chain;
  chain.Append(absl::string_view(Pattern(500)));
  chain.Append("tail");
  EXPECT_TRUE(writer.Write(chain));
  absl::Cord cord("flat");
  cord.Append(absl::Cord(absl::string_view(Pattern(600))));
  EXPECT_TRUE(writer.Write(cord));
  std::string moved = Pattern(1000);
  EXPECT_TRUE(writer.Write(std::move(moved)));
  EXPECT_EQ(writer.written(), Pattern(500) + "tail" + "flat" + Pattern(600) + Pattern(1000));
}

TEST(WriterTest, FloatingPointText) {
  WindowWriter writer(8);
  writer.Start();
  writer.Write(0.1);
  writer.Write(' ');
  writer.Write(1e20);
  writer.Write(' ');
  writer.Write(0.5f);
  writer.Write(' ');
  // %g keeps six significant digits, so 123456789 becomes 1.23457e+08, longer than the 8-byte
  // window.
  writer.Write(static_cast<long double>(123456789.0));
  EXPECT_EQ(writer.written(), "0.1 1e+20 0.5 1.23457e+08");
}

TEST(WriterTest, CharsOfZeroAreZeros) {
  ZerosRecordingWriter writer(3);
  writer.Start();
  // The tail is called directly with '\0' and must forward exactly one WriteZerosSlow call for the
  // whole length.
  EXPECT_TRUE(writer.WriteCharsSlow(5, '\0'));
  EXPECT_EQ(writer.zeros_calls, std::vector<uint64_t>{5});
  // Seven bytes exceed the 3-byte window, so this fill goes through FillSlow with 'z'.
  EXPECT_TRUE(writer.WriteChars(7, 'z'));
  EXPECT_EQ(writer.written(), std::string(5, '\0') + "zzzzzzz");
}

TEST(WriterTest, UnsupportedDefaultsFailWithTheirTexts) {
  struct Case {
    std::function<void(WindowWriter&)> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](WindowWriter& w) { EXPECT_FALSE(w.Seek(5)); }, "Writer::Seek() not supported"},
      {[](WindowWriter& w) { EXPECT_FALSE(w.Size().has_value()); },
       "Writer::Size() not supported"},
      {[](WindowWriter& w) { EXPECT_FALSE(w.Truncate(0)); }, "Writer::Truncate() not supported"},
      {[](WindowWriter& w) { EXPECT_EQ(w.ReadMode(0), nullptr); },
       "Writer::ReadMode() not supported"},
      {[](WindowWriter& w) { EXPECT_FALSE(w.FailOverflow()); }, "Writer position overflow"}};
  // Each case gets a fresh writer with "abc" already written, so the annotation reads "at byte 3".
  for (const Case& c : cases) {
    WindowWriter writer(8);
    writer.Start();
    writer.Write("abc");
    c.call(writer);
    EXPECT_EQ(writer.status().message(), c.message + "; at byte 3");
    // OnFail dropped the window, so the cursor is null and the next inline write falls through to
    // its tail.
    EXPECT_EQ(writer.cursor(), nullptr) << "a failed writer drops its window";
    EXPECT_FALSE(writer.Write("more"));
  }
}

TEST(BackwardWriterTest, WritesLandBeforeEarlierOnes) {
  WindowBackwardWriter writer(3);
  EXPECT_TRUE(writer.Write("ab"));
  EXPECT_TRUE(writer.Write("cd"));
  // Each write lands before the earlier ones, so the text reads in the reverse order of the calls.
  EXPECT_EQ(writer.written(), "cdab");
  const std::string long_text = Pattern(50);
  EXPECT_TRUE(writer.Write(absl::string_view(long_text)));
  EXPECT_EQ(writer.written(), long_text + "cdab");
  Chain chain;
  chain.Append(absl::string_view(Pattern(300)));
  chain.Append("!");
  EXPECT_TRUE(writer.Write(chain));
  absl::Cord cord("x");
  cord.Append(absl::Cord(absl::string_view(Pattern(700))));
  EXPECT_TRUE(writer.Write(cord));
  EXPECT_TRUE(writer.WriteZeros(4));
  EXPECT_EQ(writer.written(), std::string(4, '\0') + "x" + Pattern(700) + Pattern(300) + "!" +
                                  long_text + "cdab");
  // The position counts every byte written, whatever its direction.
  EXPECT_EQ(writer.pos(), writer.written().size());
}

TEST(BackwardWriterTest, FailuresAndText) {
  WindowBackwardWriter writer(4);
  writer.Write(0.25);
  EXPECT_EQ(writer.written(), "0.25");
  EXPECT_FALSE(writer.Truncate(0));
  // The backward writer has its own message prefix; "at byte 4" follows the four characters of
  // "0.25".
  EXPECT_EQ(writer.status().message(), "BackwardWriter::Truncate() not supported; at byte 4");
  WindowBackwardWriter overflowing(4);
  EXPECT_FALSE(overflowing.FailOverflow());
  // Nothing was written, so the annotation gives position 0.
  EXPECT_EQ(overflowing.status().message(), "BackwardWriter position overflow; at byte 0");
}

TEST(RestrictedChainWriterTest, ClosedWriterLeavesExactlyWhatWasWritten) {
  RestrictedChainWriter writer;
  EXPECT_TRUE(writer.Write("0123456789"));
  // While the writer is open, the chain also holds the unwritten window; Close trims it.
  EXPECT_GT(writer.dest().size(), 10u) << "the window counts in the chain while open";
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(writer.dest().size(), 10u);
  EXPECT_EQ(std::string(writer.dest()), "0123456789");
  EXPECT_EQ(writer.pos(), 10u);
}

TEST(RestrictedChainWriterTest, ChainsAndCordsAreShared) {
  RestrictedChainWriter writer;
  writer.Write("head ");
  Chain large;
  large.Append(absl::string_view(Pattern(5000)));
  // The address of the first block, so sharing can be checked by pointer identity after the write.
  const absl::string_view block = *large.blocks().begin();
  writer.Write(large);
  const std::string text = Pattern(3000);
  // The releaser does nothing; text stays alive in the test's scope for as long as the cord needs
  // it.
  writer.Write(absl::MakeCordFromExternal(text, [] {}));
  writer.WriteZeros(70000);
  writer.Write(" end");
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(std::string(writer.dest()),
            "head " + Pattern(5000) + text + std::string(70000, '\0') + " end");
  bool shares_chain = false;
  bool shares_cord = false;
  for (Chain::BlockIterator iter = writer.dest().blocks().begin();
       iter != writer.dest().blocks().end(); ++iter) {
    // A destination block that starts at the same address as the source data was shared, not
    // copied.
    shares_chain |= (*iter).data() == block.data();
    shares_cord |= (*iter).data() == text.data();
  }
  EXPECT_TRUE(shares_chain);
  EXPECT_TRUE(shares_cord);
}

// Starts the position just below the top of the 64-bit range.
class HighPositionChainWriter : public RestrictedChainWriter {
 public:
  // set_start_pos is protected, so a subclass is needed to start the position high.
  explicit HighPositionChainWriter(uint64_t position) { set_start_pos(position); }
};

TEST(RestrictedChainWriterTest, PositionOverflowFails) {
  // Starting 5 below the maximum, room for 10 more bytes would run past the 64-bit position range.
  HighPositionChainWriter writer(std::numeric_limits<uint64_t>::max() - 5);
  EXPECT_FALSE(writer.PushSlow(10, 0));
  EXPECT_EQ(writer.status().code(), absl::StatusCode::kResourceExhausted);
  EXPECT_EQ(writer.status().message(),
            "Writer position overflow; at byte " +
                std::to_string(std::numeric_limits<uint64_t>::max() - 5));
  EXPECT_FALSE(writer.Write(absl::string_view(Pattern(100))));
  EXPECT_FALSE(writer.Close());
  // The failed push left nothing in the chain.
  EXPECT_EQ(writer.dest().size(), 0u);
}

TEST(RestrictedChainWriterTest, AFailureGivesTheWindowBack) {
  RestrictedChainWriter writer;
  writer.Write("abc");
  // 100 differs from the position 3, so the call reaches SeekSlow and fails as unsupported.
  EXPECT_FALSE(writer.Seek(100));
  EXPECT_EQ(std::string(writer.dest()), "abc") << "no unwritten bytes stay in the chain";
}

}  // namespace
}  // namespace skarnel
