/*
 * Tests the error-space layer over absl::Status. MakeStatus stores a non-generic space and code in
 * a hand-encoded payload under kErrorSpaceUrl. Readers fall back to the generic space and the
 * status's own code when that payload is malformed or names code 0 or the generic space. The
 * rewriting helpers (Annotate, SetMessage, StripMessage, the SetErrorSpace functions,
 * SetCanonicalCode and CopyPayloads) are checked for what each keeps or drops among space,
 * message, payloads and trail. The local spaces OddSpace and LongNameSpace cover a code that maps
 * to OK and a name longer than the payload writer's stack buffer.
 */
#include "util/task/status.h"

#include <cerrno>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/error_space_payload.h"
#include "util/task/status_trail.h"

namespace {

using testing::ElementsAre;
using util::status_internal::ErrorSpacePayload;
using util::status_internal::kErrorSpaceUrl;

// A space that maps code 1 to OK and every other code to DATA_LOSS.
class OddSpace : public util::ErrorSpaceImpl<OddSpace> {
 public:
  static absl::string_view space_name() { return "test::OddSpace"; }
  static std::string code_to_string(int code) { return "odd" + std::to_string(code); }
  static absl::StatusCode canonical_code(int code) {
    // Code 1 mapping to OK lets SpaceMappingToOkStillFails check that a nonzero code still makes a
    // failure.
    return code == 1 ? absl::StatusCode::kOk : absl::StatusCode::kDataLoss;
  }
};

// Each int is narrowed to one char, so values up to 0xFF can be written as raw bytes.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

absl::SourceLocation Location(uint32_t line, const char* file) {
  return absl::SourceLocation::DoNotInvokeDirectlyNoSeriouslyDont(line, file);
}

// Puts raw bytes under the error-space URL without going through MakeStatus, so tests can feed
// contrived or malformed payloads to the readers.
absl::Status WithPayload(absl::StatusCode code, absl::string_view message,
                         const std::string& payload) {
  absl::Status status(code, message);
  status.SetPayload(kErrorSpaceUrl, absl::Cord(payload));
  return status;
}

TEST(StatusTest, MakeStatusInGenericSpaceHasNoPayload) {
  // In the generic space, code 5 becomes NotFound with no payload, and code 0 gives OK in any
  // space.
  const absl::Status status = util::MakeStatus(util::CanonicalErrorSpace(), 5, "missing");
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(status.message(), "missing");
  EXPECT_FALSE(status.GetPayload(kErrorSpaceUrl).has_value());
  EXPECT_TRUE(util::MakeStatus(util::PosixErrorSpace(), 0, "ignored").ok());
  EXPECT_TRUE(util::MakeStatus(OddSpace::GetBase(), 0, "ignored").ok());
}

TEST(StatusTest, MakeStatusRecordsLocation) {
  const absl::Status status =
      util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m", Location(12, "a.cc"));
  EXPECT_THAT(util::GetSourceLocations(status),
              ElementsAre(util::StatusSourceLocation{12, "a.cc"}));
}

TEST(StatusTest, PayloadBytesAreHandWritten) {
  const absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "no file");
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  const std::string name = "util::PosixErrorSpace";
  // The expected bytes are built from ENOENT and the name's length; both are below 128, so each
  // takes one varint byte.
  EXPECT_EQ(std::string(*status.GetPayload(kErrorSpaceUrl)),
            Bytes({0x08, ENOENT, 0x12, static_cast<int>(name.size())}) + name);

