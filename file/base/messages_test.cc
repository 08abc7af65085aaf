// Wire behaviour of the file messages: presence and defaults, closed enums, oneofs, merging, maps
// and the message-set markers.
#include <cstdint>
#include <string>

#include "compat/proto2/bridge/message_set.pb.h"
#include "util/task/message_set_payload.h"
#include "file/base/call_options.pb.h"
#include "file/base/encryption.pb.h"
#include "file/base/file_properties.pb.h"
#include "file/base/options.pb.h"
#include "file/base/resources.pb.h"
#include "file/base/set_stat_options.pb.h"
#include "file/base/stat.pb.h"
#include "gtest/gtest.h"
#include "util/proto2.h"

namespace file {
namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Parses `wire` into a fresh message of the given type. A parse failure is reported with the type
// name, but the partly filled message is still returned, so the later expectations run against its
// contents.
template <typename Message>
Message Parsed(const std::string& wire) {
  Message message;
  EXPECT_TRUE(message.ParseFromString(wire)) << message.GetTypeName();
  return message;
}

// An empty proto2 message writes no bytes, yet every getter answers its declared default and the
// oneof reports no member; only has_ tells absence from a set default.
TEST(StatProtoTest, EmptyMessageSerializesToNothingButReadsDefaults) {
  tech::file::StatProto stat;
  EXPECT_EQ(stat.SerializeAsString(), "");
  EXPECT_FALSE(stat.has_file_type());
  EXPECT_EQ(stat.file_type(), tech::file::FILE);
  EXPECT_EQ(stat.length(), 0);
  EXPECT_EQ(stat.version(), "");
  EXPECT_EQ(stat.fs_case(), tech::file::StatProto::FS_NOT_SET);
  EXPECT_EQ(stat.GetTypeName(), "tech.file.StatProto");
}

// The closed enum accepts neither 0 nor 3 for file_type, so the field stays absent and reads its
// default while length still parses. The rejected value is kept as an unknown field and
// re-serialized after the known fields, so the output order differs from the input order.
TEST(StatProtoTest, OutOfRangeFileTypeIsKeptAsUnknownAndWrittenAfterKnownFields) {
  for (const uint8_t bad : {0, 3}) {
    // file_type = bad, then length = 5.
    const std::string wire = Bytes({0x20, bad, 0x10, 0x05});
    const auto stat = Parsed<tech::file::StatProto>(wire);
    EXPECT_FALSE(stat.has_file_type()) << int{bad};
    EXPECT_EQ(stat.file_type(), tech::file::FILE);
    EXPECT_EQ(stat.length(), 5);
    EXPECT_EQ(stat.SerializeAsString(), Bytes({0x10, 0x05, 0x20, bad}));
  }
}

// The second file_type occurrence carries an unaccepted value, so it goes to the unknown fields
// instead of overwriting the first. The field keeps DIRECTORY, and serialization writes the known
// value and then the kept unknown one, reproducing the input bytes.
TEST(StatProtoTest, ParsedEnumKeepsEarlierValueWhenLaterOneIsUnknown) {
  const auto stat = Parsed<tech::file::StatProto>(Bytes({0x20, 0x02, 0x20, 0x07}));
  EXPECT_TRUE(stat.has_file_type());
  EXPECT_EQ(stat.file_type(), tech::file::DIRECTORY);
  EXPECT_EQ(stat.SerializeAsString(), Bytes({0x20, 0x02, 0x20, 0x07}));
}

// The round trip returns bytes that are not valid UTF-8 unchanged.
TEST(StatProtoTest, BytesFieldsCarryInvalidUtf8) {
  tech::file::StatProto stat;
  stat.set_owner("\xff\xfe");
  const auto parsed = Parsed<tech::file::StatProto>(stat.SerializeAsString());
  EXPECT_EQ(parsed.owner(), "\xff\xfe");
}

// Setting a second member of the fs oneof drops the first, so only the object member is present.
TEST(StatProtoTest, FsOneofHoldsOneMember) {
  tech::file::StatProto stat;
  stat.mutable_blob_v2_bucket()->set_opaque_1(1);
  stat.mutable_blob_v2_object()->set_opaque_1(2);
  EXPECT_EQ(stat.fs_case(), tech::file::StatProto::kBlobV2Object);
  EXPECT_FALSE(stat.has_blob_v2_bucket());

  // clear_blob_v2_bucket only clears its own member.
  stat.clear_blob_v2_bucket();
  EXPECT_EQ(stat.fs_case(), tech::file::StatProto::kBlobV2Object);
  // Passing null to set_allocated clears the oneof whatever member it held, unlike the clear_ call
  // above.
  stat.set_allocated_blob_v2_bucket(nullptr);
  EXPECT_EQ(stat.fs_case(), tech::file::StatProto::FS_NOT_SET);

  // The message takes ownership of the heap object handed to set_allocated, so the test never
  // deletes it.
  auto* bucket = new tech::file::BlobV2BucketStat;
  bucket->set_opaque_2("b");
  stat.set_allocated_blob_v2_bucket(bucket);
  EXPECT_EQ(stat.fs_case(), tech::file::StatProto::kBlobV2Bucket);
  EXPECT_EQ(stat.blob_v2_bucket().opaque_2(), "b");
}

// Merging copies the source's oneof member and discards the destination's different member; the
// merged bucket serializes byte for byte like the source's.
TEST(StatProtoTest, MergeSwitchesOneofToSourceMember) {
  tech::file::StatProto from;
  from.mutable_blob_v2_bucket()->set_opaque_2("bucket");
  tech::file::StatProto to;
  to.mutable_blob_v2_object()->set_opaque_3("object");
  to.MergeFrom(from);
  EXPECT_EQ(to.fs_case(), tech::file::StatProto::kBlobV2Bucket);
  EXPECT_EQ(to.blob_v2_bucket().SerializeAsString(), from.blob_v2_bucket().SerializeAsString());
}

// STAT_ALL has all of the low 31 bits set. Bits 27 to 30 lie inside it, but none of them is a
// valid StatMask value on its own. Name returns an empty string for 3, which matches no named
// value, and Parse matches names case-sensitively.
TEST(StatMaskTest, ValuesAndNames) {
  EXPECT_NE(tech::file::STAT_ALL & tech::file::STAT_QUOTA_ACCOUNTING, 0);
  EXPECT_EQ(tech::file::STAT_ALL, 0x7FFFFFFF);
  for (int bit = 27; bit <= 30; ++bit) {
    EXPECT_NE(tech::file::STAT_ALL & (1 << bit), 0) << bit;
    EXPECT_FALSE(tech::file::StatMask_IsValid(1 << bit)) << bit;
  }
  EXPECT_EQ(tech::file::STAT_IMMUTABLE | tech::file::STAT_PROTECTED | tech::file::STAT_STICKY,
            0x38);
  EXPECT_EQ(tech::file::StatMask_Name(tech::file::STAT_NONE), "STAT_NONE");
  EXPECT_EQ(tech::file::StatMask_Name(3), "");
  tech::file::StatMask mask = tech::file::STAT_NONE;
  ASSERT_TRUE(tech::file::StatMask_Parse("STAT_LENGTH", &mask));
  EXPECT_EQ(mask, 2);
  EXPECT_FALSE(tech::file::StatMask_Parse("stat_length", &mask));
}

// Only the half that was set appears on the wire; the absent low half reads 0.
TEST(Unsigned128Test, AbsentHalvesReadZero) {
  tech::file::Unsigned128 value;
  value.set_high(1);
  EXPECT_FALSE(value.has_low());
  EXPECT_EQ(value.low(), 0u);
  EXPECT_EQ(value.SerializeAsString(), Bytes({0x10, 0x01}));
}

// Defaults are read without being written. The second round runs after the set_ calls and Clear,
// showing that Clear brings back the declared defaults rather than zeros.
TEST(OptionMessagesTest, DefaultsReadWithoutBeingSerialized) {
  tech::file::OpenOptions open;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(open.SerializeAsString(), "");
    EXPECT_TRUE(open.opaque_9());
    EXPECT_EQ(open.integrity(), tech::file::INTEGRITY_BEST_EFFORT);
    EXPECT_EQ(open.access_pattern(), tech::file::ACCESS_NONE);
    EXPECT_EQ(open.cache_policy(), tech::file::CACHED);
    open.set_opaque_9(false);
    open.set_integrity(tech::file::INTEGRITY_GUARANTEED);
    open.Clear();
  }

