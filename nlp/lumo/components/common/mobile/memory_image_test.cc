/*
 * Builds images with the test writer, reads them back, and checks both what the readers and
 * DataStore serve and what they log. The good-path tests check blob contents, offsets and
 * alignment. RefusesBrokenImages corrupts one part of a valid image per case and requires both an
 * unsuccessful reader and each expected log text. The remaining tests cover out-of-range indexes,
 * a trimmed message that does not parse, short low-level reads, and DataStore lookups by key,
 * including unknown keys, entries without a blob index and a store whose image fails.
 */
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/data_store.h"
#include "nlp/lumo/components/common/mobile/memory_image_reader.h"
#include "testing/lumo/memory_image_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing_lumo::DataStoreImage;
using ::testing_lumo::HeaderFor;
using ::testing_lumo::MemoryImage;
using ::testing_util::ScopedLogCollector;

// Copies a view's bytes so they compare as a string.
std::string View(const DataBlobView& view) { return std::string(view.data, view.size); }

// True when any collected log text contains part, so tests can match a piece of a longer message.
bool Logged(const ScopedLogCollector& log, const std::string& part) {
  for (const std::string& text : log.texts()) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(MemoryImageReaderTest, ReadsBlobsInPlaceAtTheirAlignment) {
  const std::vector<std::string> blobs = {"abc", "defgh", ""};
  // The empty third blob must still get an aligned start.
  const std::string image = MemoryImage(HeaderFor(blobs, 16), "", blobs);
  GeneralMemoryImageReader reader(image.data(), image.size());
  ASSERT_TRUE(reader.success());
  ASSERT_EQ(reader.num_data_blobs(), 3);
  for (int i = 0; i < 3; ++i) {
    const DataBlobView view = reader.data_blob_view(i);
    EXPECT_EQ(View(view), blobs[i]);
    // Offsets are measured from the image start, which is how the reader counts alignment.
    EXPECT_EQ((view.data - image.data()) % 16, 0) << i;
    EXPECT_GE(view.data, image.data());
  }
}

TEST(MemoryImageReaderTest, PadsABlobDueAt37To48) {
  // 25 signature bytes, 4 + 4 header bytes (alignment 16 and one empty blob_info) and 4 + 0
  // trimmed bytes: the blob is due at 37. Trailing bytes are ignored.
  MemoryImageHeader header;
  header.set_alignment(16);
  header.add_blob_info();
  ASSERT_EQ(header.ByteSizeLong(), 4u);
  // The size assertion shows the 8 bytes of "trailing" following the blob at 48. With only one
  // blob_info entry, the reader never looks at them.
  const std::string image = MemoryImage(header, "", {"", "trailing"});
  ASSERT_EQ(image.size(), 48u + 8u);
  GeneralMemoryImageReader reader(image.data(), image.size());
  ASSERT_TRUE(reader.success());
  EXPECT_EQ(reader.data_blob_view(0).data - image.data(), 48);
  EXPECT_EQ(reader.data_blob_view(0).size, 0u);
}

TEST(MemoryImageReaderTest, RefusesBrokenImages) {
  const std::vector<std::string> blobs = {"abcdef"};
  const std::string good = MemoryImage(HeaderFor(blobs, 8), "", blobs);
  MemoryImageHeader big_endian = HeaderFor(blobs, 8);
  big_endian.set_is_little_endian(false);
  MemoryImageHeader zero_alignment = HeaderFor(blobs, 8);
  zero_alignment.set_alignment(0);
  MemoryImageHeader negative_alignment = HeaderFor(blobs, 8);
  negative_alignment.set_alignment(-16);
  MemoryImageHeader negative_size = HeaderFor(blobs, 8);
  negative_size.mutable_blob_info(0)->set_num_bytes(-1);
  MemoryImageHeader huge_size = HeaderFor(blobs, 8);
  huge_size.mutable_blob_info(0)->set_num_bytes(int64_t{1} << 62);
  std::string long_header = good;
  // Byte 28 is the last of the four length bytes after the 25-byte signature. On a little-endian
  // host it is the most significant byte, so the length far exceeds the image.
  long_header[28] = '\x7f';  // header length past the end
  std::string wrong_signature = good;
  // The actual signature in the expected message below differs only in this first byte.
  wrong_signature[0] = 'm';

  struct Case {
    std::string name;
    std::string image;
    std::vector<std::string> messages;
  };
  // Each case gives a name, the bytes to read and log texts that must all appear. 24 bytes is one
  // short of the signature, and 27 leaves only 2 of the 4 length bytes.
  const std::vector<Case> cases = {
      {"24 bytes", good.substr(0, 24), {"Not enough bytes to check signature"}},
      {"signature",
       wrong_signature,
       {"Different signature: actual \"memory image $5%1#o3-1x32\" != expected "
        "\"Memory image $5%1#o3-1x32\""}},
      {"header length",
       long_header,
       {"Not enough bytes: ", "Unable to read header_proto_str"}},
      {"no header length", good.substr(0, 27), {"Unable to read string size"}},
      {"big endian",
       MemoryImage(big_endian, "", blobs),
       {"Memory image is big endian. Local system is different and we don't currently support "
        "conversion between the two."}},
      {"alignment 0", MemoryImage(zero_alignment, "", blobs), {"Unable to align for blob #0"}},
      {"negative alignment",
       MemoryImage(negative_alignment, "", blobs),
       {"Unable to align for blob #0"}},
      {"negative size", MemoryImage(negative_size, "", blobs), {"Not enough bytes for blob #0"}},
      {"huge size", MemoryImage(huge_size, "", blobs), {"Not enough bytes for blob #0"}},
      {"short blob", good.substr(0, good.size() - 1), {"Not enough bytes for blob #0"}},
  };
  for (const Case& c : cases) {
    // A fresh collector per case keeps one case's log from satisfying another.
    ScopedLogCollector log;
    GeneralMemoryImageReader reader(c.image.data(), c.image.size());
    EXPECT_FALSE(reader.success()) << c.name;
    for (const std::string& message : c.messages) {
      EXPECT_TRUE(Logged(log, message)) << c.name << ": " << message;
    }
  }
}

TEST(MemoryImageReaderTest, NullStartIsAnEmptyImage) {
  ScopedLogCollector log;
  // The size is ignored for a null start, so 100 does not matter.
  GeneralMemoryImageReader reader(nullptr, 100);
  EXPECT_FALSE(reader.success());
  EXPECT_TRUE(Logged(log, "Not enough bytes to check signature"));
}

TEST(MemoryImageReaderTest, BlobIndexOutsideRangeGivesEmptyView) {
  const std::vector<std::string> blobs = {"a", "b"};
  const std::string image = MemoryImage(HeaderFor(blobs), "", blobs);
  GeneralMemoryImageReader reader(image.data(), image.size());
  ASSERT_TRUE(reader.success());
  // -1 and 2 are the nearest indexes outside [0, 2) on each side.
  for (int index : {-1, 2}) {
    ScopedLogCollector log;
    const DataBlobView view = reader.data_blob_view(index);
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.size, 0u);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains("Blob index " + std::to_string(index) +
                         " outside range [0, 2); will return empty data chunk"));
  }
}