  // A negative code is an unsigned 32-bit varint: five bytes.
  absl::Status negative(absl::StatusCode::kInternal, "");
  // Writes the payload directly, with a code that MakeStatus would map through the space.
  ErrorSpacePayload::Set(OddSpace::GetBase(), -1, &negative);
  EXPECT_EQ(std::string(*negative.GetPayload(kErrorSpaceUrl)).substr(0, 6),
            Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  // Reading back gives the same negative code and space, so the five-byte form decodes to -1.
  const auto retrieved = ErrorSpacePayload::Retrieve(negative);
  EXPECT_EQ(retrieved.code(), -1);
  EXPECT_EQ(retrieved.GetErrorSpace(), OddSpace::GetBase());
}

// A name too long for the stack buffer of the payload writer.
class LongNameSpace : public util::ErrorSpaceImpl<LongNameSpace> {
 public:
  static absl::string_view space_name() {
    // The string is allocated once and never freed, so the returned view stays valid for every
    // call.
    static const std::string* const name = new std::string(300, 'n');
    return *name;
  }
  static std::string code_to_string(int code) { return std::to_string(code); }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kAborted; }
};

TEST(StatusTest, LongSpaceNameRoundTrips) {
  const absl::Status status = util::MakeStatus(LongNameSpace::GetBase(), 3, "m");
  // The length 300 takes two varint bytes, the same pair that ParseVarint32 reads as 300 in
  // ParseVarint32LeavesInputOnFailure.
  EXPECT_EQ(std::string(*status.GetPayload(kErrorSpaceUrl)),
            Bytes({0x08, 0x03, 0x12, 0xAC, 0x02}) + std::string(300, 'n'));
  EXPECT_TRUE(util::HasErrorCode(status, LongNameSpace::GetBase(), 3));
}

TEST(StatusTest, MalformedPayloadsReadAsGeneric) {
  const std::string standard_negative =
      Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x01}) + "x";
  // ParseErrorSpacePayload rejects each of these byte strings, and Retrieve then reports the
  // generic space with the status's own Aborted code.
  for (const std::string& payload :
       {std::string(), standard_negative, Bytes({0x08, 0x03}), Bytes({0x12, 0x01}) + "x",
        Bytes({0x08, 0x03, 0x12, 0x05}) + "abc", Bytes({0x08, 0x03, 0x1A, 0x00})}) {
    EXPECT_FALSE(util::status_internal::ParseErrorSpacePayload(absl::Cord(payload)).has_value());
    const auto retrieved =
        ErrorSpacePayload::Retrieve(WithPayload(absl::StatusCode::kAborted, "m", payload));
    EXPECT_EQ(retrieved.GetErrorSpace(), util::CanonicalErrorSpace());
    EXPECT_EQ(retrieved.code(), static_cast<int>(absl::StatusCode::kAborted));
  }
  // Later fields replace earlier ones.
  auto parsed = util::status_internal::ParseErrorSpacePayload(
      absl::Cord(Bytes({0x08, 0x01, 0x12, 0x01}) + "a" + Bytes({0x08, 0x02, 0x12, 0x01}) + "b"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->code(), 2);
  EXPECT_EQ(parsed->GetErrorSpaceName(), "b");
}

// A payload that no writer makes, naming code 0 or the generic space, is not trusted: rewriting
// the status must neither make it OK nor change its code.
TEST(StatusTest, PayloadsOfCodeZeroOrTheGenericSpaceAreIgnored) {
  const std::string posix_zero = Bytes({0x08, 0x00, 0x12, 0x15}) + "util::PosixErrorSpace";
  const std::string generic_zero = Bytes({0x08, 0x00, 0x12, 0x07}) + "generic";
  const std::string generic_five = Bytes({0x08, 0x05, 0x12, 0x07}) + "generic";
  // Each payload is ignored when read. Annotate and StripMessage, which rewrite the payload, also
  // keep the Aborted code.
  for (const std::string& payload : {posix_zero, generic_zero, generic_five}) {
    const absl::Status status = WithPayload(absl::StatusCode::kAborted, "m", payload);
    const auto retrieved = ErrorSpacePayload::Retrieve(status);
    EXPECT_EQ(retrieved.GetErrorSpace(), util::CanonicalErrorSpace());
    EXPECT_EQ(retrieved.code(), static_cast<int>(absl::StatusCode::kAborted));
    EXPECT_EQ(util::Annotate(status, "more").code(), absl::StatusCode::kAborted);
    EXPECT_EQ(util::StripMessage(status).code(), absl::StatusCode::kAborted);
  }
}

