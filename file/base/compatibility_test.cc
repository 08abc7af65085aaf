/*
 * Tests the bridge between the legacy file calls and the options-based file API. It covers turning
 * an Operation record into Options and a context, translating stat, open and encryption settings,
 * and the boolean "WithOp" wrappers that record a failure in an Operation instead of returning it.
 * Fake factories play the drivers: some are passed in directly, LegacyCallsTest registers one
 * under "/cm/" so that path-only calls reach it, and subclasses override FSStat or Match to script
 * their answers. Each test builds its own state, except the registered prefix, which SetUp adds
 * and TearDown removes.
 */
#include "file/base/compatibility.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "testing/fake_file_system.h"

namespace {

TEST(OptionsFromOperationTest, CarriesTheRecordsSettings) {
  // A null record converts to a completely empty Options message, not to filled-in defaults.
  EXPECT_EQ(file::OptionsFromOperation(nullptr).ByteSizeLong(), 0u);

  file::Operation op;
  palemoss::PaleMoss destination;
  destination.add_opaque_1("token");
  op.set_destination_palemoss(destination);
  file::Options options = file::OptionsFromOperation(&op);
  // The one destination in the record is copied into both the rename settings and the snapshot
  // settings.
  EXPECT_EQ(options.rename_options().destination_palemoss().opaque_1(0), "token");
  EXPECT_EQ(options.snapshot().destination_palemoss().opaque_1(0), "token");
  EXPECT_FALSE(options.has_copy_options());
  EXPECT_FALSE(options.has_priority());  // the record's priority came from the default

  op.set_priority(100);
  net_base::OptionalTrafficClass traffic_class;
  traffic_class.present = true;
  traffic_class.traffic_class = net_base::qos::AF2;
  op.set_traffic_class(traffic_class);
  op.set_data_crc(77);
  op.set_opaque_flag(true);
  options = file::OptionsFromOperation(&op);
  EXPECT_EQ(options.priority(), 100);
  EXPECT_EQ(options.traffic_class(), net_base::qos::AF2);
  // The traffic class is set twice: at the top level and in the network bucket of the resources.
  EXPECT_EQ(options.resources().network_bucket().traffic_class(), net_base::qos::AF2);
  EXPECT_EQ(options.write().data_crc(), 77u);
  // The single opaque flag of the record turns on a field in two sub-messages, open_file and stat.
  EXPECT_TRUE(options.open_file().opaque_10());
  EXPECT_TRUE(options.stat().opaque_3());
}

// The effective deadline is the earlier of the record's deadline and the current context's
// deadline.
TEST(ContextFromOperationTest, TakesTheEarlierDeadline) {
  const absl::Time soon = absl::Now() + absl::Hours(1);
  const absl::Time later = soon + absl::Hours(1);
  file::Operation op;
  op.set_deadline(soon);
  // The surrounding context has no deadline here, so the record's own deadline wins.
  EXPECT_EQ(file::ContextFromOperation(&op).deadline(), soon);
  {
    base::WithContext current(base::ContextBuilder(*base::CurrentContext())
                                  .set_deadline(soon)
                                  .BuildValue());
    op.set_deadline(later);
    // Inside the scope the context's `soon` beats the record's `later`, and the heap-allocated
    // NewContextFromOperation follows the same rule.
    EXPECT_EQ(file::ContextFromOperation(&op).deadline(), soon);
    EXPECT_EQ(file::NewContextFromOperation(op)->deadline(), soon);
  }
  // With no record and no deadline in the context, the result is unbounded.
  EXPECT_EQ(file::ContextFromOperation(nullptr).deadline(), absl::InfiniteFuture());
}

TEST(WithOperationTest, MakesTheRecordsDeadlineCurrent) {
  const absl::Time soon = absl::Now() + absl::Hours(1);
  file::Operation op;
  op.set_deadline(soon);
  {
    // The scope makes the record's deadline current, and its destructor puts the previous context
    // back, as the check after the block shows.
    file::WithOperation scope(&op);
    EXPECT_EQ(base::CurrentContext()->deadline(), soon);
    EXPECT_TRUE(scope.HandleStatus(absl::OkStatus()));
    // HandleStatus answers whether the status is OK and stores a failure in the record, so "gone"
    // can still be read after the scope ends.
    EXPECT_FALSE(scope.HandleStatus(absl::NotFoundError("gone")));
  }
  EXPECT_EQ(base::CurrentContext()->deadline(), absl::InfiniteFuture());
  EXPECT_EQ(op.status().message(), "gone");
}

TEST(SetStatOptionsTest, ToStatProtoAndMask) {
  file::SetStatOptions options;
  options.set_owner("me");
  options.set_attributes(file::kImmutableAttribute);
  options.set_mtime_secs(2);
  tech::file::StatProto stat;
  stat.set_length(9);
  tech::file::StatMask mask;
  // The stat is rebuilt from the options rather than merged: the length set beforehand is gone
  // afterwards.
  file::SetStatOptionsToStatProtoAndStatMask(options, &stat, &mask);
  EXPECT_EQ(mask, 64 + 56 + 16384);
  // Seconds become nanoseconds: 2 s gives 2 × 10^9 ns.
  EXPECT_EQ(stat.mtime_nsecs(), 2000000000);
  EXPECT_TRUE(stat.immutable());
  EXPECT_FALSE(stat.has_length());

  // Once a nanosecond value is set it is used instead of the seconds, so the result is 5 and not
  // 2000000005.
  options.set_mtime_nsecs(5);
  options.mutable_blob_v2_bucket();
  file::SetStatOptionsToStatProtoAndStatMask(options, &stat, &mask);
  EXPECT_EQ(stat.mtime_nsecs(), 5);
  EXPECT_TRUE(stat.has_blob_v2_bucket());
  // Setting a blob bucket adds the file-system-properties bits to the mask.
  EXPECT_EQ(mask & tech::file::STAT_FS_PROPERTIES, tech::file::STAT_FS_PROPERTIES);
}

TEST(StatProtoConverterTest, ConvertsWhateverTheOutcome) {
  FileStat stat;
  stat.owner = "stale";
  {
    // The converter hands out a StatProto and fills the FileStat when it goes out of scope,
    // replacing every field, so the stale owner comes back empty.
    file::StatProtoConverter converter(&stat);
    converter.proto()->set_length(3);
  }
  EXPECT_EQ(stat.length, 3);
  EXPECT_EQ(stat.owner, "");
  // With a null target there is no proto to fill.
  file::StatProtoConverter none(nullptr);
  EXPECT_EQ(none.proto(), nullptr);
}

TEST(CompatibilityStatTest, FilesAndPathsOnADriver) {
  file_testing::FakeFileFactory driver;
  driver.files = {{"/c/f", "abcd"}};
  FileStat stat;
  file::Operation op;
  // The WithOp form answers with a bool and records the failure in `op`.
  EXPECT_TRUE(file::compatibility::StatWithOp(&driver, "/c/f", &stat, &op));
  EXPECT_EQ(stat.length, 4);
  EXPECT_FALSE(file::compatibility::StatWithOp(&driver, "/c/none", &stat, &op));
  EXPECT_TRUE(absl::IsNotFound(op.status()));

  stat.length = 99;
  // The Status form leaves the output untouched on failure.
  EXPECT_TRUE(absl::IsNotFound(
      file::compatibility::Stat(&driver, "/c/none", &stat, file::Defaults())));
  EXPECT_EQ(stat.length, 99);  // filled only on success

  File* f = nullptr;
  ASSERT_TRUE(driver.Open("/c/f", "r", &f, file::Defaults()).ok());
  // The same calls also take an open File in place of a driver and a path.
  EXPECT_TRUE(file::compatibility::Stat(f, &stat, file::Defaults()).ok());
  EXPECT_EQ(stat.length, 4);
  EXPECT_TRUE(file::compatibility::StatWithOp(f, &stat, &op));
  EXPECT_EQ(f->Size(), 4);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// Reports a file system of fixed sizes.
class SizedDriver : public file_testing::FakeFileFactory {
 public:
  // Capacity arrives as two 64-bit halves, read as high·2^64 + low bytes; used is one byte and
  // available is never set.
  absl::Status FSStat(absl::string_view, tech::file::FSStat* fsstat,
                      const file::Options&) override {
    fsstat->mutable_capacity()->set_high(capacity_high);
    fsstat->mutable_capacity()->set_low(capacity_low);
    fsstat->mutable_used()->set_low(1);
    return absl::OkStatus();
  }
  uint64_t capacity_high = 0;
  uint64_t capacity_low = 0;
};

TEST(CompatibilityStatfsTest, KibibytesRoundedUpAndSaturated) {
  SizedDriver driver;
  int64_t capacity = 0, used = 0, available = 0;
  driver.capacity_low = 2048;
  // 2048 bytes is 2 KiB, and the 1-byte used value rounds up to 1 KiB.
  EXPECT_TRUE(file::compatibility::Statfs(&driver, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(available, 0);
  // 2^73 bytes is 2^63 KiB, one past the int64 maximum, so the result saturates.
  driver.capacity_high = uint64_t{1} << 9;  // 2^73
  driver.capacity_low = 0;
  EXPECT_TRUE(file::compatibility::Statfs(&driver, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, std::numeric_limits<int64_t>::max());
  driver.capacity_high = (uint64_t{1} << 9) - 1;  // 2^73 - 2^64
  EXPECT_TRUE(file::compatibility::Statfs(&driver, "/x", &capacity, &used, &available));
  // (2^9 − 1)·2^64 bytes divided by 2^10 is (2^9 − 1)·2^54 KiB, which fits in int64.
  EXPECT_EQ(capacity, int64_t{((uint64_t{1} << 9) - 1)} << 54);

  file_testing::FakeFileFactory no_fsstat;
  capacity = 5;
  // Without a scripted FSStat the call fails, and the outputs keep their old values.
  EXPECT_FALSE(file::compatibility::Statfs(&no_fsstat, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, 5);
}

TEST(OptionsFromFileOpenOptionsTest, CarriesOnlyWhatIsSet) {
  // Default open options produce no open_file message at all.
  EXPECT_FALSE(file::OptionsFromFileOpenOptions(FileOpenOptions()).has_open_file());
  FileOpenOptions f;
  f.permissions = 0644;
  const file::Options options = file::OptionsFromFileOpenOptions(f);
  ASSERT_TRUE(options.has_open_file());
  // 0644 in octal is 420 in decimal.
  EXPECT_EQ(options.open_file().stat().mode(), 420u);
  tech::file::OpenOptions expected;
  expected.mutable_stat()->set_mode(420);
  // Comparing serialized bytes proves that nothing but the mode was set.
  EXPECT_EQ(options.open_file().SerializeAsString(), expected.SerializeAsString());
}

TEST(EncryptionOptionsToOptionsTest, EmptyRecordStillCreatesTheProperties) {
  file::Options options;
  file::EncryptionOptionsToOptions(file::EncryptionOptions(), &options);
  // Even an empty encryption record creates an empty encryption_properties message.
  EXPECT_TRUE(options.open_file().stat().has_encryption_properties());
  EXPECT_EQ(options.open_file().stat().encryption_properties().ByteSizeLong(), 0u);

  file::EncryptionOptions e;
  e.add_opaque_3("k");
  e.set_opaque_9(7);
  // Entries of opaque_3 land in opaque_7, and opaque_9 lands in opaque_14.
  file::EncryptionOptionsToOptions(e, &options);
  EXPECT_EQ(options.open_file().stat().encryption_properties().opaque_7(0), "k");
  EXPECT_EQ(options.open_file().stat().encryption_properties().opaque_14(), 7);
}

TEST(RequestPriorityTest, ToDiskTimePriority) {
  using P = base::RequestPriority;
  EXPECT_EQ(file::RequestPriorityToDiskTimePriority(P(P::BEST_EFFORT, false)),
            tech::file::DiskTimeBucket::BEST_EFFORT);
  EXPECT_EQ(file::RequestPriorityToDiskTimePriority(P(P::TRANSFER, true)),
            tech::file::DiskTimeBucket::THROUGHPUT);
  EXPECT_EQ(file::RequestPriorityToDiskTimePriority(P(P::CONTROL, false)),
            tech::file::DiskTimeBucket::LOW_LATENCY);
  testing_util::ScopedLogCollector log;
  // A request class outside the known ones gives UNSPECIFIED and logs exactly one error.
  EXPECT_EQ(file::RequestPriorityToDiskTimePriority(P(static_cast<P::RequestClass>(3), false)),
            tech::file::DiskTimeBucket::UNSPECIFIED);
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  ASSERT_EQ(errors.size(), 1u);
  // rfind starting at position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(errors[0].rfind("Unknown RequestPriority ", 0), 0u);
}

// A driver registered under "/cm/" for the legacy calls.
class LegacyCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.files["/cm/f"] = "abc";
    // Routes path-only calls under "/cm/" to fs_; TearDown removes the prefix so no later test
    // reaches this fixture's factory.
    ASSERT_TRUE(FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(&fs_, "/cm/"));
  }
  void TearDown() override { FileFactory::UnRegisterFactoryPrefix("/cm/"); }

  file_testing::FakeFileFactory fs_;
};

TEST_F(LegacyCallsTest, ReadsAndWrites) {
  File* f = nullptr;
  ASSERT_TRUE(fs_.Open("/cm/f", "r", &f, file::Defaults()).ok());
  file::Operation op;
  char buf[8] = {};
  // A negative size fails before anything is written, returns -1 and records InvalidArgument.
  EXPECT_EQ(file::compatibility::PWriteWithOp(f, 0, buf, -1, &op), -1);
  EXPECT_EQ(op.status(), absl::InvalidArgumentError("size must be non-negative"));
  // The error is cleared so that the later OK checks reflect only the calls that follow.
  op.ClearError();
  EXPECT_EQ(file::compatibility::ReadWithOp(f, buf, 8, &op), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // At end of file a read returns 0 and records no error.
  EXPECT_EQ(file::compatibility::ReadWithOp(f, buf, 8, &op), 0);
  EXPECT_TRUE(op.status().ok());
  // A positional read ignores the current offset, which is now at the end.
  EXPECT_EQ(file::compatibility::PReadWithOp(f, 1, buf, 1, &op), 1);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(file::compatibility::PWriteWithOp(f, 1, "XY", 2, &op), 2);
  // The positional write replaces bytes 1 and 2 in place, so "abc" becomes "aXY".
  EXPECT_EQ(fs_.files["/cm/f"], "aXY");
  EXPECT_TRUE(file::compatibility::CloseWithOp(f, &op));
}

TEST_F(LegacyCallsTest, PathCallsAnswerNoWithoutStoring) {
  file::Operation op;
  EXPECT_TRUE(file::compatibility::ExistsWithOp("/cm/f", &op));
  // A missing path answers false without recording an error, so `op` stays OK.
  EXPECT_FALSE(file::compatibility::ExistsWithOp("/cm/missing", &op));
  EXPECT_FALSE(file::compatibility::ExistsWithOp(&fs_, "/cm/missing", &op));
  EXPECT_TRUE(op.status().ok());
  EXPECT_TRUE(file::compatibility::RenameWithOp("/cm/f", "/cm/g", false, &op));
  // After the rename the old name no longer exists, so Delete fails and records NotFound.
  EXPECT_FALSE(file::compatibility::DeleteWithOp("/cm/f", &op));
  EXPECT_TRUE(absl::IsNotFound(op.status()));
  std::vector<bool> ok;
  std::vector<FileStat> stats;
  // BulkStat returns false if any path fails and gives one flag per path in input order; a null
  // record is accepted.
  EXPECT_FALSE(file::compatibility::BulkStatWithOp({"/cm/g", "/cm/f"}, &ok, &stats, nullptr));
  EXPECT_THAT(ok, ::testing::ElementsAre(true, false));
}

// Serves three names through the stat-message match; the second fails to stat.
class MatchingFileFactory : public file_testing::FakeFileFactory {
 public:
  using FakeFileFactory::Match;
  // Overriding one Match overload hides the others, which the using-declaration brings back. This
  // one reports the three names in order, gives /m/b an error instead of a stat, and stops early
  // once the callback sets `stop`.
  absl::Status Match(
      absl::string_view, 
      const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                               bool*)>& callback,
      const file::Options&) override {
    bool stop = false;
    tech::file::StatProto stat;
    stat.set_length(1);
    for (const char* name : {"/m/a", "/m/b", "/m/c"}) {
      if (std::string(name) == "/m/b") {
        callback(name, absl::PermissionDeniedError("no stat"), &stop);
      } else {
        callback(name, stat, &stop);
      }
      if (stop) break;
    }
    return absl::OkStatus();
  }
};

TEST(LegacyMatchTest, FailedStatRestoresTheListsAndIsAnnotated) {
  MatchingFileFactory fs;
  std::vector<std::string> results = {"old"};
  std::vector<FileStat> stats(1);
  file::Operation op;
  EXPECT_FALSE(file::compatibility::MatchStatWithOp(&fs, "/m/*", &results, &stats,
                                                    file::MATCH_DEFAULT,
                                                    tech::file::STAT_LENGTH, &op));
  // On failure both output vectors are restored to their earlier contents.
  EXPECT_THAT(results, ::testing::ElementsAre("old"));
  EXPECT_EQ(stats.size(), 1u);
  EXPECT_EQ(op.status().code(), absl::StatusCode::kPermissionDenied);
  // The stat error keeps its code, and its message gets "; Individual Stat() failed." appended.
  EXPECT_EQ(op.status().message(), "no stat; Individual Stat() failed.");
}

TEST_F(LegacyCallsTest, AttributesAndOpenWithOptions) {
  file::Operation op;
  EXPECT_TRUE(file::compatibility::SetAttributes(&fs_, "/cm/f", 0x7fffffff));
  // A rejected attribute value fails with InvalidArgument, and the message names that value.
  EXPECT_FALSE(file::compatibility::SetAttributesWithOp(&fs_, "/cm/f", 1, &op));
  EXPECT_EQ(op.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(absl::EndsWith(op.status().message(), "with unsupported attributes: 1"))
      << op.status();

  FileOpenOptions f;
  f.operation = &op;
  // OpenWithOptions records its outcome in the Operation the options point to.
  File* file = file::compatibility::OpenWithOptions("/cm/f", "r", f);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(op.status().ok());
  EXPECT_TRUE(file->Close(file::Defaults()).ok());
  // A failed open returns null and leaves NotFound in the record.
  EXPECT_EQ(file::compatibility::OpenWithOptions("/cm/missing", "r", f), nullptr);
  EXPECT_TRUE(absl::IsNotFound(op.status()));
}

}  // namespace
