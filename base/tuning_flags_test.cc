#include "base/tuning_flags.h"

#include <atomic>
#include <cstdint>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"

// Debian's protobuf is built without arena sampling: its sampler setters accept a value and drop
// it, so nothing of protobuf's shows what the flags passed. This program defines the setters
// itself instead; the dynamic linker binds the library's calls to these definitions, which record
// the last value each one received. The recorders are constant-initialised, so they are ready
// when the flags' update hooks run at load.
namespace {

std::atomic<int> recorded_enabled{-1};
std::atomic<int32_t> recorded_sample_parameter{-1};
std::atomic<int32_t> recorded_max_samples{-1};

}  // namespace

namespace google {
namespace protobuf {
namespace internal {

void SetThreadSafeArenazEnabled(bool enabled) { recorded_enabled = enabled ? 1 : 0; }
void SetThreadSafeArenazSampleParameter(int32_t rate) { recorded_sample_parameter = rate; }
void SetThreadSafeArenazMaxSamples(int32_t max) { recorded_max_samples = max; }

}  // namespace internal
}  // namespace protobuf
}  // namespace google

namespace {

// The tests that set a flag restore it, and a restored flag passes its value again.
TEST(PbarenazFlagsTest, DefaultsReachTheSamplerAtLoad) {
  EXPECT_EQ(recorded_enabled, 1);
  EXPECT_EQ(recorded_sample_parameter, 1024);
  EXPECT_EQ(recorded_max_samples, 1048576);
}

TEST(PbarenazFlagsTest, EachFlagReachesItsOwnSetter) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_pbarenaz_sample_enabled, false);
  EXPECT_EQ(recorded_enabled, 0);
  absl::SetFlag(&FLAGS_pbarenaz_sample_parameter, 77);
  EXPECT_EQ(recorded_sample_parameter, 77);
  absl::SetFlag(&FLAGS_pbarenaz_max_samples, 5);
  EXPECT_EQ(recorded_max_samples, 5);
  // Each setter got only its own flag's value.
  EXPECT_EQ(recorded_enabled, 0);
  EXPECT_EQ(recorded_sample_parameter, 77);

  absl::SetFlag(&FLAGS_pbarenaz_sample_enabled, true);
  EXPECT_EQ(recorded_enabled, 1);
}

TEST(PbarenazFlagsTest, InitProtobufFlagsKeepsTheFlagValues) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_pbarenaz_sample_parameter, 4096);
  protobuf_vorpex::InitProtobufFlags();
  EXPECT_EQ(absl::GetFlag(FLAGS_pbarenaz_sample_parameter), 4096);
  EXPECT_EQ(recorded_sample_parameter, 4096);
}

}  // namespace
