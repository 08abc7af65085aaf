/*
 * Tests the operation record together with the helpers it relies on: priority names,
 * canonicalization and request-priority mapping, the census id builder and credential comparison.
 * It also covers the record's life cycle, filling, copying and status handling. Tests that depend
 * on the default-priority flag set it through ScopedDefaultPriority. Tests that check logged
 * errors capture them with a ScopedLogCollector for their duration. Fatal misuse is checked with
 * death tests, and each block runs in its own child process.
 */
#include "file/base/operation.h"

#include <sstream>
#include <cerrno>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "file/base/census_id.h"
#include "file/base/palemoss_util.h"
#include "file/base/priority.h"
#include "file/base/request_priority.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "util/task/status.h"

namespace file {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets the default-priority flag for the length of a test.
class ScopedDefaultPriority {
 public:
  // The destructor restores the saved value so later tests see the flag as it was. The priority is
  // read when an Operation is constructed, so the record must be built while this object lives.
  explicit ScopedDefaultPriority(const std::string& name)
      : saved_(absl::GetFlag(FLAGS_fileops_default_priority)) {
    absl::SetFlag(&FLAGS_fileops_default_priority, name);
  }
  ~ScopedDefaultPriority() { absl::SetFlag(&FLAGS_fileops_default_priority, saved_); }