  // While absent, stat_mask reads as all 64 bits set.
  const tech::file::StatOptions stat_options;
  EXPECT_EQ(stat_options.stat_mask(), UINT64_MAX);
  EXPECT_FALSE(stat_options.has_stat_mask());

  const tech::file::SnapshotOptions snapshot;
  EXPECT_EQ(snapshot.first_mode(), 146);
  EXPECT_EQ(snapshot.second_mode(), 146);

  const tech::file::VerificationOptions verification;
  EXPECT_TRUE(verification.opaque_1());

  // Negative defaults also stay off the wire: nothing is present, so serialization is empty.
  const file::SetStatOptions set_stat;
  EXPECT_EQ(set_stat.ttl_secs(), -1);
  EXPECT_EQ(set_stat.gc_delay_secs(), -1);
  EXPECT_FALSE(set_stat.has_ttl_secs());
  EXPECT_FALSE(set_stat.has_gc_delay_secs());
  EXPECT_EQ(set_stat.SerializeAsString(), "");
  EXPECT_EQ(set_stat.GetTypeName(), "file.SetStatOptions");

  const file::EncryptionOptions encryption;
  EXPECT_TRUE(encryption.opaque_10());
  EXPECT_FALSE(encryption.has_opaque_10());
}

// A flush_type of 0 is not an accepted value. It is not stored, the getter reports FROM_PROCESS,
// and the bytes survive as an unknown field.
TEST(OptionMessagesTest, FlushTypeZeroIsUnknown) {
  const auto flush = Parsed<tech::file::FlushOptions>(Bytes({0x08, 0x00}));
  EXPECT_FALSE(flush.has_flush_type());
  EXPECT_EQ(flush.flush_type(), tech::file::FlushOptions::FROM_PROCESS);
  EXPECT_EQ(flush.SerializeAsString(), Bytes({0x08, 0x00}));
}

