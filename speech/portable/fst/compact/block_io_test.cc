/*
 * Tests `MayMapRegion` and `MayMapFile` against a 100-byte file, a second file with different
 * bytes, and a symbolic link to the first file. `MayMapRegion` is asked whether `size` bytes from
 * the stream's current position may be mapped from `source`. `MayMapFile` is asked the same for a
 * whole read in a given `FstReadOptions` mode. Each case opens its own file stream and string
 * stream, so a position set by one case never carries into the next.
 */
#include "speech/portable/fst/compact/block_io.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "gtest/gtest.h"

namespace speech {
namespace block_io {
namespace {

// A 100-byte file, another file of other bytes and a symbolic link to the first.
class MayMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string prefix =
        ::testing::TempDir() + "/block_io_may_map_" + std::to_string(getpid()) + "_";
    file_ = prefix + "file";
    other_file_ = prefix + "other";
    link_ = prefix + "link";
    Write(file_, std::string(100, 'f'));
    Write(other_file_, std::string(100, 'o'));
    // `symlink` fails when the path already exists, so a link left by an earlier run is removed
    // first.
    std::remove(link_.c_str());
    // Only the link's path differs from `file_`; the cases expect it to count as the stream's own
    // file.
    ASSERT_EQ(symlink(file_.c_str(), link_.c_str()), 0) << link_;
  }
  void TearDown() override {
    for (const std::string& path : {file_, other_file_, link_}) std::remove(path.c_str());
  }

  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

  std::string file_;
  std::string other_file_;
  std::string link_;
};

TEST_F(MayMapTest, MapsOnlyTheStreamsOwnFileWithinItsEnd) {
  struct Case {
    const char* name;
    bool string_stream;
    std::string source;
    std::streamoff position;
    uint64_t size;
    bool want;
  };
  // Each position/size pair ends at or before byte 100 only where `want` is true. For example, 16
  // + 84 = 100 fits, while 16 + 85 = 101 runs one byte past the end.
  for (const Case& c : std::vector<Case>{
           {"the stream's file", false, file_, 16, 80, true},
           {"up to the file's end", false, file_, 16, 84, true},
           {"a link to the stream's file", false, link_, 0, 100, true},
           {"one byte past the file's end", false, file_, 16, 85, false},
           {"far past the file's end", false, file_, 16, ~uint64_t{0}, false},
           {"nothing to map", false, file_, 16, 0, false},
           {"another file", false, other_file_, 16, 80, false},
           {"no file of that name", false, file_ + ".missing", 16, 80, false},
           {"a string stream naming a file", true, file_, 16, 80, false},
       }) {
    std::ifstream file_stream(file_, std::ios::binary);
    // The string stream holds the same 100 bytes as the file, so only the kind of stream differs
    // between the two.
    std::istringstream string_stream(std::string(100, 'f'));
    std::istream& stream = c.string_stream ? static_cast<std::istream&>(string_stream)
                                           : static_cast<std::istream&>(file_stream);
    // `MayMapRegion` measures the region from the stream's current position, which this sets.
    stream.seekg(c.position);
    EXPECT_EQ(MayMapRegion(stream, c.source, c.size), c.want) << c.name;
  }
}

TEST_F(MayMapTest, MapModeNeedsTheStreamsOwnFile) {
  struct Case {
    const char* name;
    bool string_stream;
    std::string source;
    nlp_fst::FstReadOptions::FileReadMode mode;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"map mode, the stream's file", false, file_, nlp_fst::FstReadOptions::MAP, true},
           {"read mode", false, file_, nlp_fst::FstReadOptions::READ, false},
           {"another file", false, other_file_, nlp_fst::FstReadOptions::MAP, false},
           {"a string stream", true, file_, nlp_fst::FstReadOptions::MAP, false},
       }) {
    std::ifstream file_stream(file_, std::ios::binary);
    std::istringstream string_stream(std::string(100, 'f'));
    std::istream& stream = c.string_stream ? static_cast<std::istream&>(string_stream)
                                           : static_cast<std::istream&>(file_stream);
    // `source` names the file to map; `mode` alone decides between mapping and reading.
    nlp_fst::FstReadOptions options(c.source);
    options.mode = c.mode;
    EXPECT_EQ(MayMapFile(stream, options), c.want) << c.name;
  }
}

}  // namespace
}  // namespace block_io
}  // namespace speech
