/*
 * Tests Reader's base-class paths through WindowReader, a test reader over a string that hands out
 * its data in windows of a chosen size, so reads cross window boundaries. WindowWriter and
 * WindowBackwardWriter serve as copy destinations. The status helpers Annotate, SetMessage and
 * StatusCodeToErrno are also tested. Failures are checked by code and by full message, including
 * the "; at byte N" suffix that open readers add.
 */
#include "skarnel/bytes/reader.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/cord.h"
#include "gtest/gtest.h"
#include "skarnel/base/chain.h"
#include "testing/skarnel/test_streams.h"
#include "util/task/status_trail.h"

namespace skarnel {
namespace {

using skarnel_testing::WindowBackwardWriter;
using skarnel_testing::WindowReader;
using skarnel_testing::WindowReaderOptions;
using skarnel_testing::WindowWriter;

// A repeating a-to-z pattern, so a byte out of place changes the comparison.
std::string Pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(ReaderTest, ShortSourceReadsWhatItHas) {
  // 4 bytes buffered and 3 more in the source.
  WindowReader array_reader("0123456", {.window = 4});
  // Pull fills the first 4-byte window; Read(10) then copies 4, pulls the last 3, copies them and
  // fails wanting 3 more.
  ASSERT_TRUE(array_reader.Pull());
  char array[10];
  size_t length_read = 0;
  EXPECT_FALSE(array_reader.Read(10, array, length_read));
  EXPECT_EQ(length_read, 7u);
  EXPECT_EQ(std::string(array, 7), "0123456");
  EXPECT_TRUE(array_reader.ok()) << "the end of the data is not a failure";
  EXPECT_EQ(array_reader.pos(), 7u);

  WindowReader string_reader("0123456", {.window = 4});
  ASSERT_TRUE(string_reader.Pull());
  std::string text = "old";
  // The 7 bytes read are kept after "old" rather than rolled back.
  EXPECT_FALSE(string_reader.Read(10, text));
  EXPECT_EQ(text, "old0123456");
}

TEST(ReaderTest, LargeReadsIntoChainsAndCordsCrossWindows) {
  const std::string data = Pattern(200000);
  WindowReader chain_reader(data, {.window = 1000});
  Chain chain;
  chain.Append("x");
  // 150000 bytes in 1000-byte windows cross 150 windows, and "x" stays at the chain's front.
  EXPECT_TRUE(chain_reader.Read(150000, chain));
  EXPECT_EQ(std::string(chain), "x" + data.substr(0, 150000));
  // Only 50000 bytes remain, so the read fails but appends all of them, leaving 1 + 200000 bytes.
  EXPECT_FALSE(chain_reader.Read(60000, chain));
  EXPECT_EQ(chain.size(), 1u + 200000);

  WindowReader cord_reader(data, {.window = 700});
  absl::Cord cord("y");
  EXPECT_TRUE(cord_reader.Read(100000, cord));
  EXPECT_EQ(std::string(cord), "y" + data.substr(0, 100000));
  size_t length_read = 0;
  // 100000 bytes remain, one short of the request, so length_read is 100000 and the cord holds all
  // the data.
  EXPECT_FALSE(cord_reader.Read(100001, cord, length_read));
  EXPECT_EQ(length_read, 100000u);
  EXPECT_EQ(std::string(cord), "y" + data);
}

TEST(ReaderTest, ReadSomeReadsAtLeastOneByte) {
  WindowReader reader("abcdefghij", {.window = 3});
  char array[10];
  EXPECT_TRUE(reader.ReadSome(0, array));
  EXPECT_EQ(reader.pos(), 0u);
  EXPECT_TRUE(reader.pulls().empty()) << "nothing is pulled for an empty request";
  // ReadSome takes only what one 3-byte window gives, "abc", moving pos to 3.
  EXPECT_TRUE(reader.ReadSome(10, array));
  EXPECT_EQ(reader.pos(), 3u);
  std::string text;
  // The next window is "def": the string gets 2 bytes and the chain the last "f". The cord then
  // gets the fresh window "ghi", and the string gets "j", the final byte.
  EXPECT_TRUE(reader.ReadSome(2, text));
  EXPECT_EQ(text, "de");
  Chain chain;
  EXPECT_TRUE(reader.ReadSome(100, chain));
  EXPECT_EQ(std::string(chain), "f");
  absl::Cord cord;
  size_t length_read = 0;
  EXPECT_TRUE(reader.ReadSome(100, cord, length_read));
  EXPECT_EQ(length_read, 3u);
  EXPECT_TRUE(reader.ReadSome(100, text));
  EXPECT_EQ(text, "dej");
  EXPECT_FALSE(reader.ReadSome(100, text));
  EXPECT_TRUE(reader.ok());
}

TEST(ReaderTest, CopiesToWritersAndBackwardWriters) {
  const std::string data = Pattern(5000);
  WindowReader reader(data, {.window = 64});
  WindowWriter writer(100);
  writer.Start();
  // 3000 is above the 255-byte inline limit, so the copy goes through CopySlow across 64-byte
  // windows.
  EXPECT_TRUE(reader.Copy(uint64_t{3000}, writer));
  size_t copied = 0;
  EXPECT_TRUE(reader.CopySome(10, writer, copied));
  // CopySome may stop at the end of a window or of the writer's room, so only the bounds 1 to 10
  // are checked.
  EXPECT_GE(copied, 1u);
  EXPECT_LE(copied, 10u);
  const size_t at = 3000 + copied;
  EXPECT_EQ(writer.written(), data.substr(0, at));

  WindowBackwardWriter backward(50);
  backward.Write("END");
  EXPECT_TRUE(reader.Copy(size_t{1000}, backward));  // through a chain
  EXPECT_TRUE(reader.Copy(size_t{100}, backward));   // straight into its room
  // The backward writer puts later copies first: the 100 bytes, then the 1000, then "END".
  EXPECT_EQ(backward.written(), data.substr(at + 1000, 100) + data.substr(at, 1000) + "END");
  // Fewer than 900 bytes remain, so the copy fails while the reader stays healthy.
  EXPECT_FALSE(reader.Copy(uint64_t{1000}, writer));
  EXPECT_TRUE(reader.ok());
}

TEST(ReaderTest, SeekingForwardOnly) {
  WindowReader reader("0123456789", {.window = 4});
  std::string text;
  ASSERT_TRUE(reader.Read(6, text));
  // Reading 6 bytes through 4-byte windows leaves a window covering positions 4 to 8, so Seek(5)
  // only moves the cursor.
  EXPECT_TRUE(reader.Seek(5));  // inside the window
  EXPECT_EQ(reader.pos(), 5u);
  // Position 2 lies before the window, and the message shows the position unchanged at 5.
  EXPECT_FALSE(reader.Seek(2));
  EXPECT_EQ(reader.status().code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(reader.status().message(), "Reader::Seek() backwards not supported; at byte 5");

  WindowReader forward("0123456789", {.window = 4});
  EXPECT_TRUE(forward.Seek(9));
  EXPECT_EQ(forward.pos(), 9u);
  EXPECT_FALSE(forward.Seek(100));
  EXPECT_TRUE(forward.ok()) << "seeking past the end stops at the end, healthy";
  EXPECT_EQ(forward.pos(), 10u);
}

TEST(ReaderTest, VerifyEnd) {
  WindowReader at_end("abc", {.window = 4});
  std::string text;
  ASSERT_TRUE(at_end.Read(3, text));
  // All 3 bytes were read and the source is empty, so the pull fails and VerifyEnd passes.
  EXPECT_TRUE(at_end.VerifyEnd());

  WindowReader sized("abcdefg", {.window = 4, .knows_size = true});
  ASSERT_TRUE(sized.Read(2, text));
  EXPECT_FALSE(sized.VerifyEnd());
  EXPECT_EQ(sized.status().code(), absl::StatusCode::kInvalidArgument);
  // The remaining length is 7 minus position 2.
  EXPECT_EQ(sized.status().message(),
            "End of data expected; remaining length: 5; at byte 2");

  WindowReader unsized("abcdefg", {.window = 4});
  EXPECT_FALSE(unsized.VerifyEnd());
  // Without a known size, no remaining length is added.
  EXPECT_EQ(unsized.status().message(), "End of data expected; at byte 0");
}

TEST(ReaderTest, UnsupportedDefaultsAndClosing) {
  WindowReader reader("abcdef", {.window = 4});
  EXPECT_FALSE(reader.Size().has_value());
  EXPECT_EQ(reader.status().message(), "Reader::Size() not supported; at byte 0");
  WindowReader second("abcdef");
  EXPECT_EQ(second.NewReader(0), nullptr);
  EXPECT_EQ(second.status().message(), "Reader::NewReader() not supported; at byte 0");
  WindowReader overflowing("abcdef");
  EXPECT_FALSE(overflowing.FailOverflow());
  EXPECT_EQ(overflowing.status().code(), absl::StatusCode::kResourceExhausted);
  EXPECT_EQ(overflowing.status().message(), "Reader position overflow; at byte 0");

  WindowReader closing("abcdef", {.window = 4});
  std::string text;
  ASSERT_TRUE(closing.Read(3, text));
  // Closing keeps position 3 but drops the window, leaving a null cursor.
  EXPECT_TRUE(closing.Close());
  EXPECT_EQ(closing.pos(), 3u);
  EXPECT_EQ(closing.available(), 0u);
  EXPECT_EQ(closing.cursor(), nullptr);
}

TEST(ReaderDeathTest, StringSizeOverflowEndsTheProcess) {
  EXPECT_DEATH(
      {
        WindowReader reader("abc");
        std::string text = "x";
        reader.Read(text.max_size(), text);
      },
      "Failed precondition of Reader::ReadSlow\\(string&\\): string size overflow");
}

TEST(StatusHelpersTest, StatusCodeToErrno) {
  struct Case {
    int code, errno_value;
  };
  // The codes are absl::StatusCode values 0 to 16, plus 17, which is outside them and falls to the
  // default EIO.
  for (const Case& c : std::vector<Case>{{0, 0},        {1, ECANCELED}, {2, EIO},
                                         {3, EINVAL},   {4, ETIMEDOUT}, {5, ENOENT},
                                         {6, EEXIST},   {7, EACCES},    {8, ENOSPC},
                                         {9, EINVAL},   {10, EDEADLK},  {11, ERANGE},
                                         {12, ENOTSUP}, {13, EIO},      {14, EAGAIN},
                                         {15, EIO},     {16, EACCES},   {17, EIO}}) {
    EXPECT_EQ(StatusCodeToErrno(static_cast<absl::StatusCode>(c.code)), c.errno_value)
        << "code " << c.code;
  }
}

TEST(StatusHelpersTest, Annotate) {
  EXPECT_TRUE(Annotate(absl::OkStatus(), "y").ok());
  EXPECT_EQ(Annotate(absl::NotFoundError("x"), "y").code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(Annotate(absl::NotFoundError("x"), "y").message(), "x; y");
  // An empty message yields the detail alone, and an empty detail leaves the message as it was.
  EXPECT_EQ(Annotate(absl::NotFoundError(""), "y").message(), "y");
  EXPECT_EQ(Annotate(absl::NotFoundError("x"), "").message(), "x");

  absl::Status status = absl::DataLossError("x");
  // A custom payload must survive the rebuilt status.
  status.SetPayload("type.example/payload", absl::Cord("kept"));
  const absl::Status annotated = Annotate(status, "y");
  EXPECT_EQ(annotated.code(), absl::StatusCode::kDataLoss);
  EXPECT_EQ(annotated.GetPayload("type.example/payload"), absl::Cord("kept"));
}

TEST(StatusHelpersTest, SetMessagePutsTheNewLocationFirst) {
  const absl::Status first = SetMessage(absl::InternalError("a"), "b");
  const absl::Status second = SetMessage(first, "c");
  EXPECT_EQ(second.message(), "c");
  const std::vector<util::StatusSourceLocation> trail = util::GetSourceLocations(second);
  ASSERT_EQ(trail.size(), 2u);
  // Each SetMessage defaults `location` to its call site, and the second call comes later in this
  // file, so the larger `line` field in entry 0 shows that the newest location leads the trail.
  EXPECT_GT(trail[0].line, trail[1].line);
}

}  // namespace
}  // namespace skarnel
