/*
 * Tests identifier parsing, printing and int64 narrowing, and a FIFO record going through the stat
 * message and back. Also covers type bits rebuilt from the message, floor rounding of negative
 * nanoseconds, a default record, null outputs, and how the property fields are copied.
 */
#include "file/base/filestat.h"

#include "absl/status/status.h"
#include "absl/strings/str_format.h"
#include "gtest/gtest.h"

namespace {

TEST(FileStatIdentifierTest, ParsesAndPrintsSigned128BitVersions) {
  // At about 1.2e22 this is far above the int64_t limit of about 9.2e18, so the narrowing below
  // must fail.
  const absl::StatusOr<FileStatIdentifier> big =
      FileStatIdentifier::FromVersion("12345678901234567890123");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->ToString(), "12345678901234567890123");
  EXPECT_EQ(absl::StrFormat("%s", *big), "12345678901234567890123");
  const absl::StatusOr<int64_t> as_int = big->ToInt64();
  EXPECT_EQ(as_int.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(as_int.status().message(),
            "FileStatIdentifier '12345678901234567890123' can not be converted to an int64_t.");

  FileStatIdentifier negative;
  // Assigned through the int64_t assignment operator; the value keeps its sign in both printing
  // and narrowing.
  negative = int64_t{-5};
  EXPECT_EQ(*negative.ToInt64(), -5);
  EXPECT_EQ(negative.ToString(), "-5");

  const absl::StatusOr<FileStatIdentifier> bad = FileStatIdentifier::FromVersion("12a");
  EXPECT_EQ(bad.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(bad.status().message(), "Unparseable file version '12a'");
  // A default record carries the invalid identifier.
  EXPECT_EQ(FileStat().version, file::kInvalidFileStatIdentifier);
}

TEST(FileStatTest, FifoRoundTripsThroughTheStatMessage) {
  FileStat stat;
  stat.length = 42;
  stat.mtime = 1700000000;
  stat.mode = 0x11A4;  // FIFO, 0644
  stat.owner = "me";
  stat.group = "us";
  stat.encoding = "enc";
  stat.write_quantum = 8;
  stat.attributes = file::kImmutableAttribute;
  stat.version = int64_t{77};
  stat.properties.set_locality("here");
  tech::file::StatProto proto;
  file::ConvertFileStatToStatProto(stat, &proto);
  EXPECT_EQ(proto.file_type(), tech::file::FILE);
  EXPECT_TRUE(proto.fifo());
  // The type bits are gone from the message's mode and live on only as `file_type` FILE plus
  // `fifo`.
  EXPECT_EQ(proto.mode(), 0x1A4u);
  EXPECT_EQ(proto.mtime_nsecs(), 1700000000LL * 1000000000);
  EXPECT_EQ(proto.version(), "77");
  // The immutable attribute maps to its own flag and sets no other, such as sticky.
  EXPECT_TRUE(proto.immutable());
  EXPECT_FALSE(proto.sticky());
  EXPECT_EQ(proto.locality(), "here");

  FileStat back;
  file::ConvertStatProtoToFileStat(proto, &back);
  // The FIFO type bits come back from `fifo`, and the permission bits come from the message's
  // mode.
  EXPECT_EQ(back.mode, 0x11A4);
  EXPECT_EQ(back.length, 42);
  EXPECT_EQ(back.mtime, 1700000000);
  EXPECT_EQ(back.owner, "me");
  EXPECT_EQ(back.group, "us");
  EXPECT_EQ(back.encoding, "enc");
  EXPECT_EQ(back.write_quantum, 8);
  EXPECT_EQ(back.attributes, file::kImmutableAttribute);
  EXPECT_EQ(back.version, FileStatIdentifier(77));
  EXPECT_EQ(back.properties.locality(), "here");
  // The properties gain `mtime_nsecs` on the way back, because that direction always sets it.
  EXPECT_EQ(back.properties.mtime_nsecs(), 1700000000LL * 1000000000);
}

TEST(FileStatTest, TypeBitsFromTheStatMessage) {
  tech::file::StatProto directory;
  directory.set_file_type(tech::file::DIRECTORY);
  directory.set_mode(0755);
  FileStat stat;
  file::ConvertStatProtoToFileStat(directory, &stat);
  // 0x4000 for the directory type OR-ed with 0755, which is 0x1ED.
  EXPECT_EQ(stat.mode, 0x41ED);
  EXPECT_TRUE(stat.IsDirectory());

  // file_type defaults to FILE when absent.
  tech::file::StatProto plain;
  file::ConvertStatProtoToFileStat(plain, &stat);
  // A FILE without `fifo` gives only the regular type bits, with no permission bits.
  EXPECT_EQ(stat.mode, 0x8000);
  EXPECT_FALSE(stat.IsDirectory());
  EXPECT_EQ(stat.attributes, file::kUnsetAttributes);
}

TEST(FileStatTest, NegativeNanosecondsRoundDown) {
  tech::file::StatProto proto;
  proto.set_mtime_nsecs(-1);
  FileStat stat;
  file::ConvertStatProtoToFileStat(proto, &stat);
  // Rounding goes toward the past, so a nanosecond before the epoch is one whole second before it.
  EXPECT_EQ(stat.mtime, -1);
}

TEST(FileStatTest, FreshRecordConvertsWithVersionZeroAndUnparsableVersionIsIgnored) {
  tech::file::StatProto proto;
  file::ConvertFileStatToStatProto(FileStat(), &proto);
  EXPECT_EQ(proto.version(), "0");
  // The unknown length -1 passes through unchanged.
  EXPECT_EQ(proto.length(), -1);
  // Owner is set even when empty, so it counts as present.
  EXPECT_TRUE(proto.has_owner());

  proto.set_version("not a number");
  FileStat stat;
  stat.version = 9;
  file::ConvertStatProtoToFileStat(proto, &stat);
  // The earlier version 9 does not survive, because the record is cleared before the failed parse.
  EXPECT_EQ(stat.version, file::kInvalidFileStatIdentifier);
  // Null outputs return without doing anything.
  file::ConvertStatProtoToFileStat(proto, nullptr);
  file::ConvertFileStatToStatProto(stat, nullptr);
}

TEST(FileStatTest, PropertiesCopyOnlyPresentFieldsAndSwitchTheOneof) {
  file::FileProperties properties;
  properties.set_ttl_secs(5);
  properties.mutable_blob_v2_object();
  properties.add_extended_attributes()->set_type_url("t");
  tech::file::StatProto proto;
  proto.mutable_blob_v2_bucket();
  proto.set_mtime_nsecs(3);
  proto.add_extended_attributes()->set_type_url("s");
  file::ConvertFilePropertiesToStatProto(properties, &proto);
  // Only fields present in the properties are copied. The object replaces the bucket member, the
  // message keeps its own mtime, both extended attributes remain, and the absent crc32c stays
  // absent.
  EXPECT_EQ(proto.ttl_secs(), 5);
  EXPECT_TRUE(proto.has_blob_v2_object());
  EXPECT_FALSE(proto.has_blob_v2_bucket());
  EXPECT_EQ(proto.mtime_nsecs(), 3);  // absent in the properties
  EXPECT_EQ(proto.extended_attributes_size(), 2);
  EXPECT_FALSE(proto.has_crc32c());

  file::FileProperties back;
  file::ConvertStatProtoToFileProperties(tech::file::StatProto(), &back);
  EXPECT_TRUE(back.has_mtime_nsecs());
  // An empty message still yields a present `mtime_nsecs` of 0, while absent optional fields stay
  // absent.
  EXPECT_EQ(back.mtime_nsecs(), 0);
  EXPECT_FALSE(back.has_ttl_secs());
}

}  // namespace
