/*
 * Round-trips one fixed record through every reader and writer endpoint, checks that the mapper
 * copies and hands out pointers only within its bounds and keeps a file map readable after the
 * file is removed, and checks the error each misuse or failed I/O raises.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace io {
namespace {

using marisa_testing::FailsWith;

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  // The process id in the name keeps concurrent test runs from sharing files.
  return std::string((dir != nullptr) ? dir : "/tmp") + "/marisa_io_test_" +
         std::to_string(::getpid()) + "_" + name;
}

// Writes a fixed record (a 32-bit value, 20 zero bytes, a 64-bit value) through `writer`.
void WriteRecord(Writer& writer) {
  writer.write(std::uint32_t{0xAABBCCDD});
  // The 20-byte gap is past the 16-byte buffer, so seek takes its chunked path; the record is 4 +
  // 20 + 8 = 32 bytes.
  writer.seek(20);
  writer.write(std::uint64_t{0x1122334455667788ULL});
}

// Reads the record back and checks it.
void ExpectRecord(Reader& reader) {
  std::uint32_t first = 0;
  reader.read(&first);
  EXPECT_EQ(first, 0xAABBCCDDu);
  reader.seek(20);
  std::uint64_t second = 0;
  reader.read(&second);
  EXPECT_EQ(second, 0x1122334455667788ULL);
}

TEST(IoTest, RecordRoundTripsThroughEveryEndpoint) {
  {  // file name
    const std::string path = TempPath("name");
    {
      // The writer is scoped so that its destructor closes the file it opened by name before the
      // reader opens it.
      Writer writer;
      writer.open(path.c_str());
      WriteRecord(writer);
    }
    Reader reader;
    reader.open(path.c_str());
    ExpectRecord(reader);
    std::remove(path.c_str());
  }
  {  // FILE*
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Writer writer;
    writer.open(file);
    WriteRecord(writer);
    // The writer leaves a foreign FILE* open at its end, so the position goes back to the start
    // for the reader, and the test closes the file itself.
    std::rewind(file);
    Reader reader;
    reader.open(file);
    ExpectRecord(reader);
    std::fclose(file);
  }
  {  // descriptor
    const std::string path = TempPath("fd");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_NE(fd, -1);
    Writer writer;
    writer.open(fd);
    WriteRecord(writer);
    // Reader and writer share the descriptor's file offset, so it must go back to 0 before
    // reading.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    Reader reader;
    reader.open(fd);
    ExpectRecord(reader);
    ::close(fd);
    std::remove(path.c_str());
  }
  {  // streams, and a seek longer than one buffer
    std::ostringstream out;
    Writer writer;
    writer.open(out);
    WriteRecord(writer);
    writer.seek(3000);
    // The 3000 zero bytes go out as 1024 + 1024 + 952, and the size shows that all of them were
    // written.
    EXPECT_EQ(out.str().size(), 4u + 20u + 8u + 3000u);
    std::istringstream in(out.str());
    Reader reader;
    reader.open(in);
    ExpectRecord(reader);
    reader.seek(3000);
  }
}

TEST(IoTest, MapperHandsOutPointersIntoTheBlock) {
  const char block[] = "0123456789abcdef";
  Mapper mapper;
  mapper.open(block, 16);
  std::uint32_t value = 0;
  // Copies the first four bytes; the two uint16_t values then map as a pointer to bytes 4 to 7,
  // and seek(8) uses up the last eight of the 16.
  mapper.map(&value);
  EXPECT_EQ(std::memcmp(&value, "0123", 4), 0);
  const char* ptr = nullptr;
  mapper.map<std::uint16_t>(&ptr, 2);
  EXPECT_EQ(ptr, block + 4);
  mapper.seek(8);
  EXPECT_EQ(mapper.available(), 0u);
  EXPECT_TRUE(FailsWith([&] { mapper.seek(1); }, MARISA_IO_ERROR, "size > avail_"));
}

TEST(IoTest, MapperErrors) {
  Mapper mapper;
  // A closed mapper refuses even a zero-byte seek, since map_data checks is_open before the size.
  EXPECT_TRUE(FailsWith([&] { mapper.seek(0); }, MARISA_STATE_ERROR, "!is_open()"));
  EXPECT_TRUE(FailsWith([&] { mapper.open(nullptr, 4); }, MARISA_NULL_ERROR,
                        "(ptr == NULL) && (size != 0)"));
  EXPECT_TRUE(FailsWith([&] { mapper.open(static_cast<const char*>(nullptr)); },
                        MARISA_NULL_ERROR, "filename == NULL"));
  EXPECT_TRUE(FailsWith([&] { mapper.open(TempPath("missing").c_str()); }, MARISA_IO_ERROR,
                        "::stat(filename, &st) != 0"));
  const std::string empty = TempPath("empty");
  std::ofstream(empty).close();
  // stat and open succeed on the empty file, but a map of length 0 fails.
  EXPECT_TRUE(FailsWith([&] { mapper.open(empty.c_str()); }, MARISA_IO_ERROR,
                        "origin_ == MAP_FAILED"));
  std::remove(empty.c_str());
  // A null block of size 0 opens closed.
  mapper.open(nullptr, 0);
  EXPECT_FALSE(mapper.is_open());
}

TEST(IoTest, MappedFileIsReadable) {
  const std::string path = TempPath("mapped");
  std::ofstream(path, std::ios::binary) << "mapped bytes";
  Mapper mapper;
  mapper.open(path.c_str());
  const char* ptr = nullptr;
  mapper.map<char>(&ptr, 12);
  EXPECT_EQ(std::string(ptr, 12), "mapped bytes");
  // The mapping keeps its own reference to the file, so its bytes stay readable after the name is
  // removed.
  std::remove(path.c_str());  // the map stays valid
  EXPECT_EQ(std::string(ptr, 6), "mapped");
}

TEST(IoTest, ReaderAndWriterErrors) {
  Reader reader;
  std::uint32_t value = 0;
  EXPECT_TRUE(FailsWith([&] { reader.read(&value); }, MARISA_STATE_ERROR, "!is_open()"));
  EXPECT_TRUE(FailsWith([&] { reader.open(-1); }, MARISA_CODE_ERROR, "fd == -1"));
  EXPECT_TRUE(FailsWith([&] { reader.open(static_cast<std::FILE*>(nullptr)); },
                        MARISA_NULL_ERROR, "file == NULL"));
  EXPECT_TRUE(FailsWith([&] { reader.open(TempPath("missing").c_str()); }, MARISA_IO_ERROR,
                        "file == NULL"));

  // Two bytes cannot fill a four-byte value, so the stream read fails.
  std::istringstream short_stream("ab");
  reader.open(short_stream);
  EXPECT_TRUE(FailsWith(
      [&] { reader.read(&value); }, MARISA_IO_ERROR,
      "!stream_->read(static_cast<char *>(buf), static_cast<std::streamsize>(size))"));

  std::istringstream throwing("");
  // With failbit exceptions on, the stream throws std::ios_base::failure, which the reader turns
  // into MARISA_IO_ERROR.
  throwing.exceptions(std::ios::failbit);
  reader.open(throwing);
  EXPECT_TRUE(FailsWith([&] { reader.read(&value); }, MARISA_IO_ERROR, "std::ios_base::failure"));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  // With the write end closed, read on the pipe returns 0 at once, which counts as an I/O error.
  reader.open(fds[0]);
  EXPECT_TRUE(FailsWith([&] { reader.read(&value); }, MARISA_IO_ERROR, "size_read <= 0"));
  ::close(fds[0]);

  Writer writer;
  EXPECT_TRUE(FailsWith([&] { writer.write(value); }, MARISA_STATE_ERROR, "!is_open()"));
  EXPECT_TRUE(FailsWith([&] { writer.open(-1); }, MARISA_CODE_ERROR, "fd == -1"));
  EXPECT_TRUE(FailsWith([&] { writer.open("/nonexistent-dir/file"); }, MARISA_IO_ERROR,
                        "file == NULL"));
  // fwrite to /dev/full is buffered and succeeds; only the flush after it reports the full device.
  // Systems without /dev/full skip this check.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full != nullptr) {
    writer.open(full);
    EXPECT_TRUE(FailsWith([&] { writer.write(value); }, MARISA_IO_ERROR, "::fflush(file_) != 0"));
    std::fclose(full);
  }
}

}  // namespace
}  // namespace io
}  // namespace grimoire
}  // namespace marisa
