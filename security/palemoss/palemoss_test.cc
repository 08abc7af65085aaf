// The minted token as the file layer handles it, and the minting messages.
#include <cstdint>
#include <string>

#include "compat/proto2/bridge/message_set.pb.h"
#include "google/protobuf/arena.h"
#include "gtest/gtest.h"
#include "security/palemoss/minting.pb.h"
#include "security/palemoss/palemoss.pb.h"
#include "util/proto2.h"

namespace palemoss {
namespace {

// Builds the string from byte values with an explicit range, so expected wire bytes may contain
// 0x00 without being cut short.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(PaleMossTest, EmptyTokenSerializesToNothing) {
  PaleMoss token;
  EXPECT_EQ(token.SerializeAsString(), "");
  token.add_opaque_1("x");
  token.set_opaque_2("y");
  // Clear drops the repeated entries and the presence of opaque_2, so the message serializes to
  // nothing again.
  token.Clear();
  EXPECT_EQ(token.SerializeAsString(), "");
  EXPECT_EQ(PaleMoss::default_instance().SerializeAsString(), "");
  // The message has no required fields, so even an empty token counts as initialized.
  EXPECT_TRUE(token.IsInitialized());
  EXPECT_EQ(token.GetTypeName(), "palemoss.PaleMoss");
}

TEST(PaleMossTest, EmptyValuesStayPresentThroughCopies) {
  PaleMoss token;
  token.set_opaque_2("");
  token.add_opaque_1("");
  token.add_opaque_1("");
  // Each empty repeated entry is written as 0x0A 0x00 (field 1, length 0), and then opaque_2 as
  // 0x12 0x00. Empty values still count as present.
  const std::string wire = Bytes({0x0A, 0x00, 0x0A, 0x00, 0x12, 0x00});
  EXPECT_EQ(token.SerializeAsString(), wire);

  // The copy constructor keeps that presence, so the copy produces the same six bytes.
  const PaleMoss constructed(token);
  EXPECT_EQ(constructed.SerializeAsString(), wire);
  PaleMoss copied;
  copied.CopyFrom(token);
  EXPECT_TRUE(copied.has_opaque_2());
  EXPECT_EQ(copied.SerializeAsString(), wire);
}

TEST(PaleMossTest, CopyFromReplacesAndMergeAppends) {
  PaleMoss source;
  source.add_opaque_1("new");
  PaleMoss merged;
  merged.add_opaque_1("old");
  // MergeFrom appends repeated entries after the existing ones, so the result is "old" at index 0
  // and "new" at index 1.
  merged.MergeFrom(source);
  ASSERT_EQ(merged.opaque_1_size(), 2);
  EXPECT_EQ(merged.opaque_1(1), "new");

  PaleMoss copied;
  copied.add_opaque_1("old");
  copied.set_opaque_2("kept?");
  // CopyFrom clears the target before merging, so the earlier repeated entry and opaque_2 are both
  // gone.
  copied.CopyFrom(source);
  ASSERT_EQ(copied.opaque_1_size(), 1);
  EXPECT_EQ(copied.opaque_1(0), "new");
  EXPECT_FALSE(copied.has_opaque_2());

  // Copying a message onto itself leaves its contents in place.
  copied.CopyFrom(copied);
  EXPECT_EQ(copied.opaque_1(0), "new");
}

TEST(PaleMossTest, UnknownFieldsSurviveCopiesAfterField2) {
  // Field 3 (varint 1) before field 2 on the wire.
  const std::string wire = Bytes({0x18, 0x01, 0x12, 0x01, 't'});
  PaleMoss parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  PaleMoss copy;
  copy.CopyFrom(parsed);
  // Known fields are written in field-number order and unknown fields after them, so field 3 moves
  // behind field 2. The unknown data also survives CopyFrom.
  EXPECT_EQ(copy.SerializeAsString(), Bytes({0x12, 0x01, 't', 0x18, 0x01}));
}

TEST(PaleMossTest, ArenaConstruction) {
  proto2::Arena arena;
  // A message created on an arena belongs to the arena and is freed with it, so it must not be
  // deleted.
  PaleMoss* on_arena = proto2::Arena::CreateMessage<PaleMoss>(&arena);
  on_arena->add_opaque_1("a");
  EXPECT_EQ(on_arena->GetArena(), &arena);
  // A null arena gives a heap message, which the caller owns and must delete.
  PaleMoss* on_heap = proto2::Arena::CreateMessage<PaleMoss>(nullptr);
  // CopyFrom copies the contents across the arena boundary but leaves each message with its own
  // owner.
  on_heap->CopyFrom(*on_arena);
  EXPECT_EQ(on_heap->GetArena(), nullptr);
  EXPECT_EQ(on_heap->opaque_1(0), "a");
  delete on_heap;
}

TEST(MintingTest, DescriptionWritesRepeatedNumbersUnpacked) {
  PaleMossDescription description;
  description.add_opaque_7(UINT64_MAX);
  // The repeated field is written unpacked, so each value gets its own 0x38 tag (field 7, varint).
  // UINT64_MAX takes ten varint bytes.
  EXPECT_EQ(description.SerializeAsString(),
            Bytes({0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  // Packed input is accepted and appends.
  PaleMossDescription parsed;
  // 0x3A is field 7 as length-delimited data, with a 2-byte packed body holding 1 and 2. The
  // parser accepts the packed form and appends both values.
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0x3A, 0x02, 0x01, 0x02})));
  EXPECT_EQ(parsed.opaque_7_size(), 2);
}

TEST(MintingTest, DescriptionChecksDelegates) {
  PaleMossDescription description;
  // IsInitialized reaches into each repeated delegate and its nested messages, so a missing
  // required user id fails the whole description.
  description.add_delegate()->mutable_vessa_user();  // required user id missing
  EXPECT_FALSE(description.IsInitialized());
  description.mutable_delegate(0)->mutable_vessa_user()->set_user_id(1);
  EXPECT_TRUE(description.IsInitialized());
}

TEST(MintingTest, ArgsTravelInMessageSet) {
  proto2::bridge::MessageSet set;
  // Inside a MessageSet, the args are stored as an item keyed by the extension's number.
  set.MutableExtension(PaleMossArgs::message_set_extension)->add_mint()->set_opaque_2("t");
  proto2::bridge::MessageSet parsed;
  ASSERT_TRUE(parsed.ParseFromString(set.SerializeAsString()));
  ASSERT_TRUE(parsed.HasExtension(PaleMossArgs::message_set_extension));
  EXPECT_EQ(parsed.GetExtension(PaleMossArgs::message_set_extension).mint(0).opaque_2(), "t");
  // This number matches the MessageSet row for PaleMossArgs in the registration table.
  EXPECT_EQ(PaleMossArgs::kMessageSetExtensionFieldNumber, 16343551);
}

TEST(MintingTest, MintResponseCodes) {
  // An empty response writes nothing. Code 9 is the highest valid code and 10 is not.
  EXPECT_EQ(MintResponse().SerializeAsString(), "");
  EXPECT_TRUE(MintResponse_Code_IsValid(9));
  EXPECT_FALSE(MintResponse_Code_IsValid(10));
  EXPECT_EQ(MintResponse_Code_Name(MintResponse::REVOKED_PALEMOSS), "REVOKED_PALEMOSS");
}

}  // namespace
}  // namespace palemoss