TEST(StatusTest, ParseVarint32LeavesInputOnFailure) {
  const std::string bytes = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10});
  absl::string_view input = bytes;
  // A rejected input is left unconsumed.
  EXPECT_FALSE(util::status_internal::ParseVarint32(input).has_value());
  EXPECT_EQ(input.size(), 5u);
  const std::string ok = Bytes({0xAC, 0x02, 0x07});
  input = ok;
  // A successful parse consumes only the varint's two bytes, leaving the third.
  EXPECT_EQ(util::status_internal::ParseVarint32(input), 300u);
  EXPECT_EQ(input.size(), 1u);
}

TEST(StatusTest, SpaceMappingToOkStillFails) {
  const absl::Status status = util::MakeStatus(OddSpace::GetBase(), 1, "odd one");
  // The status is a failure carrying its payload even though OddSpace maps code 1 to OK.
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(status.GetPayload(kErrorSpaceUrl).has_value());
  EXPECT_TRUE(util::HasErrorCode(status, OddSpace::GetBase(), 1));
  // Text uses the space name and code_to_string, not the canonical code's name.
  EXPECT_EQ(util::StatusToString(status), "test::OddSpace::odd1: odd one");
}

TEST(StatusToStringTest, Table) {
  absl::Status with_payload(absl::StatusCode::kAborted, "m");
  with_payload.SetPayload("type.test/x", absl::Cord(std::string("a\n\x01", 3)));
  struct Case {
    absl::Status status;
    std::string want;
  };
  // Generic statuses print the lowercase code name. An unregistered space prints in the
  // UnknownErrorSpace form, and other payloads are appended in brackets with escaped bytes, a
  // newline as \n and byte 1 as \x01.
  for (const Case& c : std::vector<Case>{
           {absl::OkStatus(), "OK"},
           {absl::InternalError("boom"), "generic::internal: boom"},
           {absl::InvalidArgumentError(""), "generic::invalid_argument: "},
           {WithPayload(absl::StatusCode::kUnknown, "m", Bytes({0x08, 0x07, 0x12, 0x03}) + "foo"),
            "UnknownErrorSpace::UNKNOWN (code=7): m"},
           {util::MakeStatus(util::PosixErrorSpace(), ENOENT, "open"),
            "util::PosixErrorSpace::No such file or directory: open"},
           {with_payload, "generic::aborted: m [type.test/x='a\\n\\x01']"}}) {
    EXPECT_EQ(util::StatusToString(c.status), c.want);
  }
}

TEST(StatusToStringTest, SkipsSideRecordsAndAppendsStackTraces) {
  absl::Status status = absl::InternalError("boom");
  util::status_internal::AppendSourceLocation(&status, Location(3, "x.cc"));
  util::AttachStackTrace(&status, "Stack trace:\n    @ 0x1");
  // The source-location record is left out, while the stack trace follows the message after a
  // newline.
  EXPECT_EQ(util::StatusToString(status), "generic::internal: boom\nStack trace:\n    @ 0x1");
}

TEST(AnnotateTest, Table) {
  // Annotate joins with "; ", uses the annotation alone for an empty message, returns the status
  // unchanged for an empty annotation, and leaves OK as OK.
  EXPECT_EQ(util::Annotate(absl::NotFoundError("a"), "b").message(), "a; b");
  EXPECT_EQ(util::Annotate(absl::NotFoundError(""), "b").message(), "b");
  EXPECT_EQ(util::Annotate(absl::NotFoundError("a"), ""), absl::NotFoundError("a"));
  EXPECT_TRUE(util::Annotate(absl::OkStatus(), "b").ok());
}

