/*
 * Tests saving statuses to util::StatusProto and vorpex::rpc::Status and restoring them. The
 * saving tests check which fields are written for generic and registered spaces and how ordinary
 * and message-set payloads are laid out in the saved message set. The restoring tests check that
 * space, code, message and payloads come back while stack traces do not. A table covers
 * MakeStatusFromProto on registered, unregistered and missing spaces. Further tests cover the
 * message-set payload helpers, the error-space payload printer, and stack-trace recording under
 * FLAGS_util_status_save_stack_trace, whose value each such test keeps scoped with
 * absl::FlagSaver.
 */
#include "util/task/status_messages.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "util/task/error_space_payload.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"
#include "util/task/status_builder.h"
#include "util/task/status_trail.h"

namespace util {
namespace {

using podvault_testing::StatusIs;
using status_internal::kErrorSpaceUrl;
using status_internal::kMessageSetUrl;
using testing::ElementsAre;
using testing::Pair;

// Every payload of `status` in iteration order, side records included.
std::vector<std::pair<std::string, std::string>> Payloads(const absl::Status& status) {
  std::vector<std::pair<std::string, std::string>> payloads;
  // ForEachPayload visits every stored payload, so the result also holds the trail and stack-trace
  // records that the saving functions leave out; an OK status gives an empty vector.
  status.ForEachPayload([&payloads](absl::string_view url, const absl::Cord& payload) {
    payloads.emplace_back(std::string(url), std::string(payload));
  });
  return payloads;
}

// The ordinary payloads as SaveStatusToProto stores them: Any messages inside the
// util.NonMessageSetPayload extension. An absent extension reads as its default, so the result is
// then empty.
std::vector<std::pair<std::string, std::string>> SavedPayloads(const StatusProto& proto) {
  std::vector<std::pair<std::string, std::string>> payloads;
  for (const auto& any :
       proto.message_set().GetExtension(NonMessageSetPayload::message_set_extension).payloads()) {
    payloads.emplace_back(any.type_url(), any.value());
  }
  return payloads;
}

// A message set holding one recognisable extension.
proto2::bridge::MessageSet DetailsSet(int code) {
  proto2::bridge::MessageSet details;
  // The code value is only a marker: tests read it back to see that the set survived a save or a
  // restore.
  details.MutableExtension(StatusProto::message_set_extension)->set_code(code);
  return details;
}

TEST(SaveStatusToProtoTest, PosixSpaceSavesErrnoSpaceAndCanonicalCode) {
  StatusProto proto;
  SaveStatusToProto(MakeStatus(PosixErrorSpace(), ENOENT, "open failed"), &proto);
  EXPECT_EQ(proto.code(), ENOENT);
  EXPECT_EQ(proto.space(), "util::PosixErrorSpace");
  // ASSERT rather than EXPECT, since canonical_code is written only for non-generic spaces and
  // reading an absent field would compare a default.
  ASSERT_TRUE(proto.has_canonical_code());
  EXPECT_EQ(proto.canonical_code(), static_cast<int>(absl::StatusCode::kNotFound));
  EXPECT_EQ(proto.message(), "open failed");
  // The error-space payload and the trail are not saved as payloads.
  EXPECT_FALSE(proto.has_message_set());
}

TEST(SaveStatusToProtoTest, GenericSpaceLeavesCanonicalCodeAbsent) {
  StatusProto proto;
  // In the generic space the saved code is the canonical code itself, so canonical_code would only
  // repeat it.
  SaveStatusToProto(absl::InvalidArgumentError(""), &proto);
  EXPECT_EQ(proto.code(), static_cast<int>(absl::StatusCode::kInvalidArgument));
  EXPECT_EQ(proto.space(), "generic");
  EXPECT_FALSE(proto.has_canonical_code());
  EXPECT_FALSE(proto.has_message()) << "an empty message is not written";
}

TEST(SaveStatusToProtoTest, OkSavesAsEmptyProto) {
  StatusProto proto;
  // The pre-set code shows that the proto is cleared before writing; an OK status then leaves no
  // field set, so the serialized size is 0.
  proto.set_code(3);
  SaveStatusToProto(absl::OkStatus(), &proto);
  EXPECT_EQ(proto.ByteSizeLong(), 0u);
}

TEST(SaveStatusToProtoTest, FailureWhosePayloadClaimsCodeZeroStaysAFailure) {
  // A status restored from outside may carry an error-space payload with code 0.
  absl::Status status = absl::NotFoundError("gone");
  // Saving must ignore this payload: the saved space stays generic with the NotFound code, and
  // restoring the proto still gives a failure rather than OK.
  status.SetPayload(kErrorSpaceUrl,
                    absl::Cord(std::string("\x08\x00\x12\x15util::PosixErrorSpace", 25)));
  StatusProto proto;
  SaveStatusToProto(status, &proto);
  EXPECT_EQ(proto.code(), static_cast<int>(absl::StatusCode::kNotFound));
  EXPECT_EQ(proto.space(), "generic");
  EXPECT_FALSE(MakeStatusFromProto(proto).ok());
}

TEST(SaveStatusToProtoTest, PayloadsUnderTwoKeysRoundTripInOrder) {
  absl::Status status = MakeStatus(PosixErrorSpace(), EACCES, "denied");
  status.SetPayload("type.test/first", absl::Cord("1"));
  status.SetPayload("type.test/second", absl::Cord(std::string("\0\xff", 2)));
  // The stack trace is a side record; it must neither appear among the saved payloads nor come
  // back on restore.
  AttachStackTrace(&status, "Stack trace:\n    @ 0x1\n");

  StatusProto proto;
  SaveStatusToProto(status, &proto);
  EXPECT_THAT(SavedPayloads(proto), ElementsAre(Pair("type.test/first", "1"),
                                                Pair("type.test/second", std::string("\0\xff", 2))))
      << "side records and the error-space payload are not saved";

  // EACCES in the Posix space maps to PermissionDenied, and the space and code come back from the
  // saved space and code fields.
  const absl::Status restored = MakeStatusFromProto(proto);
  EXPECT_TRUE(HasErrorCode(restored, PosixErrorSpace(), EACCES));
  EXPECT_THAT(restored, StatusIs(absl::StatusCode::kPermissionDenied, "denied"));
  EXPECT_EQ(restored.GetPayload("type.test/first"), absl::Cord("1"));
  EXPECT_EQ(restored.GetPayload("type.test/second"), absl::Cord(std::string("\0\xff", 2)));
  EXPECT_TRUE(GetStackTraces(restored).empty());
  EXPECT_FALSE(HasPayload(restored)) << "no message-set payload without other extensions";

  // Saving the restored status must give byte-identical output, so payload order and field choice
  // are stable across a round trip.
  StatusProto again;
  SaveStatusToProto(restored, &again);
  EXPECT_EQ(again.SerializeAsString(), proto.SerializeAsString());
}

TEST(SaveStatusToProtoTest, MessageSetPayloadMergesIntoTheMessageSet) {
  const proto2::bridge::MessageSet details = DetailsSet(42);
  absl::Status status = MakeStatus(PosixErrorSpace(), EEXIST, "exists", &details);
  status.SetPayload("type.test/other", absl::Cord("x"));

  StatusProto internal_only;
  // Only the ordinary-payload extension is written here, so the StatusProto extension from the
  // message-set payload must be absent.
  InternalSaveStatusToProto(status, &internal_only);
  EXPECT_FALSE(internal_only.message_set().HasExtension(StatusProto::message_set_extension));

  StatusProto proto;
  SaveStatusToProto(status, &proto);
  EXPECT_EQ(proto.message_set().GetExtension(StatusProto::message_set_extension).code(), 42);
  EXPECT_THAT(SavedPayloads(proto), ElementsAre(Pair("type.test/other", "x")));

  // Restoring splits the message set back apart: the remaining extensions become the message-set
  // payload and each ordinary payload returns under its own URL.
  const absl::Status restored = MakeStatusFromProto(proto);
  EXPECT_TRUE(HasPayload(restored));
  EXPECT_EQ(MakePayloadsSet(restored).GetExtension(StatusProto::message_set_extension).code(), 42);
  EXPECT_FALSE(MakePayloadsSet(restored).HasExtension(NonMessageSetPayload::message_set_extension))
      << "ordinary payloads do not stay inside the message-set payload";
  EXPECT_EQ(restored.GetPayload("type.test/other"), absl::Cord("x"));
}

// One row of the MakeStatusFromProto table; a canonical_code of nullopt leaves the field unset,
// which differs from setting it to 0.
struct FromProtoCase {
  const char* name;
  int code;
  const char* space;
  const char* message;
  absl::optional<int> canonical_code;
  absl::StatusCode want_code;
  const char* want_message;
};

TEST(MakeStatusFromProtoTest, Table) {
  // Worked rows: space "foo" is unregistered, so code 7 with no canonical code gives UNKNOWN and
  // "invalid status foo::7: m". A canonical_code of 9 gives FailedPrecondition, and 0 falls back
  // to UNKNOWN. The generic space takes its code 5 as NotFound and ignores a canonical_code of 3.
  const FromProtoCase cases[] = {
      {"code 0 is OK", 0, "util::PosixErrorSpace", "ignored", 5, absl::StatusCode::kOk, ""},
      {"generic", 5, "generic", "m", absl::nullopt, absl::StatusCode::kNotFound, "m"},
      {"generic ignores canonical_code", 5, "generic", "m", 3, absl::StatusCode::kNotFound, "m"},
      {"registered space maps its code", ENOENT, "util::PosixErrorSpace", "m", absl::nullopt,
       absl::StatusCode::kNotFound, "m"},
      {"registered space takes canonical_code", ENOENT, "util::PosixErrorSpace", "m", 14,
       absl::StatusCode::kUnavailable, "m"},
      {"unregistered space", 7, "foo", "m", absl::nullopt, absl::StatusCode::kUnknown,
       "invalid status foo::7: m"},
      {"unregistered space, canonical_code", 7, "foo", "m", 9,
       absl::StatusCode::kFailedPrecondition, "invalid status foo::7: m"},
      {"unregistered space, canonical_code 0", -3, "foo", "", 0, absl::StatusCode::kUnknown,
       "invalid status foo::-3: "},
      {"no space", 4, "", "m", absl::nullopt, absl::StatusCode::kUnknown, "invalid status ::4: m"},
  };
  for (const FromProtoCase& c : cases) {
    StatusProto proto;
    proto.set_code(c.code);
    proto.set_space(c.space);
    proto.set_message(c.message);
    if (c.canonical_code.has_value()) proto.set_canonical_code(*c.canonical_code);
    const absl::Status status = MakeStatusFromProto(proto);
    EXPECT_THAT(status, StatusIs(c.want_code, c.want_message)) << c.name;
    // ErrorSpace::Find gives nullptr for an unregistered or empty name, so the restored failure
    // must carry the space's code exactly for the registered rows.
    if (c.code != 0) {
      EXPECT_EQ(HasErrorCode(status, ErrorSpace::Find(c.space), c.code),
                ErrorSpace::Find(c.space) != nullptr)
          << c.name;
    }
  }
}

TEST(MakeStatusFromProtoTest, RegisteredSpaceWithCanonicalCodeZeroIsStillAFailure) {
  StatusProto proto;
  proto.set_code(ENOENT);
  proto.set_space("util::PosixErrorSpace");
  // A canonical_code that is present but zero does not turn the registered-space status into OK;
  // the space code is kept.
  proto.set_canonical_code(0);
  const absl::Status status = MakeStatusFromProto(proto);
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(HasErrorCode(status, PosixErrorSpace(), ENOENT));
}

TEST(MakeStatusFromProtoTest, TrailStartsAtTheGivenLocation) {
  StatusProto proto;
  proto.set_code(ENOENT);
  proto.set_space("util::PosixErrorSpace");
  const absl::Status status = MakeStatusFromProto(
      proto, absl::SourceLocation::DoNotInvokeDirectlyNoSeriouslyDont(7, "saved.cc"));
  // The trail holds only the location passed in, not the test's own location.
  EXPECT_THAT(GetSourceLocations(status), ElementsAre(StatusSourceLocation{7, "saved.cc"}));
}

TEST(RpcStatusTest, RoundTripKeepsSpaceCodeAndPayloads) {
  const proto2::bridge::MessageSet details = DetailsSet(1);
  absl::Status status = MakeStatus(PosixErrorSpace(), ENOENT, "missing", &details);
  status.SetPayload("type.test/p", absl::Cord("v"));
  // The stack trace must be left out of the Any details and must not reappear after the round
  // trip.
  AttachStackTrace(&status, "trace");

  const vorpex::rpc::Status rpc = SaveStatusAsRpcStatus(status);
  EXPECT_EQ(rpc.code(), static_cast<int>(absl::StatusCode::kNotFound));
  EXPECT_EQ(rpc.message(), "missing");
  std::vector<std::string> urls;
  for (const auto& any : rpc.details()) urls.push_back(any.type_url());
  // Details order: the error-space payload first, then the message-set payload, then ordinary
  // payloads as they were set.
  EXPECT_THAT(urls,
              ElementsAre(std::string(kErrorSpaceUrl), std::string(kMessageSetUrl), "type.test/p"))
      << "side records are left out";

  // The space and its code come back from the error-space detail, while the canonical code comes
  // from rpc.code().
  const absl::Status restored = MakeStatusFromRpcStatus(rpc);
  EXPECT_TRUE(HasErrorSpace(restored, PosixErrorSpace()));
  EXPECT_TRUE(HasErrorCode(restored, PosixErrorSpace(), ENOENT));
  EXPECT_THAT(restored, StatusIs(absl::StatusCode::kNotFound, "missing"));
  EXPECT_TRUE(HasPayload(restored));
  EXPECT_EQ(restored.GetPayload("type.test/p"), absl::Cord("v"));
  EXPECT_TRUE(GetStackTraces(restored).empty());
}

TEST(RpcStatusTest, CodesOutsideTheCanonicalRangeSaveAsUnknownAndCodeZeroIsOk) {
  // 20 lies outside 0..16, so it saves as UNKNOWN.
  EXPECT_EQ(SaveStatusAsRpcStatus(absl::Status(static_cast<absl::StatusCode>(20), "x")).code(),
            static_cast<int>(absl::StatusCode::kUnknown));
  EXPECT_EQ(SaveStatusAsRpcStatus(absl::OkStatus()).code(), 0);
  // rpc.code() is left at 0, so the restored status is OK even though a message and a detail are
  // set.
  vorpex::rpc::Status rpc;
  rpc.set_message("ignored");
  rpc.add_details()->set_type_url("type.test/p");
  EXPECT_TRUE(MakeStatusFromRpcStatus(rpc).ok());
}

TEST(MessageSetPayloadTest, HasPayloadCountsOnlyTheMessageSetKey) {
  absl::Status other = absl::InternalError("x");
  other.SetPayload("type.test/p", absl::Cord("v"));
  // A payload under any other URL is not a message-set payload, so the helpers report nothing and
  // give an empty set and string.
  EXPECT_FALSE(HasPayload(other));
  EXPECT_EQ(MakePayloadsSet(other).ByteSizeLong(), 0u);
  EXPECT_EQ(InternalGetMessageSetPayloadString(other), "");

  const proto2::bridge::MessageSet details = DetailsSet(9);
  const absl::Status with_set = MakeStatus(CanonicalErrorSpace(), 13, "x", &details);
  EXPECT_TRUE(HasPayload(with_set));
  EXPECT_EQ(MakePayloadsSet(with_set).GetExtension(StatusProto::message_set_extension).code(), 9);
  // The stored payload string is exactly the serialized details message.
  EXPECT_EQ(InternalGetMessageSetPayloadString(with_set), details.SerializeAsString());
  EXPECT_TRUE(HasPayloadWithType<StatusProto>(with_set, StatusProto::message_set_extension));

  // Code 0 gives OK even when details are passed, and a null details pointer attaches no
  // message-set payload.
  EXPECT_TRUE(MakeStatus(PosixErrorSpace(), 0, "x", &details).ok());
  EXPECT_FALSE(HasPayload(MakeStatus(PosixErrorSpace(), EIO, "x", nullptr)));
}

TEST(StatusPayloadPrinterTest, ToStringShowsTheSpaceAndCodeText) {
  const absl::Status status = MakeStatus(PosixErrorSpace(), ENOENT, "open");
  // The error-space payload prints as the space name and the space's text for the code, here
  // strerror(ENOENT).
  EXPECT_THAT(status.ToString(),
              testing::HasSubstr(absl::StrCat(
                  "[", kErrorSpaceUrl, "='util::PosixErrorSpace::", std::strerror(ENOENT), "']")));

  // A well-formed payload naming an unregistered space prints as UnknownErrorSpace with the
  // numeric code; unparsable bytes, or a payload under another URL, give nullopt so the default
  // printing is used.
  EXPECT_EQ(
      status_internal::PrintStatusPayload(kErrorSpaceUrl, absl::Cord(std::string("\x08\x07\x12\x03"
                                                                                 "foo"))),
      "UnknownErrorSpace::UNKNOWN (code=7)");
  EXPECT_EQ(status_internal::PrintStatusPayload(kErrorSpaceUrl, absl::Cord("\xff")), absl::nullopt);
  EXPECT_EQ(status_internal::PrintStatusPayload("type.test/p", absl::Cord("\x08\x07")),
            absl::nullopt);
}

// Frame lines of the one recorded trace of `status`.
std::vector<std::string> FrameLines(const absl::Status& status) {
  const std::vector<std::string> traces = GetStackTraces(status);
  // EXPECT_EQ lets the test continue on failure, so the empty check below still guards traces[0].
  EXPECT_EQ(traces.size(), 1u);
  if (traces.empty()) return {};
  std::vector<std::string> lines;
  for (absl::string_view line : absl::StrSplit(traces[0], '\n', absl::SkipEmpty())) {
    // Only lines with the "    @ " frame prefix count; headers and blank lines are dropped.
    if (absl::StartsWith(line, "    @ ")) lines.emplace_back(line);
  }
  return lines;
}

// Recurses so that the stack is deeper than any recorded trace.
ABSL_ATTRIBUTE_NOINLINE absl::Status MakeDeepFailure(int depth) {
  absl::Status status =
      depth > 0 ? MakeDeepFailure(depth - 1) : MakeStatus(PosixErrorSpace(), EIO, "deep");
  // Blocks tail-call optimization so each level keeps its own frame and the stack really is deeper
  // than the 20-frame limit.
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return status;
}

TEST(StatusStackTraceTest, FlagRecordsAtMostTwentyFramesOnNewFailures) {
  // Restores the flag when the test ends so other tests see its default.
  absl::FlagSaver saver;
  EXPECT_TRUE(GetStackTraces(MakeDeepFailure(30)).empty()) << "off by default";

  absl::SetFlag(&FLAGS_util_status_save_stack_trace, true);
  const std::vector<std::string> frames = FrameLines(MakeDeepFailure(30));
  EXPECT_GE(frames.size(), 1u);
  // MakeDeepFailure(30) is over 30 frames deep, so at most 20 recorded frames shows the cap
  // applies.
  EXPECT_LE(frames.size(), 20u);
  EXPECT_FALSE(GetStackTraces(static_cast<absl::Status>(NotFoundErrorBuilder() << "x")).empty())
      << "error builders record too";
  // Code 0 makes an OK status, which carries no trace.
  EXPECT_TRUE(GetStackTraces(MakeStatus(PosixErrorSpace(), 0, "ok")).empty());

  absl::SetFlag(&FLAGS_util_status_save_stack_trace, false);
  EXPECT_TRUE(GetStackTraces(MakeDeepFailure(3)).empty());
}

TEST(StatusStackTraceTest, SaveStackTraceToStatusReplacesAndLimits) {
  absl::Status ok;
  // An OK status gets no trace and no payload of any kind.
  SaveStackTraceToStatus(&ok, 20, 0);
  EXPECT_TRUE(ok.ok());
  EXPECT_TRUE(Payloads(ok).empty());

  absl::Status status = absl::InternalError("x");
  AttachStackTrace(&status, "old");
  // FrameLines expects one trace, so this checks that the new trace replaced "old" rather than
  // being added beside it.
  SaveStackTraceToStatus(&status, 2, 0);
  const std::vector<std::string> frames = FrameLines(status);
  EXPECT_GE(frames.size(), 1u);
  EXPECT_LE(frames.size(), 2u);
  // Asking for 50 frames is still capped at 20.
  SaveStackTraceToStatus(&status, 50, 0);
  EXPECT_LE(FrameLines(status).size(), 20u);
}

}  // namespace
}  // namespace util
