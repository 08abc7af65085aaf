/*
 * Tests the legacy file helpers on in-memory files: path depth and grouping, string and IOBuffer
 * reads and writes, and proto loading from text, binary and bad contents. UnknownSizeFile reports
 * a size of -1, which sends ReadFileToString down its piece loop and makes ReadFileToIOBuffer
 * refuse the file. With fail_after set, it also turns the end of its data into an error. Tests
 * that register files under /memfile/utils unregister them at their end. SetUpTestSuite runs
 * VorpexInitializer::RunInitializers once before the suite's tests.
 */
#include "file/base/fileutils.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "base/literal_tag.h"
#include "base/vorpex_initializer.h"
#include "file/base/file.h"
#include "file/base/options.h"
#include "file/base/stat.pb.h"
#include "file/memfile/memfile.h"
#include "file/memfile/memfile_kinds.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_handles.h"
#include "iobuffer/iobuffer.h"

namespace file {
namespace {

using ::testing::ElementsAre;
using ::file_testing::FilePtr;

// A file of unknown size whose reads fail after `good` bytes.
class UnknownSizeFile : public MemFile {
 public:
  using MemFile::Read;

  UnknownSizeFile(absl::string_view good, bool fail_after)
      : MemFile("/unknown", good, DISALLOW_MMAP), fail_after_(fail_after) {}

  // -1 is the value that the helpers take as a size that cannot be told.
  int64_t Size() override { return -1; }
  absl::Status Read(absl::Cord* out, int64_t length, const Options& options) override {
    // Once every byte has been read, a fail_after file answers each further read with
    // DataLossError, so the reader never sees a clean end of file.
    if (fail_after_ && eof()) return absl::DataLossError("broken");
    return MemFile::Read(out, length, options);
  }

 private:
  const bool fail_after_;
};

class FileUtilsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  }
};

TEST_F(FileUtilsTest, CountPathDepth) {
  struct Case {
    absl::string_view path;
    int depth;
  };
  // Empty components of "/a//b/" add nothing, the final ".." of "./a/./b/.." undoes "b", and
  // "e/../f/g" drops back to 0 after "e" before reaching 2.
  for (const Case& c : std::vector<Case>{{"../../a", 1},
                                         {"/", 0},
                                         {"", 0},
                                         {"a/b", 2},
                                         {"/a//b/", 2},
                                         {"./a/./b/..", 1},
                                         {"e/../f/g", 2}}) {
    EXPECT_EQ(CountPathDepth(c.path), c.depth) << "path: " << c.path;
  }
}

TEST_F(FileUtilsTest, BreadthFirstSplit) {
  const std::vector<std::string> paths = {"a/b", "c", "./d", "e/../f/g"};
  // Starts non-empty, so the check also shows that old groups are cleared.
  std::vector<std::vector<int>> indices = {{7}};
  BreadthFirstSplitIndex(paths, &indices);
  EXPECT_THAT(indices, ElementsAre(ElementsAre(1, 2), ElementsAre(0, 3)));
  std::vector<std::vector<std::string>> groups;
  BreadthFirstSplit(paths, &groups);
  // The string form groups the same way: "c" and "./d" at depth 1 first, then the two paths at
  // depth 2.
  EXPECT_THAT(groups, ElementsAre(ElementsAre("c", "./d"), ElementsAre("a/b", "e/../f/g")));
  // No paths give no groups, again replacing what indices held.
  BreadthFirstSplitIndex({}, &indices);
  EXPECT_TRUE(indices.empty());
}

TEST_F(FileUtilsTest, LegacyStringReader) {
  // Starts with other text to show that the result replaces it rather than appending.
  std::string out = "old";
  // A known size of 5 takes the sized branch.
  EXPECT_TRUE(ReadFileToString(FilePtr(StringFile("/s", "known", DISALLOW_MMAP)).get(), &out));
  EXPECT_EQ(out, "known");
  // An unknown size takes the piece loop, which clears out before appending.
  EXPECT_TRUE(ReadFileToString(FilePtr(new UnknownSizeFile("unknown", false)).get(), &out));
  EXPECT_EQ(out, "unknown");
  EXPECT_FALSE(ReadFileToString(FilePtr(new UnknownSizeFile("then fails", true)).get(), &out))
      << "a failed piece read is not the end of the file";
}

TEST_F(FileUtilsTest, IOBufferRoundTrip) {
  const std::string text(3000, 'z');
  MemFileRegister("/memfile/utils/io", text, DISALLOW_MMAP);
  IOBuffer buffer;
  ASSERT_TRUE(ReadFileToIOBuffer("/memfile/utils/io", &buffer));
  EXPECT_EQ(buffer.ToString(), text);
  std::string written;
  FilePtr out(MutableStringFile("/out", &written, NOT_OWNED));
  // Writing consumes the buffer, which is why it is empty afterwards.
  ASSERT_TRUE(WriteIOBufferToFile(&buffer, out.get()));
  EXPECT_EQ(written, text);
  EXPECT_TRUE(buffer.IsEmpty());
  // No file is registered at this path, so the open fails.
  EXPECT_FALSE(ReadFileToIOBuffer("/memfile/utils/none", &buffer));
  EXPECT_FALSE(ReadFileToIOBuffer(FilePtr(new UnknownSizeFile("x", false)).get(), &buffer))
      << "a size that cannot be told is a failure";
  MemFileUnregister("/memfile/utils/io");
}

TEST_F(FileUtilsTest, WritingToAReadOnlyFileFails) {
  IOBuffer buffer;
  buffer.Append("abc", 3);
  // This StringFile takes no writes, so the function fails at its first Write.
  FilePtr file(StringFile("/ro", "", DISALLOW_MMAP));
  EXPECT_FALSE(WriteIOBufferToFile(&buffer, file.get()));
  EXPECT_FALSE(WriteIOBufferToFile(&buffer, "/memfile/utils/ro")) << "the store opens read-only";
}

TEST_F(FileUtilsTest, ReadFileToProtoTakesTextOrBinary) {
  tech::file::StatProto stat;
  stat.set_length(42);
  stat.set_owner("me");
  // The same message as text and as binary bytes, plus contents that neither parser accepts.
  MemFileRegister("/memfile/utils/text", "length: 42 owner: \"me\"", DISALLOW_MMAP);
  const std::string binary = stat.SerializeAsString();
  MemFileRegister("/memfile/utils/binary", binary, DISALLOW_MMAP);
  MemFileRegister("/memfile/utils/bad", "length: {", DISALLOW_MMAP);
  tech::file::StatProto read;
  ASSERT_TRUE(ReadFileToProto("/memfile/utils/text", &read));
  // Comparing serialized bytes checks every field at once.
  EXPECT_EQ(read.SerializeAsString(), binary);
  read.Clear();
  ASSERT_TRUE(ReadFileToProto("/memfile/utils/binary", &read));
  EXPECT_EQ(read.SerializeAsString(), binary);
  EXPECT_FALSE(ReadFileToProto("/memfile/utils/bad", &read));
  EXPECT_FALSE(ReadFileToProto("/memfile/utils/none", &read));
  // The death message holds the text of the failed CHECK condition followed by the streamed file
  // name.
  EXPECT_DEATH(ReadFileToProtoOrDie("/memfile/utils/none", &read),
               "ReadFileToProto\\(file_name, proto\\).*file_name: /memfile/utils/none");
  for (const char* name : {"/memfile/utils/text", "/memfile/utils/binary", "/memfile/utils/bad"}) {
    MemFileUnregister(name);
  }
}

}  // namespace
}  // namespace file