TEST(AnnotateTest, KeepsSpacePayloadsAndTrail) {
  absl::Status status =
      util::MakeStatus(util::PosixErrorSpace(), EACCES, "open", Location(1, "f.cc"));
  status.SetPayload("type.test/extra", absl::Cord("e"));
  // The message grows while space, code, other payloads and the original trail are kept.
  const absl::Status annotated = util::Annotate(status, "while loading");
  EXPECT_EQ(annotated.message(), "open; while loading");
  EXPECT_EQ(annotated.code(), absl::StatusCode::kPermissionDenied);
  EXPECT_TRUE(util::HasErrorCode(annotated, util::PosixErrorSpace(), EACCES));
  EXPECT_EQ(annotated.GetPayload("type.test/extra"), absl::Cord("e"));
  EXPECT_THAT(util::GetSourceLocations(annotated),
              ElementsAre(util::StatusSourceLocation{1, "f.cc"}));
}

TEST(StatusTest, RewritingAnUnregisteredSpaceMovesItToUnknown) {
  const absl::Status status =
      WithPayload(absl::StatusCode::kUnknown, "m", Bytes({0x08, 0x07, 0x12, 0x03}) + "foo");
  // The payload names space foo, which is unregistered, so before rewriting the status does not
  // count as being in UnknownErrorSpace.
  EXPECT_FALSE(util::HasErrorSpace(status, util::status_internal::UnknownErrorSpace()));
  // Rewriting re-encodes the payload, moving the code 7 into UnknownErrorSpace.
  const absl::Status rewritten = util::SetMessage(status, "n");
  EXPECT_TRUE(util::HasErrorCode(rewritten, util::status_internal::UnknownErrorSpace(), 7));
  EXPECT_EQ(util::StatusToString(rewritten), "UnknownErrorSpace::UNKNOWN (code=7): n");
}

TEST(StatusTest, StripMessageAndSetSpace) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "gone");
  status.SetPayload("type.test/extra", absl::Cord("e"));
  // StripMessage keeps the space and code but drops the message and every other payload.
  const absl::Status stripped = util::StripMessage(status);
  EXPECT_EQ(stripped.message(), "");
  EXPECT_TRUE(util::HasErrorCode(stripped, util::PosixErrorSpace(), ENOENT));
  EXPECT_FALSE(stripped.GetPayload("type.test/extra").has_value());

  // OddSpace maps 4 to DataLoss; the message and other payloads carry over.
  const absl::Status moved = util::SetErrorSpaceAndCode(status, OddSpace::GetBase(), 4);
  EXPECT_EQ(moved.code(), absl::StatusCode::kDataLoss);
  EXPECT_EQ(moved.message(), "gone");
  EXPECT_TRUE(util::HasErrorSpace(moved, OddSpace::GetBase()));
  EXPECT_EQ(moved.GetPayload("type.test/extra"), absl::Cord("e"));

  // Moving to the generic space removes the error-space payload, and code 9 becomes
  // FailedPrecondition.
  const absl::Status both =
      util::SetMessageErrorSpaceAndCode(status, "new", util::CanonicalErrorSpace(), 9);
  EXPECT_EQ(both.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(both.message(), "new");
  EXPECT_FALSE(both.GetPayload(kErrorSpaceUrl).has_value());
}

TEST(SetCanonicalCodeTest, GenericStatusIsUnchanged) {
  absl::Status status = absl::NotFoundError("m");
  // A generic status has no space mapping to override, so it is left equal to the original.
  util::SetCanonicalCode(absl::StatusCode::kInternal, &status);
  EXPECT_EQ(status, absl::NotFoundError("m"));
}