 private:
  std::string saved_;
};

// field2 goes into opaque_2, which the tests read back to tell tokens apart; field1 fills the
// repeated opaque_1 in order.
palemoss::PaleMoss Token(const std::string& field2, std::vector<std::string> field1 = {}) {
  palemoss::PaleMoss token;
  token.set_opaque_2(field2);
  for (const std::string& part : field1) token.add_opaque_1(part);
  return token;
}

TEST(PriorityTest, Canonicalize) {
  struct Case {
    util::Priority in, want;
  };
  // Inputs below 50, negatives included, become 10; 50 to 99 become 50; 100 or more become 100.
  // For example, 99 gives 50 and 1000 gives 100.
  for (const Case& c : std::vector<Case>{
           {49, 10}, {50, 50}, {51, 50}, {99, 50}, {100, 100}, {1000, 100}, {-5, 10}, {10, 10}}) {
    EXPECT_EQ(util::CanonicalizePriority(c.in), c.want) << "in: " << c.in;
  }
}

TEST(PriorityTest, NamesAndFlagGlue) {
  util::Priority priority = 7;
  EXPECT_TRUE(util::String2Priority("expedited", &priority));
  EXPECT_EQ(priority, 50);
  // Names are case-sensitive, and a failed lookup leaves the earlier value 50 in place.
  EXPECT_FALSE(util::String2Priority("Expedited", &priority));
  EXPECT_EQ(priority, 50);
  EXPECT_STREQ(util::Priority2String(100), "assured");
  // Only the three canonical values have names; 99 has none.
  EXPECT_EQ(util::Priority2String(99), nullptr);

  std::vector<util::Priority> all = {1, 2, 3, 4};
  // The vector's earlier contents are replaced, not appended to.
  util::GetAllPriorities(&all);
  EXPECT_THAT(all, ElementsAre(10, 50, 100));

  std::string error;
  EXPECT_TRUE(util::AbslParseFlag("besteffort", &priority, &error));
  EXPECT_EQ(priority, 10);
  EXPECT_FALSE(util::AbslParseFlag("urgent", &priority, &error));
  EXPECT_EQ(priority, 10);
  EXPECT_EQ(util::AbslUnparseFlag(50), "expedited");
  // Unparsing a value that has no name is fatal rather than producing text.
  EXPECT_DEATH(util::AbslUnparseFlag(51), "no name");
}

TEST(PriorityTest, RequestPriorityMapping) {
  EXPECT_EQ(util::Priority2RequestPriority(100),
            base::RequestPriority(base::RequestPriority::USER_FACING, true));
  EXPECT_EQ(util::Priority2RequestPriority(50),
            base::RequestPriority(base::RequestPriority::TRANSFER, true));
  EXPECT_EQ(util::Priority2RequestPriority(10),
            base::RequestPriority(base::RequestPriority::BEST_EFFORT, true));
  // 11 is not a canonical priority and maps to value 9, the same value as a default-constructed
  // RequestPriority (USER_FACING, critical).
  EXPECT_EQ(util::Priority2RequestPriority(11).value(), 9);

  // The table is indexed by request class 0 to 8, and the critical flag never changes the result.
  // Class 2 gives 50, classes 4 and 6 give 100, and every other class gives 10.
  const util::Priority by_class[] = {10, 10, 50, 10, 100, 10, 100, 10, 10};
  for (int request_class = 0; request_class <= 8; ++request_class) {
    for (const bool critical : {false, true}) {
      const base::RequestPriority request(
          static_cast<base::RequestPriority::RequestClass>(request_class), critical);
      EXPECT_EQ(util::RequestPriority2Priority(request), by_class[request_class])
          << "class " << request_class;
    }
  }
}

TEST(RequestPriorityTest, BitsAndPrinting) {
  base::RequestPriority priority;
  EXPECT_EQ(priority.value(), 9);
  EXPECT_EQ(priority.request_class(), base::RequestPriority::USER_FACING);
  EXPECT_TRUE(priority.is_critical());
  // Clearing the critical flag keeps the class, and setting the class keeps the flag, so the two
  // are independent.
  priority.set_is_critical(false);
  EXPECT_EQ(priority.request_class(), base::RequestPriority::USER_FACING);
  priority.set_request_class(base::RequestPriority::CONTROL);
  EXPECT_FALSE(priority.is_critical());
  EXPECT_EQ(priority.value(), 12);

  struct Case {
    int request_class;
    bool critical;
    const char* want;
  };
  // Classes 3 and 7 have no name, so only the separator and the critical part are printed.
  for (const Case& c : std::vector<Case>{{4, false, "USER_FACING:non-critical"},
                                         {0, true, "BEST_EFFORT:critical"},
                                         {3, true, ":critical"},
                                         {3, false, ":non-critical"},
                                         {7, false, ":non-critical"}}) {
    std::ostringstream out;
    out << base::RequestPriority(static_cast<base::RequestPriority::RequestClass>(c.request_class),
                                 c.critical);
    EXPECT_EQ(out.str(), c.want);
  }

  base::RequestPriority other(base::RequestPriority::BEST_EFFORT, false);
  // Swap exchanges values, so priority takes BEST_EFFORT non-critical, which is value 0.
  other.Swap(&priority);
  EXPECT_EQ(other.value(), 12);
  EXPECT_EQ(priority.value(), 0);
}

TEST(CidTest, BuildJoinsPartsWithOffsets) {
  stats_census::CID cid;
  EXPECT_TRUE(cid.Empty());
  EXPECT_FALSE(cid.owns_data());
  // Parts are joined with '+'. isolation_offset is the index after the first '+' (4 for "iso+"),
  // and service_offset is the index after the second (8 for "iso+svc+"). Build makes the id own
  // its data.
  cid.Build("iso", "svc", "rest");
  EXPECT_EQ(cid.data(), "iso+svc+rest");
  EXPECT_EQ(cid.isolation_offset(), 4);
  EXPECT_EQ(cid.service_offset(), 8);
  EXPECT_EQ(cid.total_length(), 12);
  EXPECT_FALSE(cid.Empty());
  EXPECT_EQ(cid.DebugString(),
            "CID: \n isolation_offset = 4\n service_offset = 8\n total_length = 12\n"
            " we_own_data = 1\n data = iso+svc+rest");

  // All-empty parts still store the two separators, yet Empty() reports true.
  cid.Build("", "", "");
  EXPECT_EQ(cid.data(), "++");
  EXPECT_EQ(cid.isolation_offset(), 1);
  EXPECT_EQ(cid.service_offset(), 2);
  EXPECT_TRUE(cid.Empty());
}

TEST(CidTest, BuildCapsAtInt16) {
  stats_census::CID cid;
  // The total is capped at 32767, the int16 maximum. The 40000-character isolation part is cut to
  // 32765 so both separators still fit, and the service and rest parts are dropped.
  cid.Build(std::string(40000, 'i'), "svc", "rest");
  EXPECT_EQ(cid.total_length(), 32767);
  EXPECT_EQ(cid.isolation_offset(), 32766);
  EXPECT_EQ(cid.service_offset(), 32767);
  EXPECT_EQ(cid.data(), std::string(32765, 'i') + "++");

  // Here the service part is cut: 4 for "iso+" plus 32762 's' plus one '+' makes 32767, and "rest"
  // is dropped.
  cid.Build("iso", std::string(40000, 's'), "rest");
  EXPECT_EQ(cid.total_length(), 32767);
  EXPECT_EQ(cid.isolation_offset(), 4);
  EXPECT_EQ(cid.service_offset(), 32767);
  EXPECT_EQ(cid.data(), "iso+" + std::string(32762, 's') + "+");
}

TEST(CidTest, FindOffsets) {
  stats_census::CID cid;
  cid.Build("a", "b", "c+d");
  // Offsets are recomputed from the first two '+' in "a+b+c+d", giving 2 and 4; the '+' inside the
  // rest part is ignored.
  cid.FindOffsets();
  EXPECT_EQ(cid.isolation_offset(), 2);
  EXPECT_EQ(cid.service_offset(), 4);
}

TEST(CidTest, CopyFrom) {
  stats_census::CID source;
  source.Build("iso", "svc", "rest");
  stats_census::CID copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.data(), "iso+svc+rest");
  // The copy owns its own buffer instead of pointing at the source's.
  EXPECT_NE(copy.data().data(), source.data().data());
  EXPECT_EQ(copy.service_offset(), 8);

