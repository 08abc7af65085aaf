/*
 * Tests for the helpers, run against three drivers: the in-memory store under "/memfile", a fake
 * writable factory under "/fake/", and a recording factory under "/rec/" that keeps the options
 * each file is opened and closed with. Both fake factories are registered lazily through
 * function-local statics, so a test that writes under their prefix calls Fake() or Recording()
 * first. RecordingLimit captures the events and throttle amounts the copy loop reports, so tests
 * can pin the exact sequence of reads and writes.
 */
#include "file/base/helpers.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "base/literal_tag.h"
#include "base/vorpex_initializer.h"
#include "file/bandwidthlimit/bandwidthlimit.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/options.h"
#include "file/base/stat.pb.h"
#include "file/memfile/memfile.h"
#include "file/memfile/memfile_kinds.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_handles.h"
#include "security/credentials/principal.pb.h"
#include "testing/fake_file_system.h"

namespace file {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::file_testing::FilePtr;

// Matches only when both the code and the whole message equal the expected values; a substring is
// not enough.
MATCHER_P2(StatusIs, code, message, "") {
  return arg.code() == code && arg.message() == message;
}

// A writable driver under "/fake/", registered once for the whole test program.
file_testing::FakeFileFactory& Fake() {
  // The factory is created and registered on the first call and never deleted, so registration
  // happens once however many tests call Fake().
  static file_testing::FakeFileFactory* const fake = [] {
    auto* factory = new file_testing::FakeFileFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/fake/"));
    return factory;
  }();
  return *fake;
}

// A driver under "/rec/" whose files record the options they are opened and closed with.
class RecordingFactory : public file_testing::FakeFileFactory {
 public:
  // Close records its options in the owner before delegating, so tests can inspect what
  // SetContents passed at close.
  class RecordingFile : public MutableStrFile {
   public:
    RecordingFile(std::string* contents, RecordingFactory* owner)
        : MutableStrFile("/rec/file", contents, NOT_OWNED, DISALLOW_MMAP), owner_(owner) {}
    absl::Status Close(const Options& options) override {
      owner_->close_options.push_back(options);
      return MutableStrFile::Close(options);
    }

   private:
    // Not owned; the factory lives for the whole process as a static.
    RecordingFactory* owner_;
  };

  // Every open, whatever the path or mode, clears the shared contents and returns a new file that
  // writes into it, so contents holds only the latest file's bytes.
  absl::Status Open(absl::string_view /*path*/, absl::string_view /*mode*/, File** file,
                    const Options& options) override {
    open_options.push_back(options);
    contents.clear();
    *file = new RecordingFile(&contents, this);
    return absl::OkStatus();
  }

  std::string contents;
  std::vector<Options> open_options;
  std::vector<Options> close_options;
};

RecordingFactory& Recording() {
  static RecordingFactory* const recording = [] {
    auto* factory = new RecordingFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/rec/"));
    return factory;
  }();
  return *recording;
}

// A bandwidth limit that records what the copy loop tells it.
class RecordingLimit : public BandwidthLimit {
 public:
  // Never waits; records the delta and returns 0.
  double Throttle(int64_t delta) override {
    throttled.push_back(delta);
    return 0;
  }
  int64_t bandwidth() override { return 0; }
  void AddEvent(BandwidthLimitEvent::EventContext context, BandwidthLimitEvent::EventType type,
                int64_t bytes) override {
    // Every event from the copy helpers is expected to carry the COPY context.
    EXPECT_EQ(context, BandwidthLimitEvent::COPY);
    events.emplace_back(type, bytes);
  }

  std::vector<int64_t> throttled;
  std::vector<std::pair<int, int64_t>> events;
};

class HelpersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs the "module" initializers once for the suite, before any test.
    VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  }
};