// Closed enum fields across the messages: the last valid number is stored, the first number past
// it is kept with its tag among the unknown fields.
TEST(OptionMessagesTest, ClosedEnumBoundaries) {
  // has_field parses its argument as the case's message type and reports whether the enum field
  // became present, so one loop covers every message. The gap case uses a number below the
  // accepted one that the enum lacks.
  struct Case {
    const char* what;
    std::string accepted;
    std::string rejected;
    bool (*has_field)(const std::string& wire);
  };
  const Case cases[] = {
      {"CloseOptions.mutability", Bytes({0x08, 0x02}), Bytes({0x08, 0x03}),
       [](const std::string& w) { return Parsed<tech::file::CloseOptions>(w).has_mutability(); }},
      {"NetworkBucket.traffic_class", Bytes({0x08, 0x0A}), Bytes({0x08, 0x0B}),
       [](const std::string& w) {
         return Parsed<tech::file::NetworkBucket>(w).has_traffic_class();
       }},
      {"EncryptionProperties.encryption_mode", Bytes({0x68, 0x07}), Bytes({0x68, 0x08}),
       [](const std::string& w) {
         return Parsed<tech::file::EncryptionProperties>(w).has_encryption_mode();
       }},
      {"EncryptionProperties.encryption_mode (gap)", Bytes({0x68, 0x02}), Bytes({0x68, 0x01}),
       [](const std::string& w) {
         return Parsed<tech::file::EncryptionProperties>(w).has_encryption_mode();
       }},
      {"Options.traffic_class", Bytes({0xD0, 0x01, 0x0A}), Bytes({0xD0, 0x01, 0x0B}),
       [](const std::string& w) { return Parsed<file::Options>(w).has_traffic_class(); }},
      {"BlobV2ObjectStat.object_state", Bytes({0x28, 0x03}), Bytes({0x28, 0x04}),
       [](const std::string& w) {
         return Parsed<tech::file::BlobV2ObjectStat>(w).has_object_state();
       }},
      {"MetadataBucket.priority", Bytes({0x10, 0x03}), Bytes({0x10, 0x04}),
       [](const std::string& w) { return Parsed<tech::file::MetadataBucket>(w).has_priority(); }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.has_field(c.accepted)) << c.what;
    EXPECT_FALSE(c.has_field(c.rejected)) << c.what;
  }
  // The rejected value is written back with its own tag, here a two-byte one, so the input bytes
  // come out unchanged.
  const auto options = Parsed<file::Options>(Bytes({0xD0, 0x01, 0x0B}));
  EXPECT_EQ(options.SerializeAsString(), Bytes({0xD0, 0x01, 0x0B}));
}