TEST(MemoryImageReaderTest, TrimmedMessageThatDoesNotParseFailsTheReader) {
  // The general walk accepts this image, so the failure must come from parsing the trimmed bytes
  // in the typed reader.
  const std::string image = MemoryImage(HeaderFor({}), "\xff\xff\xff", {});
  ScopedLogCollector log;
  // MemoryImageHeader serves only as a message type to parse the trimmed bytes into.
  MemoryImageReader<MemoryImageHeader> reader(image.data(), image.size());
  EXPECT_FALSE(reader.success());
  EXPECT_TRUE(Logged(log, "Unable to parse the trimmed proto"));
}

TEST(LowLevelMemReaderTest, ShortReadMovesNothing) {
  const char bytes[4] = {1, 2, 3, 4};
  LowLevelMemReader reader(bytes, 4);
  ScopedLogCollector log;
  char out[10];
  // A failed read leaves both counters as they were, so a shorter read can still follow.
  EXPECT_FALSE(reader.Read(out, 10));
  EXPECT_EQ(reader.consumed(), 0u);
  EXPECT_EQ(reader.remaining(), 4u);
  EXPECT_THAT(log.texts(), Contains("Not enough bytes: available 4 < required 10"));
  EXPECT_TRUE(reader.Read(out, 3));
  EXPECT_EQ(reader.consumed(), 3u);
}

TEST(DataStoreTest, ServesEntriesByName) {
  // Entries are looked up by their keys in the trimmed message. A missing key answers with a null
  // view and an ERROR.
  const std::string image = DataStoreImage({{"net.pb", "network"}, {"tags", "a\nb\n"}});
  memory_image::DataStore store(image);
  ASSERT_TRUE(store.success());
  EXPECT_EQ(View(store.GetData("net.pb")), "network");
  EXPECT_EQ(View(store.GetData("tags")), "a\nb\n");
  ScopedLogCollector log;
  EXPECT_EQ(store.GetData("other").data, nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Unknown key: other; will return empty data chunk"));
}

TEST(DataStoreTest, EmptyImageKnowsNoKey) {
  // An image with no blobs and an empty trimmed message is still a valid store.
  const std::string image = MemoryImage(HeaderFor({}), "", {});
  memory_image::DataStore store(image);
  ASSERT_TRUE(store.success());
  ScopedLogCollector log;
  EXPECT_EQ(store.GetData("x").data, nullptr);
  EXPECT_THAT(log.texts(), Contains("Unknown key: x; will return empty data chunk"));
}

TEST(DataStoreTest, RefusesInlineDataAndBadBlobIndexes) {
  memory_image::DataStoreProto proto;
  (*proto.mutable_entries())["inline"].set_inline_data("abc");
  (*proto.mutable_entries())["far"].set_blob_index(5);
  (*proto.mutable_entries())["unset"];
  const std::string image = MemoryImage(HeaderFor({"q"}), proto.SerializeAsString(), {"q"});
  memory_image::DataStore store(image);
  ASSERT_TRUE(store.success());
  // Inline data and an unset entry are refused with the same message.
  for (const std::string key : {"inline", "unset"}) {
    ScopedLogCollector log;
    EXPECT_EQ(store.GetData(key).data, nullptr) << key;
    EXPECT_THAT(log.texts(), Contains("DataStoreEntryBytes with no blob_index; will return "
                                      "empty data chunk."));
  }
  ScopedLogCollector log;
  EXPECT_EQ(store.GetData("far").data, nullptr);
  // The bad index reaches the general reader, whose range error names the single blob.
  EXPECT_TRUE(Logged(log, "Blob index 5 outside range [0, 1)"));
}

TEST(DataStoreTest, InvalidStoreAnswersEmpty) {
  ScopedLogCollector log;
  // Nine bytes cannot hold the 25-byte signature, so construction fails and every lookup answers
  // empty.
  memory_image::DataStore store("too short");
  EXPECT_FALSE(store.success());
  EXPECT_THAT(log.texts(), Contains("Unable to successfully initialize DataStore."));
  EXPECT_EQ(store.GetData("k").data, nullptr);
  EXPECT_THAT(log.texts(), Contains("DataStore::GetData(k) called on invalid DataStore; will "
                                    "return empty data chunk"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
