/*
 * Tests DataInfo: what each constructor fills in and what it leaves at defaults, the exact error
 * lines IsValid logs for each rejection, the DebugString layout and chunk sharing between copies.
 * A ScopedLogCollector gathers the error-severity log lines so each case can compare them as a
 * list.
 */
#include "i18n/input/engine/hmm/internal/storage/data_info.h"

#include <string>
#include <vector>

#include "absl/strings/str_format.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_test_models.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::i18n_input::engine::hmm::data_model_testing::ChunkOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fd constructor selects MMAP_FILE and leaves data_path empty; the chunk constructor leaves fd
// at -1. No constructor sets a creator name or load options.
TEST(DataInfoTest, ConstructorsFillTheirFieldsAndDefaultTheRest) {
  const DataInfo empty;
  EXPECT_EQ(empty.data_type, proto::UNKNOWN_DATA_TYPE);
  EXPECT_EQ(empty.file_type, DataInfo::UNKNOWN_FILE_TYPE);
  EXPECT_EQ(empty.fd, -1);

  const DataInfo by_path(proto::STATIC_DICTIONARY_DATA, "/a");
  EXPECT_EQ(by_path.file_type, DataInfo::MMAP_FILE);
  EXPECT_EQ(by_path.data_path, "/a");

  const DataInfo by_name("TestBlobModel", "/b", DataInfo::NON_MMAP_FILE);
  EXPECT_EQ(by_name.data_type, proto::SPECIFIED_TYPE_NAME);
  EXPECT_EQ(by_name.type_name, "TestBlobModel");
  EXPECT_EQ(by_name.file_type, DataInfo::NON_MMAP_FILE);

  const DataInfo by_fd(proto::WORD_ID_TABLE_DATA, 5, 16, 32);
  EXPECT_EQ(by_fd.file_type, DataInfo::MMAP_FILE);
  EXPECT_EQ(by_fd.fd, 5);
  EXPECT_EQ(by_fd.offset, 16);
  EXPECT_EQ(by_fd.length, 32);
  EXPECT_TRUE(by_fd.data_path.empty());

  const DataInfo by_chunk(proto::WORD_ID_TABLE_DATA, ChunkOf("abc"));
  EXPECT_EQ(by_chunk.file_type, DataInfo::MEMORY_CHUNK);
  EXPECT_EQ(by_chunk.fd, -1);
  EXPECT_EQ(by_chunk.memory_chunk.GetSize(), 3u);
  for (const DataInfo* info : {&empty, &by_path, &by_name, &by_fd, &by_chunk}) {
    EXPECT_TRUE(info->creator_type_name.empty());
    EXPECT_TRUE(info->serialized_load_option.empty());
  }
}

// Each case lists every error line expected; an empty list means the case must log nothing at
// error severity, rejection or not.
TEST(DataInfoTest, IsValidLogsTheReasonOfEveryRejection) {
  struct Case {
    std::string label;
    DataInfo info;
    bool valid;
    std::vector<std::string> errors;
  };
  DataInfo path_and_fd(proto::STATIC_DICTIONARY_DATA, "/a");
  path_and_fd.fd = 3;
  DataInfo bad_file_type(proto::STATIC_DICTIONARY_DATA, "/a", DataInfo::MEMORY_CHUNK);
  DataInfo bad_creator(proto::WORD_ID_TABLE_DATA, ChunkOf("abc"));
  bad_creator.creator_type_name = "X";
  DataInfo good_creator(proto::WORD_ID_TABLE_DATA, ChunkOf("abc"));
  good_creator.creator_type_name = "GenericDataModelCreator";
  DataInfo other_negative_fd(proto::WORD_ID_TABLE_DATA, ChunkOf("abc"));
  other_negative_fd.fd = -2;
  // The cases below cover each branch of IsValid.
  const Case kCases[] = {
      {"chunk", DataInfo(proto::WORD_ID_TABLE_DATA, ChunkOf("abc")), true, {}},
      {"empty chunk", DataInfo(proto::WORD_ID_TABLE_DATA, MemoryChunk()), true, {}},
      {"type 0", DataInfo(proto::UNKNOWN_DATA_TYPE, ChunkOf("abc")), false,
       {"Invalid data type."}},
      {"path and fd", path_and_fd, false, {"Should not specify both file_path and fd."}},
      {"non-mmap file", DataInfo(proto::STATIC_DICTIONARY_DATA, "/a", DataInfo::NON_MMAP_FILE),
       false, {"NON_MMAP_FILE is only supported for server use."}},
      {"chunk file type with a path", bad_file_type, false,
       {"File type must be either MMAP_FILE or NON_MMAP_FILE."}},
      {"fd range 0, 0", DataInfo(proto::WORD_ID_TABLE_DATA, 3, 0, 0), false,
       {"Invalid offset 0 or length 0"}},
      {"fd negative offset", DataInfo(proto::WORD_ID_TABLE_DATA, 3, -1, 8), false,
       {"Invalid offset -1 or length 8"}},
      {"fd range", DataInfo(proto::WORD_ID_TABLE_DATA, 0, 0, 1), true, {}},
      {"other negative fd", other_negative_fd, false, {}},
      {"registered type name", DataInfo("TestBlobModel", "/a"), true, {}},
      {"alias type name", DataInfo("TestBlobModelAlias", "/a"), true, {}},
      {"unregistered type name", DataInfo("TrigramModel", "/a"), false,
       {"Invalid data type: TrigramModel"}},
      {"alias of an alias", DataInfo("TestBlobModelAliasAlias", "/a"), false,
       {"Invalid data type: TestBlobModelAliasAlias"}},
      {"unknown creator", bad_creator, false, {"Invalid data model creator type: X"}},
      {"generic creator", good_creator, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // A fresh collector for each case keeps one case's logs out of the next.
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(c.info.IsValid(), c.valid);
    EXPECT_EQ(log.texts(absl::LogSeverity::kError), c.errors);
  }
}

TEST(DataInfoTest, DebugStringListsEveryFieldButTheLoadOptions) {
  // A memory-chunk item; the test also sets the two names and the load options, so the output
  // shows that the options are left out.
  DataInfo info(proto::WORD_ID_TABLE_DATA, ChunkOf("abcd"));
  info.type_name = "T";
  info.creator_type_name = "C";
  info.serialized_load_option = "secret-options";
  // The data type and file type print as their integer enum values, and fd, offset and length keep
  // their defaults.
  EXPECT_EQ(info.DebugString(),
            absl::StrFormat("Data info %p", static_cast<const void*>(&info)) +
                "\n  data_type: 28\n  type_name: T\n  creator_type_name: C\n  file_type: 2"
                "\n  data_path: \n  fd: -1 offset: 0 length: 0\n  memory chunk size: 4");
}

// Copy assignment must keep the same base pointer, so the copy shares the chunk's bytes rather
// than duplicating them.
TEST(DataInfoTest, CopiesShareTheChunk) {
  const DataInfo info(proto::WORD_ID_TABLE_DATA, ChunkOf("abcd"));
  DataInfo copy;
  copy = info;
  EXPECT_EQ(copy.memory_chunk.GetConstBasePointer(), info.memory_chunk.GetConstBasePointer());
  EXPECT_EQ(copy.file_type, DataInfo::MEMORY_CHUNK);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