// Setting opaque_1 and then opaque_3 leaves only opaque_3 in the key_data oneof, while opaque_2
// sits outside it. The expected bytes put opaque_2 before opaque_3 although opaque_3 was set
// first, because serialization follows field-number order, not call order.
TEST(EncryptionMessagesTest, KeyDataOneofAndFieldOrder) {
  tech::file::EncryptionKey key;
  key.set_opaque_1("a");
  key.set_opaque_3("b");
  key.set_opaque_2(1);
  EXPECT_EQ(key.key_data_case(), tech::file::EncryptionKey::kOpaque3);
  EXPECT_FALSE(key.has_opaque_1());
  EXPECT_EQ(key.SerializeAsString(), Bytes({0x15, 0x01, 0x00, 0x00, 0x00, 0x1A, 0x01, 'b'}));
  key.clear_key_data();
  EXPECT_EQ(key.key_data_case(), tech::file::EncryptionKey::KEY_DATA_NOT_SET);
}

// The parsed wrapped_key_type reads back 100 even though WrappedKeyType_IsValid accepts 6 and
// rejects 7, so this field is not checked against that enum.
TEST(EncryptionMessagesTest, WrappedKeyTypeIsAPlainInt) {
  const auto properties = Parsed<tech::file::EncryptionProperties>(Bytes({0x58, 0x64}));
  EXPECT_EQ(properties.wrapped_key_type(), 100);
  EXPECT_FALSE(tech::file::EncryptionMode_IsValid(1));
  EXPECT_EQ(tech::file::EncryptionMode_Name(1), "");
  EXPECT_TRUE(tech::file::WrappedKeyType_IsValid(6));
  EXPECT_FALSE(tech::file::WrappedKeyType_IsValid(7));
}

// Each repeated element gets its own tag. The empty string is written too, as a tag with a zero
// length.
TEST(EncryptionMessagesTest, RepeatedElementsEachTakeOneField) {
  tech::file::EncryptionProperties properties;
  properties.add_opaque_7("a");
  properties.add_opaque_7("");
  EXPECT_EQ(properties.SerializeAsString(), Bytes({0x3A, 0x01, 'a', 0x3A, 0x00}));
}

// Asking for the mutable bucket makes it present, so an empty submessage is still written as a tag
// plus a zero length; the untouched buckets write nothing.
TEST(ResourceMessagesTest, OnlyPresentBucketIsWritten) {
  tech::file::Resources resources;
  resources.mutable_disk_time_bucket();
  EXPECT_EQ(resources.SerializeAsString(), Bytes({0x1A, 0x00}));
  EXPECT_EQ(tech::file::BlobV2BucketStat::CustomPlacementConfig().GetTypeName(),
            "tech.file.BlobV2BucketStat.CustomPlacementConfig");
}