  // A shorter id reuses the owned buffer.
  stats_census::CID shorter;
  shorter.Build("a", "b", "c");
  const char* buffer = copy.data().data();
  copy.CopyFrom(shorter);
  EXPECT_EQ(copy.data(), "a+b+c");
  EXPECT_EQ(copy.data().data(), buffer);

  // Copying an empty id frees the buffer; a later copy allocates a new one.
  copy.CopyFrom(stats_census::CID());
  EXPECT_EQ(copy.total_length(), 0);
  EXPECT_EQ(copy.data().data(), nullptr);
  copy.CopyFrom(source);
  EXPECT_EQ(copy.data(), "iso+svc+rest");
}

TEST(PalemossTest, IsEqualComparesBothFieldsIgnoringPresence) {
  // A default message equals one with opaque_2 set to empty, so field presence is not compared.
  EXPECT_TRUE(palemoss::IsEqual(palemoss::PaleMoss(), Token("")));
  EXPECT_TRUE(palemoss::IsEqual(Token("t", {"a", "b"}), Token("t", {"a", "b"})));
  // Repeated opaque_1 is compared in order and by length, so reordering or an extra empty element
  // makes tokens differ.
  EXPECT_FALSE(palemoss::IsEqual(Token("t", {"a", "b"}), Token("t", {"b", "a"})));
  EXPECT_FALSE(palemoss::IsEqual(Token("t", {"a"}), Token("t", {"a", ""})));
  EXPECT_FALSE(palemoss::IsEqual(Token("t"), Token("u")));
}

TEST(OperationTest, InitialState) {
  Operation op;
  EXPECT_TRUE(op.status().ok());
  EXPECT_EQ(op.deadline(), absl::InfiniteFuture());
  EXPECT_EQ(op.priority(), 10);
  EXPECT_FALSE(op.priority_is_explicit());
  EXPECT_FALSE(op.traffic_class().present);
  EXPECT_EQ(op.palemoss(), nullptr);
  EXPECT_EQ(op.destination_palemoss(), nullptr);
  EXPECT_FALSE(op.has_data_crc());
  EXPECT_FALSE(op.opaque_flag());
  EXPECT_EQ(op.state(), Operation::IDLE);
}

TEST(OperationTest, FlagDefaultPriorityIsNotExplicit) {
  // A flag-derived default is not explicit; only set_priority, reached through the priority
  // option, makes the priority explicit.
  ScopedDefaultPriority flag("expedited");
  Operation op;
  EXPECT_EQ(op.priority(), 50);
  EXPECT_FALSE(op.priority_is_explicit());

  Options options;
  options.set_priority(100);
  OperationFromContextAndOptions(&op, options);
  EXPECT_EQ(op.priority(), 100);
  EXPECT_TRUE(op.priority_is_explicit());
}

TEST(OperationTest, UnknownFlagPriorityIsLoggedAndIgnored) {
  ScopedDefaultPriority flag("urgent");
  testing_util::ScopedLogCollector log;
  Operation op;
  EXPECT_EQ(op.priority(), 10);
  // The bad name is logged at construction, and the priority falls back to 10.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Unknown priority urgent"));
}

TEST(OperationTest, LifeCycle) {
  Operation op;
  // The status is set before starting so the test can see InternalStart reset it to OK.
  op.set_status(absl::NotFoundError("gone"));
  op.InternalStart("Open", "/memfile/x");
  EXPECT_TRUE(op.status().ok());
  EXPECT_EQ(op.state(), Operation::ACTIVE);
  op.InternalFinish();
  EXPECT_EQ(op.state(), Operation::FINISHED);
  // A finished record may be started again.
  op.InternalStart("Open", "/memfile/x");
  op.InternalFinish();
}