TEST_F(HelpersTest, GetContentsReadsWholeFiles) {
  MemFileRegister("/memfile/helpers/text", "some text", DISALLOW_MMAP);
  MemFileRegister("/memfile/helpers/empty", "", DISALLOW_MMAP);
  std::string text;
  ASSERT_TRUE(GetContents("/memfile/helpers/text", &text, Defaults()).ok());
  EXPECT_EQ(text, "some text");
  absl::Cord cord;
  ASSERT_TRUE(GetContents("/memfile/helpers/text", &cord, Defaults()).ok());
  EXPECT_EQ(cord, "some text");
  absl::StatusOr<std::string> empty = GetContents("/memfile/helpers/empty", Defaults());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  // A missing memfile yields NOT_FOUND with the path in the message.
  EXPECT_THAT(GetContents("/memfile/helpers/none", Defaults()).status(),
              StatusIs(absl::StatusCode::kNotFound, "File not found: /memfile/helpers/none"));
  MemFileUnregister("/memfile/helpers/text");
  MemFileUnregister("/memfile/helpers/empty");
}

TEST_F(HelpersTest, GetBinaryProtoParsesStoredMessages) {
  tech::file::StatProto stat;
  stat.set_length(7);
  stat.set_owner("owner");
  const std::string bytes = stat.SerializeAsString();
  MemFileRegister("/memfile/helpers/stat.binarypb", bytes, ALLOW_MMAP);
  tech::file::StatProto read;
  ASSERT_TRUE(GetBinaryProto("/memfile/helpers/stat.binarypb", &read, Defaults()).ok());
  EXPECT_EQ(read.SerializeAsString(), bytes);

  // These bytes fail ParsePartialFromString, which produces the wire-format message carrying the
  // type name.
  MemFileRegister("/memfile/helpers/garbage", "\xff\xff\xff", DISALLOW_MMAP);
  EXPECT_THAT(GetBinaryProto("/memfile/helpers/garbage", &read, Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Could not parse file contents of /memfile/helpers/garbage as "
                       "wire-format protobuf of type tech.file.StatProto"));

  // An empty file parses as an empty VessaUserProto, which then fails IsInitialized because
  // user_id is unset.
  MemFileRegister("/memfile/helpers/incomplete", "", DISALLOW_MMAP);
  security::credentials::VessaUserProto user;
  EXPECT_THAT(GetBinaryProto("/memfile/helpers/incomplete", &user, Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Could not parse file contents of /memfile/helpers/incomplete, result "
                       "uninitialized: user_id"));
  // Open failures pass through with their own code.
  EXPECT_EQ(GetBinaryProto("/memfile/helpers/none", &read, Defaults()).code(),
            absl::StatusCode::kNotFound);
  // Unregistering keeps the store clean for other tests.
  for (const char* name : {"/memfile/helpers/stat.binarypb", "/memfile/helpers/garbage",
                           "/memfile/helpers/incomplete"}) {
    MemFileUnregister(name);
  }
}

TEST_F(HelpersTest, GetTextProtoNamesTheFirstError) {
  MemFileRegister("/memfile/helpers/stat.textpb", "length: 7\nowner: \"o\"\n", DISALLOW_MMAP);
  tech::file::StatProto read;
  ASSERT_TRUE(GetTextProto("/memfile/helpers/stat.textpb", &read, Defaults()).ok());
  EXPECT_EQ(read.length(), 7);
  EXPECT_EQ(read.owner(), "o");

  MemFileRegister("/memfile/helpers/bad.textpb", "length: 7\n  bogus: 1\nother: 2\n",
                  DISALLOW_MMAP);
  // Line and column are the parser's, counted from 0; "other" is not reported.
  EXPECT_THAT(GetTextProto("/memfile/helpers/bad.textpb", &read, Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Failed to parse StatProto proto from text.  First failure is at line 1 "
                       "column 7 in file '/memfile/helpers/bad.textpb'.  Proto parser error:\n"
                       "Message type \"tech.file.StatProto\" has no field named \"bogus\"."));

  // Empty text leaves required fields unset. Whether the parser reports this through the collector
  // or only by returning false, the result is FAILED_PRECONDITION.
  MemFileRegister("/memfile/helpers/user.textpb", "", DISALLOW_MMAP);
  security::credentials::VessaUserProto user;
  EXPECT_EQ(GetTextProto("/memfile/helpers/user.textpb", &user, Defaults()).code(),
            absl::StatusCode::kFailedPrecondition)
      << "a message missing required fields is not parsed";
  for (const char* name : {"/memfile/helpers/stat.textpb", "/memfile/helpers/bad.textpb",
                           "/memfile/helpers/user.textpb"}) {
    MemFileUnregister(name);
  }
}

