/*
 * Exercises the message bridge over a buffer in one block and over one spread across many, with
 * all four parse kinds. It checks that serialising appends after existing data, that a failed
 * parse still consumes what it read, and how the input and output streams handle cords, sinks and
 * aliased bytes. Throughout it checks byte counts and whether memory is shared or copied.
 */
#include "iobuffer/bridge.h"

#include <string>

#include "absl/strings/cord.h"
#include "google/protobuf/struct.pb.h"
#include "gtest/gtest.h"
#include "iobuffer/databuffer.h"
#include "iobuffer/iobuffer.h"

namespace {

using ::google::protobuf::ListValue;

// A list of strings; serialised deterministically.
ListValue MakeList(int count, size_t length) {
  ListValue list;
  for (int i = 0; i < count; ++i) {
    list.add_values()->set_string_value(std::string(length, static_cast<char>('a' + i % 26)));
  }
  return list;
}

TEST(BridgeTest, OneBlockAndManyBlocksParseEqual) {
  const ListValue list = MakeList(20, 100);
  const std::string bytes = list.SerializeAsString();

  // The arguments are the maximum block size, headroom and initial block size; one 64 KiB block
  // holds the whole message in one piece, so the flat path runs.
  DataBuffer flat(1 << 16, 0, 0);
  flat.Append(bytes.data(), bytes.size());
  DataPosition flat_position(&flat);
  ListValue from_flat;
  ASSERT_TRUE(proto2::bridge::ParseFromDataBuffer(&flat_position, &from_flat));
  EXPECT_EQ(from_flat.SerializeAsString(), bytes);
  EXPECT_EQ(flat_position.Available(), 0u);
  EXPECT_EQ(flat_position.offset(), static_cast<int64_t>(bytes.size()));

  IOBuffer pieces;
  // Pieces of 37 bytes, checked below to span blocks, force the stream path.
  for (size_t i = 0; i < bytes.size(); i += 37) {
    std::string piece = bytes.substr(i, 37);
    pieces.AppendStringDestructive(&piece);
  }
  DataPosition pieces_position(&pieces);
  ASSERT_LT(pieces_position.Peek().size(), bytes.size()) << "the bytes must span blocks";
  // Each kind starts from a fresh position on the same buffer. Positions only read, so the buffer
  // is the same for every kind.
  for (int kind = 0; kind < 4; ++kind) {
    DataPosition position(&pieces);
    ListValue parsed;
    bool ok = false;
    switch (kind) {
      case 0:
        ok = proto2::bridge::ParseFromDataBuffer(&position, &parsed);
        break;
      case 1:
        ok = proto2::bridge::ParsePartialFromDataBuffer(&position, &parsed);
        break;
      case 2:
        ok = proto2::bridge::ParseFromDataBufferWithAliasing(&position, &parsed);
        break;
      case 3:
        ok = proto2::bridge::MergeFromDataBuffer(&position, &parsed);
        break;
    }
    ASSERT_TRUE(ok) << kind;
    EXPECT_EQ(parsed.SerializeAsString(), bytes) << kind;
    EXPECT_EQ(position.Available(), 0u);
  }
}

TEST(BridgeTest, SerialisingGivesBackTheUnusedRoom) {
  const ListValue list = MakeList(30, 96);
  // Each 96-byte string encodes to 100 bytes (two tags, two one-byte lengths and the string), so
  // thirty give 3000.
  ASSERT_EQ(list.ByteSizeLong(), 3000u);
  // Blocks are at most 1024 bytes with 16 bytes of headroom, so a length of exactly 3000 shows
  // that unused room from Next was given back.
  IOBuffer buffer(1024, 16, 0);
  proto2::bridge::OutputToIOBuffer(&buffer, list);
  EXPECT_EQ(buffer.length(), 3000);
  EXPECT_EQ(buffer.UnreadLength(), 3000);
  EXPECT_EQ(buffer.ToString(), list.SerializeAsString());

  proto2::bridge::OutputPartialToIOBuffer(&buffer, MakeList(1, 3));
  ListValue both;
  // The second list follows the first, and parsing the whole unread region concatenates the
  // repeated fields: 30 + 1 = 31 values.
  ASSERT_TRUE(proto2::bridge::ParseFromIOBuffer(&buffer, &both));
  EXPECT_EQ(both.values_size(), 31);
  EXPECT_TRUE(buffer.IsEmpty());
}

TEST(BridgeTest, MergeFromAnIOBufferAddsToTheMessage) {
  IOBuffer buffer;
  proto2::bridge::OutputToIOBuffer(&buffer, MakeList(2, 5));
  ListValue list = MakeList(1, 5);
  ASSERT_TRUE(proto2::bridge::MergeFromIOBuffer(&buffer, &list));
  EXPECT_EQ(list.values_size(), 3);
  // The merge emptied the buffer, and a parse, unlike a merge, clears the list first.
  ASSERT_TRUE(proto2::bridge::ParsePartialFromIOBuffer(&buffer, &list));
  EXPECT_EQ(list.values_size(), 0) << "an empty buffer parses to an empty message";
}

TEST(BridgeTest, AFailedParseStillConsumesWhatItRead) {
  // A truncated message in one piece: everything is consumed.
  std::string bytes = MakeList(5, 50).SerializeAsString();
  // Dropping the last three bytes truncates the final string value.
  bytes.resize(bytes.size() - 3);
  IOBuffer one_piece;
  one_piece.Append(bytes.data(), bytes.size());
  ListValue list;
  EXPECT_FALSE(proto2::bridge::ParseFromIOBuffer(&one_piece, &list));
  EXPECT_TRUE(one_piece.IsEmpty());

  // Spread over blocks, the parse stops at the garbage and what it read is gone.
  IOBuffer spread(128, 0, 0);
  const std::string good = MakeList(10, 100).SerializeAsString();
  spread.Append(good.data(), good.size());
  spread.AppendRawBlock("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11);
  const int64_t before = spread.UnreadLength();
  EXPECT_FALSE(proto2::bridge::ParseFromIOBuffer(&spread, &list));
  EXPECT_LT(spread.UnreadLength(), before);
}

// A buffer of one 600-byte heap block followed by "tail"; `block` receives the block's bytes.
void FillSharableBuffer(IOBuffer& buffer, absl::string_view& block) {
  std::string bytes(600, 'q');
  block = absl::string_view(bytes.data(), bytes.size());  // the moved string keeps its bytes
  buffer.AppendStringDestructive(&bytes);
  buffer.Append("tail", 4);
}

bool SharesMemory(const absl::Cord& cord, absl::string_view block) {
  for (absl::string_view chunk : cord.Chunks()) {
    // A chunk that starts inside the block means the cord shares the buffer's memory rather than a
    // copy.
    if (chunk.data() >= block.data() && chunk.data() < block.data() + block.size()) return true;
  }
  return false;
}

TEST(BridgeTest, InputStreamReadsCordsAndSinks) {
  // Either length would be shared by the buffer (at least 75% of the block); below 512 bytes
  // the stream copies.
  IOBuffer copied_buffer;
  absl::string_view copied_block;
  FillSharableBuffer(copied_buffer, copied_block);
  DataPosition copied_position(&copied_buffer);
  proto2::bridge::DataBufferInputStream copied_stream(&copied_position);
  absl::Cord small;
  EXPECT_TRUE(copied_stream.ReadCord(&small, 511));
  EXPECT_EQ(std::string(small), std::string(511, 'q'));
  EXPECT_FALSE(SharesMemory(small, copied_block)) << "511 bytes are copied";

  IOBuffer buffer;
  absl::string_view block;
  FillSharableBuffer(buffer, block);
  DataPosition position(&buffer);
  proto2::bridge::DataBufferInputStream stream(&position);
  absl::Cord shared;
  // This length takes the CopyTo path, and 512 of the 600 bytes is over 75% of the block, so the
  // piece is shared.
  EXPECT_TRUE(stream.ReadCord(&shared, 512));
  EXPECT_EQ(std::string(shared), std::string(512, 'q'));
  EXPECT_TRUE(SharesMemory(shared, block)) << "512 bytes may share the buffer's block";
  EXPECT_EQ(stream.ByteCount(), 512);
  EXPECT_TRUE(stream.Skip(80));
  absl::Cord rest;
  // After 512 + 80 bytes, 8 'q' bytes and "tail" remain, fewer than 1000, so ReadCord appends
  // those 12 and returns false.
  EXPECT_FALSE(stream.ReadCord(&rest, 1000));
  EXPECT_EQ(std::string(rest), std::string(8, 'q') + "tail");
  EXPECT_FALSE(stream.Skip(1));
  EXPECT_TRUE(stream.AllowsAliasing());

  IOBuffer sink_source;
  sink_source.Append("0123456789", 10);
  DataPosition sink_position(&sink_source);
  proto2::bridge::DataBufferInputStream sink_stream(&sink_position);
  DataBuffer sink(1024, 0, 0);
  EXPECT_TRUE(sink_stream.CopyToByteSink(&sink, 4));
  // Six bytes remain, so asking for ten copies those six and fails; the sink ends with 4 + 6 = 10.
  EXPECT_FALSE(sink_stream.CopyToByteSink(&sink, 10));
  EXPECT_EQ(sink.length(), 10);
}

TEST(BridgeTest, OutputStreamWritesCordsAndAliasedBytes) {
  IOBuffer buffer(1024, 16, 0);
  {
    proto2::bridge::DataBufferOutputStream stream(&buffer);
    void* data;
    int size;
    ASSERT_TRUE(stream.Next(&data, &size));
    ASSERT_GT(size, 3);
    std::memcpy(data, "abc", 3);
    stream.BackUp(size - 3);
    EXPECT_EQ(stream.ByteCount(), 3);
    // "small" is within the 511-byte copy limit and goes through Next; the 3000-byte cord goes
    // through the cord reader.
    EXPECT_TRUE(stream.WriteCord(absl::Cord("small")));
    const absl::Cord large(std::string(3000, 'L'));
    EXPECT_TRUE(stream.WriteCord(large));
    static const std::string kAliased(100, 'A');
    // 100 bytes exceed the 64-byte copy limit, so the buffer refers to kAliased, which is static
    // so that it outlives the buffer.
    EXPECT_TRUE(stream.WriteAliasedRaw(kAliased.data(), 100));
    ASSERT_TRUE(stream.Next(&data, &size));
    // Giving back the whole room from this Next leaves ByteCount at the bytes written before it.
    EXPECT_EQ(stream.InternalGetDestinationDataBuffer(size), &buffer);
    EXPECT_EQ(stream.ByteCount(), 3 + 5 + 3000 + 100);
  }
  EXPECT_EQ(buffer.ToString(),
            "abc" + std::string("small") + std::string(3000, 'L') + std::string(100, 'A'));
}

}  // namespace