TEST(OperationDeathTest, MisuseIsFatal) {
  EXPECT_DEATH(
      {
        Operation op;
        op.InternalStart("a", "b");
        op.InternalStart("a", "b");
      },
      "restarting active operation");
  EXPECT_DEATH(
      {
        Operation op;
        op.InternalFinish();
      },
      "finishing operation that was not started");
  // The record is destroyed while still ACTIVE as the block ends.
  EXPECT_DEATH(
      {
        Operation op;
        op.InternalStart("a", "b");
      },
      "deleting active operation");
  EXPECT_DEATH(
      {
        Operation op;
        op.data_crc();
      },
      "has_data_crc_");
  EXPECT_DEATH(OperationFromContextAndOptions(nullptr, Options()), "op != nullptr");
}

TEST(OperationTest, FromContextAndOptions) {
  Options options;
  *options.mutable_palemoss() = Token("mine");
  options.set_traffic_class(net_base::qos::AF3);
  options.mutable_write()->set_data_crc(0xABCD);
  options.mutable_open_file()->set_opaque_10(true);

  const absl::Time deadline = absl::FromUnixSeconds(2000000000);
  Operation op;
  {
    // The deadline is in the context only within this block, but the record keeps the copied value
    // after the block ends.
    base::WithContext scope(
        base::ContextBuilder(*base::CurrentContext()).set_deadline(deadline).BuildValue());
    OperationFromContextAndOptions(&op, options);
  }
  EXPECT_EQ(op.deadline(), deadline);
  ASSERT_NE(op.palemoss(), nullptr);
  EXPECT_EQ(op.palemoss()->opaque_2(), "mine");
  EXPECT_TRUE(op.traffic_class().present);
  EXPECT_EQ(op.traffic_class().traffic_class, net_base::qos::AF3);
  EXPECT_EQ(op.data_crc(), 0xABCDu);
  EXPECT_TRUE(op.opaque_flag());
  // No priority option was set, so the priority stays the default.
  EXPECT_FALSE(op.priority_is_explicit());
  EXPECT_EQ(op.destination_palemoss(), nullptr);
}

TEST(OperationTest, InfiniteContextDeadlineKeepsRecordDeadline) {
  const absl::Time own = absl::FromUnixSeconds(1000);
  Operation op;
  op.set_deadline(own);
  OperationFromContextAndOptions(&op, Options());
  EXPECT_EQ(op.deadline(), own);

  Options stat_flag;
  stat_flag.mutable_stat()->set_opaque_3(true);
  // opaque_3 of the stat options alone also sets the flag, and with no context deadline the fresh
  // record keeps InfiniteFuture.
  const std::unique_ptr<Operation> fresh = NewOperationFromContextAndOptions(stat_flag);
  EXPECT_TRUE(fresh->opaque_flag());
  EXPECT_EQ(fresh->deadline(), absl::InfiniteFuture());
}

TEST(OperationTest, DestinationCredentialPreference) {
  struct Case {
    const char* copy;  // null: absent
    const char* snapshot;
    const char* rename;
    const char* want;  // null: no destination credential
    std::vector<std::string> log;
  };
  const std::string copy_snapshot =
      "Copy and Snapshot options have different palemosss. Preferring Copy to Snapshot.";
  const std::string copy_rename =
      "Copy and Rename options have different palemosss. Preferring Copy to Rename.";
  const std::string snapshot_rename =
      "Snapshot and Rename options have different palemosss. Preferring Snapshot to Rename.";
  // Each row gives the copy, snapshot and rename tokens, the expected winner and the expected
  // error logs. A conflict is logged only against the winner: with copy and snapshot both "c",
  // only the copy-rename disagreement is logged. Rename alone sets its token silently.
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, nullptr, {}},
      {"c", nullptr, "r", "c", {copy_rename}},
      {"c", nullptr, "c", "c", {}},
      {"c", "s", "r", "c", {copy_snapshot, copy_rename}},
      {"c", "c", "r", "c", {copy_rename}},
      {nullptr, "s", "r", "s", {snapshot_rename}},
      {nullptr, "s", "s", "s", {}},
      {nullptr, nullptr, "r", "r", {}},
  };
  for (const Case& c : cases) {
    Options options;
    if (c.copy) *options.mutable_copy_options()->mutable_destination_palemoss() = Token(c.copy);
    if (c.snapshot) *options.mutable_snapshot()->mutable_destination_palemoss() = Token(c.snapshot);
    if (c.rename) {
      *options.mutable_rename_options()->mutable_destination_palemoss() = Token(c.rename);
    }
    testing_util::ScopedLogCollector log;
    Operation op;
    OperationFromContextAndOptions(&op, options);
    if (c.want == nullptr) {
      EXPECT_EQ(op.destination_palemoss(), nullptr);
    } else {
      ASSERT_NE(op.destination_palemoss(), nullptr);
      EXPECT_EQ(op.destination_palemoss()->opaque_2(), c.want);
    }
    // The streamed letters label the failing row, with '-' for an absent option.
    EXPECT_EQ(log.texts(absl::LogSeverity::kError), c.log) << (c.copy ? c.copy : "-") << (c.snapshot ? c.snapshot : "-")
                                  << (c.rename ? c.rename : "-");
  }
}