TEST_F(HelpersTest, ReadStringAndBuffers) {
  // The file holds 13 bytes, and seeking to 10 leaves three.
  FilePtr file(StringFile("/s", "0123456789abc", DISALLOW_MMAP));
  ASSERT_TRUE(file->Seek(10, Defaults()).ok());
  absl::StatusOr<std::string> tail = ReadString(file.get(), 10, Defaults());
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ(*tail, "abc");
  // At the end nothing is read, so the StatusOr form returns OUT_OF_RANGE rather than an empty
  // string.
  EXPECT_EQ(ReadString(file.get(), 10, Defaults()).status().code(),
            absl::StatusCode::kOutOfRange);

  char buffer[8] = {};
  // Rejected before any read, because partial reads need bytes_read.
  EXPECT_THAT(ReadToBuffer(file.get(), buffer, 8, nullptr, PartialRead()),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "bytes_read must be non-null if partial reads are requested"));
  int64_t bytes_read = 0;
  // PRead takes an explicit offset, independent of the position ReadString left behind.
  EXPECT_TRUE(PReadToBuffer(file.get(), 2, buffer, 4, &bytes_read, Defaults()).ok());
  EXPECT_EQ(bytes_read, 4);
  EXPECT_EQ(absl::string_view(buffer, 4), "2345");
  // Two bytes remain from offset 11, so 2 are copied and OUT_OF_RANGE is returned.
  EXPECT_EQ(PReadToBuffer(file.get(), 11, buffer, 8, &bytes_read, Defaults()).code(),
            absl::StatusCode::kOutOfRange);
  EXPECT_EQ(bytes_read, 2);
  // The negative offset fails with a code other than OUT_OF_RANGE, so nothing is copied and
  // bytes_read becomes -1.
  EXPECT_EQ(PReadToBuffer(file.get(), -1, buffer, 8, &bytes_read, Defaults()).code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(bytes_read, -1);

  absl::StatusOr<int64_t> size = GetSize(file.get(), Defaults());
  ASSERT_TRUE(size.ok());
  // GetSize reports the full length by stat, not what remains after the position.
  EXPECT_EQ(*size, 13);
}

TEST_F(HelpersTest, SetContentsRoundTrips) {
  // Registers the "/fake/" driver before its first use.
  Fake();
  ASSERT_TRUE(SetContents("/fake/round", "first", Defaults()).ok());
  EXPECT_EQ(GetContents("/fake/round", Defaults()).value(), "first");
  ASSERT_TRUE(SetContents("/fake/round", absl::Cord("second"), Defaults()).ok());
  EXPECT_EQ(GetContents("/fake/round", Defaults()).value(), "second");
  // Writing empty data still truncates the existing file.
  ASSERT_TRUE(SetContents("/fake/round", "", Defaults()).ok());
  EXPECT_EQ(GetContents("/fake/round", Defaults()).value(), "");
  EXPECT_EQ(SetContents("/memfile/helpers/ro", "x", Defaults()).code(),
            absl::StatusCode::kInvalidArgument)
      << "the store refuses write modes";
}