// Merging inserts the source's map entries, overwriting the value of an equal key and keeping keys
// that only the destination has.
TEST(ResourceMessagesTest, MapMergeReplacesEqualKeys) {
  tech::file::BlobV2ObjectStat from;
  (*from.mutable_opaque_4())["a"] = "1";
  tech::file::BlobV2ObjectStat to;
  (*to.mutable_opaque_4())["a"] = "0";
  (*to.mutable_opaque_4())["b"] = "2";
  to.MergeFrom(from);
  ASSERT_EQ(to.opaque_4().size(), 2u);
  EXPECT_EQ(to.opaque_4().at("a"), "1");
  EXPECT_EQ(to.opaque_4().at("b"), "2");
}

// As with StatProto, the source's oneof member replaces the destination's other member.
TEST(FilePropertiesTest, MergeReplacesOtherOneofMember) {
  FileProperties to;
  to.mutable_blob_v2_bucket()->set_opaque_1(1);
  FileProperties from;
  from.mutable_blob_v2_object()->set_opaque_1(2);
  to.MergeFrom(from);
  EXPECT_EQ(to.fs_case(), FileProperties::kBlobV2Object);
  EXPECT_EQ(to.blob_v2_object().opaque_1(), 2);
}

// DeleteRecursed is carried as a MessageSet extension. After the round trip only that extension is
// present, and its field value survives.
TEST(RecursionMarkersTest, TravelAsMessageSetItems) {
  proto2::bridge::MessageSet set;
  DeleteRecursed* deleted = set.MutableExtension(DeleteRecursed::message_set_extension);
  deleted->set_dirs_not_deleted(3);
  const std::string wire = set.SerializeAsString();
  // One item group: start-group 1, type id, message, end-group 1.
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(wire.front()), 0x0B);
  EXPECT_EQ(static_cast<uint8_t>(wire.back()), 0x0C);

  proto2::bridge::MessageSet parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_TRUE(parsed.HasExtension(DeleteRecursed::message_set_extension));
  EXPECT_FALSE(parsed.HasExtension(CreateDirRecursed::message_set_extension));
  EXPECT_EQ(parsed.GetExtension(DeleteRecursed::message_set_extension).dirs_not_deleted(), 3);
  EXPECT_EQ(CreateDirRecursed::kMessageSetExtensionFieldNumber, 55478377);
  EXPECT_EQ(DeleteRecursed::kMessageSetExtensionFieldNumber, 152383528);
}

}  // namespace
}  // namespace file

namespace payload_test {

// Builds an error status whose payload, stored under the MessageSet URL, is the serialized set;
// the test below reads it through HasPayloadWithType.
absl::Status StatusWithMessageSet(const proto2::bridge::MessageSet& message_set) {
  absl::Status status = absl::InternalError("recursion done");
  status.SetPayload(util::status_internal::kMessageSetUrl,
                    absl::Cord(message_set.SerializeAsString()));
  return status;
}

// HasPayloadWithType reports true only for the extension the payload holds. An OK status, an error
// without a payload, and a payload of arbitrary bytes under the same URL all give false.
TEST(HasPayloadWithTypeTest, FindsOnlyTheExtensionThatIsThere) {
  proto2::bridge::MessageSet with_create;
  with_create.MutableExtension(file::CreateDirRecursed::message_set_extension);
  const absl::Status create = StatusWithMessageSet(with_create);
  EXPECT_TRUE(util::HasPayloadWithType<file::CreateDirRecursed>(
      create, file::CreateDirRecursed::message_set_extension));
  EXPECT_FALSE(util::HasPayloadWithType<file::DeleteRecursed>(
      create, file::DeleteRecursed::message_set_extension));

  EXPECT_FALSE(util::HasPayloadWithType<file::CreateDirRecursed>(
      absl::OkStatus(), file::CreateDirRecursed::message_set_extension));
  EXPECT_FALSE(util::HasPayloadWithType<file::CreateDirRecursed>(
      absl::InternalError("plain"), file::CreateDirRecursed::message_set_extension));

  absl::Status garbage = absl::InternalError("garbage");
  garbage.SetPayload(util::status_internal::kMessageSetUrl, absl::Cord("\xff\xff\x01"));
  EXPECT_FALSE(util::HasPayloadWithType<file::CreateDirRecursed>(
      garbage, file::CreateDirRecursed::message_set_extension));
}

}  // namespace payload_test
