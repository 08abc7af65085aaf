#include "file/base/compatibility.h"

#include <cstdint>
#include <limits>
#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/status/status.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"

namespace {

TEST(OptionsFromOperationTest, CarriesTheRecordsSettings) {
  EXPECT_EQ(file::OptionsFromOperation(nullptr).ByteSizeLong(), 0u);

  file::Operation op;
  palemoss::PaleMoss destination;
  destination.add_opaque_1("token");
  op.set_destination_palemoss(destination);
  file::Options options = file::OptionsFromOperation(&op);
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
  EXPECT_EQ(options.resources().network_bucket().traffic_class(), net_base::qos::AF2);
  EXPECT_EQ(options.write().data_crc(), 77u);
  EXPECT_TRUE(options.open_file().opaque_10());
  EXPECT_TRUE(options.stat().opaque_3());
}

TEST(ContextFromOperationTest, TakesTheEarlierDeadline) {
  const absl::Time soon = absl::Now() + absl::Hours(1);
  const absl::Time later = soon + absl::Hours(1);
  file::Operation op;
  op.set_deadline(soon);
  EXPECT_EQ(file::ContextFromOperation(&op).deadline(), soon);
  {
    base::WithContext current(base::ContextBuilder(*base::CurrentContext())
                                  .set_deadline(soon)
                                  .BuildValue());
    op.set_deadline(later);
    EXPECT_EQ(file::ContextFromOperation(&op).deadline(), soon);
    EXPECT_EQ(file::NewContextFromOperation(op)->deadline(), soon);
  }
  EXPECT_EQ(file::ContextFromOperation(nullptr).deadline(), absl::InfiniteFuture());
}

TEST(WithOperationTest, MakesTheRecordsDeadlineCurrent) {
  const absl::Time soon = absl::Now() + absl::Hours(1);
  file::Operation op;
  op.set_deadline(soon);
  {
    file::WithOperation scope(&op);
    EXPECT_EQ(base::CurrentContext()->deadline(), soon);
    EXPECT_TRUE(scope.HandleStatus(absl::OkStatus()));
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
  file::SetStatOptionsToStatProtoAndStatMask(options, &stat, &mask);
  EXPECT_EQ(mask, 64 + 56 + 16384);
  EXPECT_EQ(stat.mtime_nsecs(), 2000000000);
  EXPECT_TRUE(stat.immutable());
  EXPECT_FALSE(stat.has_length());

  options.set_mtime_nsecs(5);
  options.mutable_blob_v2_bucket();
  file::SetStatOptionsToStatProtoAndStatMask(options, &stat, &mask);
  EXPECT_EQ(stat.mtime_nsecs(), 5);
  EXPECT_TRUE(stat.has_blob_v2_bucket());
  EXPECT_EQ(mask & tech::file::STAT_FS_PROPERTIES, tech::file::STAT_FS_PROPERTIES);
}

TEST(StatProtoConverterTest, ConvertsWhateverTheOutcome) {
  FileStat stat;
  stat.owner = "stale";
  {
    file::StatProtoConverter converter(&stat);
    converter.proto()->set_length(3);
  }
  EXPECT_EQ(stat.length, 3);
  EXPECT_EQ(stat.owner, "");
  file::StatProtoConverter none(nullptr);
  EXPECT_EQ(none.proto(), nullptr);
}

TEST(CompatibilityStatTest, FilesAndPathsOnADriver) {
  file_testing::FakeFileFactory driver;
  driver.files = {{"/c/f", "abcd"}};
  FileStat stat;
  file::Operation op;
  EXPECT_TRUE(file::compatibility::StatWithOp(&driver, "/c/f", &stat, &op));
  EXPECT_EQ(stat.length, 4);
  EXPECT_FALSE(file::compatibility::StatWithOp(&driver, "/c/none", &stat, &op));
  EXPECT_TRUE(absl::IsNotFound(op.status()));

  stat.length = 99;
  EXPECT_TRUE(absl::IsNotFound(
      file::compatibility::Stat(&driver, "/c/none", &stat, file::Defaults())));
  EXPECT_EQ(stat.length, 99);  // filled only on success

  File* f = nullptr;
  ASSERT_TRUE(driver.Open("/c/f", "r", &f, file::Defaults()).ok());
  EXPECT_TRUE(file::compatibility::Stat(f, &stat, file::Defaults()).ok());
  EXPECT_EQ(stat.length, 4);
  EXPECT_TRUE(file::compatibility::StatWithOp(f, &stat, &op));
  EXPECT_EQ(f->Size(), 4);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// Reports a file system of fixed sizes.
class SizedDriver : public file_testing::FakeFileFactory {
 public:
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
  EXPECT_TRUE(file::compatibility::Statfs(&driver, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(available, 0);
  driver.capacity_high = uint64_t{1} << 9;  // 2^73
  driver.capacity_low = 0;
  EXPECT_TRUE(file::compatibility::Statfs(&driver, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, std::numeric_limits<int64_t>::max());
  driver.capacity_high = (uint64_t{1} << 9) - 1;  // 2^73 - 2^64
  EXPECT_TRUE(file::compatibility::Statfs(&driver, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, int64_t{((uint64_t{1} << 9) - 1)} << 54);

  file_testing::FakeFileFactory no_fsstat;
  capacity = 5;
  EXPECT_FALSE(file::compatibility::Statfs(&no_fsstat, "/x", &capacity, &used, &available));
  EXPECT_EQ(capacity, 5);
}

}  // namespace