TEST_F(HelpersTest, SetContentsMakesImmutableFilesAtClose) {
  RecordingFactory& recording = Recording();
  Options options;
  options.mutable_open_file()->mutable_stat()->set_immutable(true);
  // Requests an immutable file through the open options, which SetContents moves to the close.
  ASSERT_TRUE(SetContents("/rec/file", "data", options).ok());
  EXPECT_EQ(recording.contents, "data");
  ASSERT_EQ(recording.open_options.size(), 1u);
  EXPECT_FALSE(recording.open_options[0].open_file().stat().has_immutable())
      << "the file is opened mutable";
  EXPECT_FALSE(recording.open_options[0].write().partial_write());
  EXPECT_TRUE(recording.open_options[0].write().has_partial_write());
  ASSERT_EQ(recording.close_options.size(), 1u);
  // Immutability arrives only with the close, after the data was written.
  EXPECT_EQ(recording.close_options[0].close().mutability(), tech::file::CloseOptions::IMMUTABLE);
}

TEST_F(HelpersTest, TextAndBinaryProtosRoundTrip) {
  Fake();
  tech::file::StatProto stat;
  stat.set_length(3);
  stat.set_group("g");
  ASSERT_TRUE(SetTextProto("/fake/stat.textpb", stat, Defaults()).ok());
  ASSERT_TRUE(SetBinaryProto("/fake/stat.binarypb", stat, Defaults()).ok());
  tech::file::StatProto text, binary;
  ASSERT_TRUE(GetTextProto("/fake/stat.textpb", &text, Defaults()).ok());
  ASSERT_TRUE(GetBinaryProto("/fake/stat.binarypb", &binary, Defaults()).ok());
  // Comparing serialized forms checks that both round trips restore every field that was set.
  EXPECT_EQ(text.SerializeAsString(), stat.SerializeAsString());
  EXPECT_EQ(binary.SerializeAsString(), stat.SerializeAsString());

  security::credentials::VessaUserProto user;
  EXPECT_THAT(SetBinaryProto("/fake/user", user, Defaults()),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Cannot serialize proto, missing required field user_id"));
  // The failed initialization check returns before SetContents runs, so no file is created.
  EXPECT_EQ(Fake().files.count("/fake/user"), 0u);
}

TEST_F(HelpersTest, AppendStringToFileCreatesThenAppends) {
  // Removing the file makes the first append take the create branch and the second take the "r+"
  // branch.
  Fake().files.erase("/fake/log");
  ASSERT_TRUE(AppendStringToFile("/fake/log", "one;", Defaults()).ok());
  ASSERT_TRUE(AppendStringToFile("/fake/log", "two;", Defaults()).ok());
  EXPECT_EQ(Fake().files["/fake/log"], "one;two;");
}

TEST_F(HelpersTest, CopyBytesInChunks) {
  FilePtr from(StringFile("/from", "hello world", DISALLOW_MMAP));
  std::string copied;
  FilePtr to(MutableStringFile("/to", &copied, NOT_OWNED));
  Options options;
  // A 4-byte chunk with a 5-byte count forces one full chunk and then a 1-byte remainder.
  options.mutable_copy_options()->set_copy_chunk_bytes(4);
  RecordingLimit limit;
  ASSERT_TRUE(CopyBytes(from.get(), to.get(), 5, &limit, options).ok());
  EXPECT_EQ(copied, "hello");
  // START carries position 0, and each read is followed by its write.
  EXPECT_THAT(limit.events, ElementsAre(Pair(BandwidthLimitEvent::START, 0),
                                        Pair(BandwidthLimitEvent::READ, 4),
                                        Pair(BandwidthLimitEvent::WRITE, 4),
                                        Pair(BandwidthLimitEvent::READ, 1),
                                        Pair(BandwidthLimitEvent::WRITE, 1)));
  EXPECT_THAT(limit.throttled, ElementsAre(0, 4, 1));

  // Continues from position 5 with no limit: " wor" is copied, then the short last read of "ld"
  // ends the source, and those bytes are still written.
  ASSERT_TRUE(CopyBytesToEnd(from.get(), to.get(), nullptr, options).ok());
  EXPECT_EQ(copied, "hello world");
  // Default options take the chunk size from the flag.
  ASSERT_TRUE(CopyBytesToEnd(from.get(), to.get(), nullptr, Defaults()).ok())
      << "copying at the end copies nothing";
  EXPECT_EQ(copied, "hello world");
}

TEST_F(HelpersTest, CopyBytesArgumentsAndFailures) {
  FilePtr from(StringFile("/from", "abc", DISALLOW_MMAP));
  std::string copied;
  FilePtr to(MutableStringFile("/to", &copied, NOT_OWNED));
  EXPECT_THAT(CopyBytes(nullptr, to.get(), 1, nullptr, Defaults()),
              StatusIs(absl::StatusCode::kInvalidArgument, "from"));
  EXPECT_THAT(CopyBytesToEnd(from.get(), nullptr, nullptr, Defaults()),
              StatusIs(absl::StatusCode::kInvalidArgument, "to"));
  EXPECT_THAT(CopyBytes(from.get(), to.get(), -1, nullptr, Defaults()),
              StatusIs(absl::StatusCode::kInvalidArgument, "nbytes"));

  RecordingLimit limit;
  // A zero count finishes after the START event alone.
  EXPECT_TRUE(CopyBytes(from.get(), to.get(), 0, &limit, Defaults()).ok());
  EXPECT_THAT(limit.events, ElementsAre(Pair(BandwidthLimitEvent::START, 0)));

  // The position is still 0, and asking for 10 bytes of a 3-byte source gets OUT_OF_RANGE, which
  // count mode returns as an error.
  EXPECT_EQ(CopyBytes(from.get(), to.get(), 10, nullptr, Defaults()).code(),
            absl::StatusCode::kOutOfRange)
      << "a source shorter than the count is an error";

  // A new source starts again at position 0.
  FilePtr fresh(StringFile("/from", "abc", DISALLOW_MMAP));
  // Writes to this StringFile fail with UNIMPLEMENTED, as the expectation below shows.
  FilePtr read_only(StringFile("/ro", "", DISALLOW_MMAP));
  RecordingLimit failing;
  EXPECT_EQ(CopyBytesToEnd(fresh.get(), read_only.get(), &failing, Defaults()).code(),
            absl::StatusCode::kUnimplemented);
  // The WRITE_ERROR event carries the three buffered bytes the write could not take.
  EXPECT_EQ(failing.events.back(), std::make_pair(int{BandwidthLimitEvent::WRITE_ERROR},
                                                  int64_t{3}));
}

TEST_F(HelpersTest, ByteSinkKeepsTheFirstFailure) {
  std::string written;
  FilePtr file(MutableStringFile("/sink", &written, NOT_OWNED));
  // With no status pointer, the sink writes and flushes but has nowhere to report failures.
  std::unique_ptr<NUVIOx_strings::ByteSink> sink(NewFileByteSink(file.get()));
  sink->Append("ab", 2);
  sink->Append("cd", 2);
  sink->Flush();
  EXPECT_EQ(written, "abcd");

  FilePtr read_only(StringFile("/ro", "", DISALLOW_MMAP));
  absl::Status status;
  std::unique_ptr<NUVIOx_strings::ByteSink> failing(
      NewFileByteSink(read_only.get(), &status, Defaults()));
  failing->Append("x", 1);
  failing->Flush();
  EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
  EXPECT_THAT(std::string(status.message()), HasSubstr("writing to file"));
  // Only the first failure is kept, so a later flush leaves no trace in the status.
  EXPECT_THAT(std::string(status.message()), Not(HasSubstr("flushing")));
}

TEST_F(HelpersTest, ByteSourceReadsTheFile) {
  FilePtr file(StringFile("/source", "0123456789", DISALLOW_MMAP));
  // The loop drains the source piece by piece with Peek and Skip until Available reaches 0.
  std::unique_ptr<FileByteSource> source(NewFileByteSource(file.get(), 4));
  EXPECT_EQ(source->Available(), 10u);
  std::string read;
  while (source->Available() > 0) {
    absl::string_view piece = source->Peek();
    ASSERT_FALSE(piece.empty());
    read.append(piece.data(), piece.size());
    source->Skip(piece.size());
  }
  EXPECT_EQ(read, "0123456789");
}

}  // namespace
}  // namespace file