TEST(OperationTest, CopyFromCopiesEverythingButState) {
  Operation source;
  // The source is ACTIVE when copied and is finished before the test ends, so its destructor does
  // not abort.
  source.InternalStart("Copy", "/a");
  source.set_status(absl::InternalError("broken"));
  source.set_deadline(absl::FromUnixSeconds(5));
  source.set_priority(50);
  source.set_data_crc(7);
  source.set_opaque_flag(true);
  source.set_palemoss(Token("p"));
  source.cid_text = "text";
  source.cid.Build("i", "s", "r");
  source.set_traffic_class(net_base::OptionalTrafficClass("NC0"));

  Operation copy;
  // This credential is overwritten with null because the source has no destination credential.
  copy.set_destination_palemoss(Token("old"));
  copy.CopyFrom(source);
  source.InternalFinish();

  EXPECT_EQ(copy.state(), Operation::IDLE);
  EXPECT_EQ(copy.status(), absl::InternalError("broken"));
  EXPECT_EQ(copy.deadline(), absl::FromUnixSeconds(5));
  EXPECT_EQ(copy.priority(), 50);
  EXPECT_TRUE(copy.priority_is_explicit());
  EXPECT_EQ(copy.data_crc(), 7u);
  EXPECT_TRUE(copy.opaque_flag());
  ASSERT_NE(copy.palemoss(), nullptr);
  // Distinct pointers show that the credential was copied, not shared.
  EXPECT_NE(copy.palemoss(), source.palemoss());
  EXPECT_EQ(copy.palemoss()->opaque_2(), "p");
  EXPECT_EQ(copy.destination_palemoss(), nullptr);
  EXPECT_EQ(copy.cid_text, "text");
  EXPECT_EQ(copy.cid.data(), "i+s+r");
  EXPECT_TRUE(copy.traffic_class().present);
  EXPECT_EQ(copy.traffic_class().traffic_class, net_base::qos::NC0);
}

TEST(OperationTest, SetOpStatus) {
  Operation op;
  SetOpStatus(absl::NotFoundError("missing"), &op);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(op.status().message(), "missing");
  op.ClearError();
  EXPECT_TRUE(op.status().ok());

  testing_util::ScopedLogCollector log;
  SetOpStatus(absl::OkStatus(), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), IsEmpty());
  SetOpStatus(absl::NotFoundError("missing"), nullptr);
  // With no record, the failed status is logged in the form that StatusToString gives it.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("generic::not_found: missing"));
}

TEST(OperationTest, StoredStatusIsReexpressedInTheCanonicalSpace) {
  Operation op;
  // A POSIX-space status lets the test see that the stored status moved into the canonical space
  // with the same code and message.
  const absl::Status posix = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "no file");
  ASSERT_TRUE(util::HasErrorSpace(posix, util::PosixErrorSpace()));
  op.set_status(posix);
  EXPECT_EQ(op.status().code(), posix.code());
  EXPECT_EQ(op.status().message(), "no file");
  EXPECT_TRUE(util::HasErrorSpace(op.status(), util::CanonicalErrorSpace()));
  EXPECT_TRUE(util::HasErrorCode(op.status(), util::CanonicalErrorSpace(),
                                 static_cast<int>(posix.code())));
}

TEST(OperationTest, TracingHooksDoNothing) {
  stats_census::CID cid;
  // The hook leaves the id empty.
  PopulateCidFromCurrentTraceContext(&cid);
  EXPECT_EQ(cid.total_length(), 0);
  EXPECT_EQ(MakeScopedDma52ProcessingTypeCopy(), nullptr);
}

}  // namespace
}  // namespace file