TEST(SetCanonicalCodeTest, OkRestoresTheSpaceMapping) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m", Location(5, "g.cc"));
  status.SetPayload("type.test/extra", absl::Cord("e"));
  util::SetCanonicalCode(absl::StatusCode::kInternal, &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  // kOk clears the override, and the code returns to the space's mapping for ENOENT, with message,
  // payloads and trail kept.
  util::SetCanonicalCode(absl::StatusCode::kOk, &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(status.message(), "m");
  EXPECT_TRUE(util::HasErrorCode(status, util::PosixErrorSpace(), ENOENT));
  EXPECT_EQ(status.GetPayload("type.test/extra"), absl::Cord("e"));
  EXPECT_THAT(util::GetSourceLocations(status), ElementsAre(util::StatusSourceLocation{5, "g.cc"}));
}

TEST(StatusTest, ErrnoToCanonicalStatusIsGeneric) {
  // The strerror text follows the given message after ": ", and the status stays in the generic
  // space with one trail location.
  const absl::Status status = util::ErrnoToCanonicalStatus(ENOENT, "open x");
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(status.message(), "open x: No such file or directory");
  EXPECT_FALSE(util::HasErrorSpace(status, util::PosixErrorSpace()));
  EXPECT_TRUE(util::HasErrorSpace(status, util::CanonicalErrorSpace()));
  EXPECT_EQ(util::GetSourceLocations(status).size(), 1u);
}

TEST(StatusTest, HasErrorCode) {
  // OK counts as code 0 in the Posix space and belongs to the generic space; a generic failure
  // matches its canonical int only in the generic space.
  EXPECT_TRUE(util::HasErrorCode(absl::OkStatus(), util::PosixErrorSpace(), 0));
  EXPECT_FALSE(util::HasErrorCode(absl::NotFoundError(""), util::CanonicalErrorSpace(), 0));
  EXPECT_TRUE(util::HasErrorCode(absl::NotFoundError(""), util::CanonicalErrorSpace(), 5));
  EXPECT_FALSE(util::HasErrorCode(absl::NotFoundError(""), util::PosixErrorSpace(), 5));
  EXPECT_TRUE(util::HasErrorSpace(absl::OkStatus(), util::CanonicalErrorSpace()));
}

TEST(CopyPayloadsTest, MergesStackTracesAndSkipsErrorSpace) {
  absl::Status from = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m");
  from.SetPayload("type.test/a", absl::Cord("from"));
  util::AttachStackTrace(&from, "from trace");
  absl::Status to = absl::InternalError("n");
  to.SetPayload("type.test/a", absl::Cord("to"));
  util::AttachStackTrace(&to, "to trace");
  // The payload from `from` replaces the one under the same URL, the error-space payload is not
  // copied, and stack traces are merged with those of `from` first.
  util::CopyPayloads(&to, from);
  EXPECT_EQ(to.GetPayload("type.test/a"), absl::Cord("from"));
  EXPECT_FALSE(to.GetPayload(kErrorSpaceUrl).has_value());
  EXPECT_THAT(util::GetStackTraces(to), ElementsAre("from trace", "to trace"));
}

TEST(ForEachPayloadInOrderTest, VisitsPayloadsInTheOrderTheyWereSet) {
  // Abseil's own visit order depends on where the payloads live, so try many statuses.
  const std::vector<std::string> keys = {
      "type.test/a", "type.test/b", "type.googleapis.com/util.status_internal.OrderMarker",
      "type.test/c"};
  for (int i = 0; i < 64; ++i) {
    absl::Status status(absl::StatusCode::kInternal, "x");
    for (const std::string& key : keys) status.SetPayload(key, absl::Cord(key));
    std::vector<std::string> visited;
    util::status_internal::ForEachPayloadInOrder(
        status, [&visited](absl::string_view url, const absl::Cord& payload) {
          EXPECT_EQ(std::string(payload), url);
          visited.emplace_back(url);
        });
    // ASSERT stops at the first status visited out of order and names its index.
    ASSERT_EQ(visited, keys) << "status " << i;
  }
}

}  // namespace
