/*
 * Tests the inference flag functions on small pipelines built from specs. Each test sets flags
 * with `SetFlag`, and the fixture's `FlagSaver` restores them afterwards, so flag values never
 * leak between tests. The fixture also registers the process test drivers, which decide which
 * device types have a driver. The helpers turn results into target strings or executable names so
 * that expectations read as plain lists.
 */
#include "quillmere/device/inference/inference_session_flags.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/device_manager.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/session_fixtures.h"

namespace quillmere {
namespace device {
namespace inference {
namespace flags {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::MakeExecutable;
using ::quillmere_testing::MakePipeline;
using ::quillmere_testing::PipelineFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// These are the type values the specs take; the targets' text forms show them as "float" and
// "fixed".
constexpr uint8_t kFloat = 0;
constexpr uint8_t kFixed = 1;

// Every executable gets the same single input "x" and output "y", so the tests differ only in
// name, device, architecture and type.
quillmere_testing::ExecutableSpec Exe(std::string name, std::string device, std::string arch,
                                      uint8_t type) {
  return MakeExecutable(std::move(name), std::move(device), std::move(arch), type,
                        {{"x", 8, {1}}}, {{"y", 8, {1}}});
}

class InferenceFlagsTest : public ::testing::Test {
 protected:
  // Registration happens in the constructor, before any search reads the driver registry.
  InferenceFlagsTest() { quillmere_testing::RegisterProcessTestDrivers(); }

  // The text forms of the targets the flags allow in `spec`.
  std::vector<std::string> AllowedTargets(const quillmere_testing::PipelineSpec& spec) {
    // The text forms are built before `file` goes out of scope at return.
    auto file = PipelineFile(spec);
    absl::StatusOr<std::vector<Target>> targets = FindTargetsMatchingFlags(*file->root());
    EXPECT_TRUE(targets.ok()) << targets.status();
    std::vector<std::string> texts;
    if (targets.ok()) {
      for (const Target& target : *targets) texts.push_back(target.ToString());
    }
    return texts;
  }

  // The names of `spec`'s executables after ranking.
  std::vector<std::string> Ranked(const quillmere_testing::PipelineSpec& spec) {
    // The file is kept in `file_` because the executable pointers point into it. Each call
    // replaces the previous file.
    file_ = PipelineFile(spec);
    std::vector<const ExecutableDef*> executables(file_->root()->executables()->begin(),
                                                  file_->root()->executables()->end());
    RankExecutablesByFlags(&executables);
    std::vector<std::string> names;
    for (const ExecutableDef* executable : executables) names.push_back(executable->name()->str());
    return names;
  }

  // Restores every flag when the fixture is destroyed, undoing the `SetFlag` calls of a test.
  absl::FlagSaver flags_;
  std::unique_ptr<FlatBufferFile<PipelineDef>> file_;
};

TEST_F(InferenceFlagsTest, EmptyFlagsAllowEveryExecutableWithADriverInFileOrder) {
  // "other" passes because the test drivers register it. Executables c and d have equal targets,
  // and each yields its own entry.
  auto spec = MakePipeline("P", {Exe("a", "other", "x", kFloat), Exe("b", "gpu", "x", kFloat),
                                 Exe("c", "tflite", "cpu", kFixed), Exe("d", "tflite", "cpu", kFixed)});
  // "gpu" has no driver; duplicates each give an entry.
  EXPECT_THAT(AllowedTargets(spec),
              ElementsAre("other:x:float", "tflite:cpu:fixed", "tflite:cpu:fixed"));
}

TEST_F(InferenceFlagsTest, DeviceListsFilterAndEngineActsOnlyWhileDeviceIsEmpty) {
  auto spec = MakePipeline("P", {Exe("a", "other", "x", kFloat), Exe("b", "tflite", "x", kFloat)});
  struct Case {
    const char* device;
    const char* engine;
    std::vector<std::string> want;
  };
  // ",," leaves the device list empty, yet its raw string is non-empty, so the engine flag is
  // never read and everything is allowed. " tflite" keeps its space and matches nothing.
  for (const Case& c : std::vector<Case>{
           {"tflite", "", {"tflite:x:float"}},
           {"", "tflite", {"tflite:x:float"}},
           {"other", "tflite", {"other:x:float"}},
           {",,", "", {"other:x:float", "tflite:x:float"}},
           {" tflite", "", {}},
           {"gpu,tflite", "", {"tflite:x:float"}},
       }) {
    absl::SetFlag(&FLAGS_inference_device, c.device);
    absl::SetFlag(&FLAGS_inference_engine, c.engine);
    EXPECT_THAT(AllowedTargets(spec), ElementsAreArray(c.want))
        << "device=" << c.device << " engine=" << c.engine;
  }
}

TEST_F(InferenceFlagsTest, ArchAndTypeListsFilter) {
  auto spec = MakePipeline("P", {Exe("a", "tflite", "cpu", kFloat), Exe("b", "tflite", "gpu", kFixed),
                                 Exe("c", "tflite", "cpu", kFixed)});
  // The arch list removes b. Then the type flag is added on top of it, leaving only c.
  absl::SetFlag(&FLAGS_inference_arch, "cpu");
  EXPECT_THAT(AllowedTargets(spec), ElementsAre("tflite:cpu:float", "tflite:cpu:fixed"));
  absl::SetFlag(&FLAGS_inference_type, "fixed");
  EXPECT_THAT(AllowedTargets(spec), ElementsAre("tflite:cpu:fixed"));
}

TEST_F(InferenceFlagsTest, TypeEntriesThatDoNotParseArePassedOver) {
  auto spec = MakePipeline("P", {Exe("float", "tflite", "cpu", kFloat),
                                 Exe("fixed", "tflite", "cpu", kFixed)});
  // "int8" is dropped and "fixed" ranks 0 while float ranks 1, so fixed sorts first.
  absl::SetFlag(&FLAGS_inference_type, "int8,fixed");
  EXPECT_THAT(AllowedTargets(spec), ElementsAre("tflite:cpu:fixed"));
  EXPECT_THAT(Ranked(spec), ElementsAre("fixed", "float"));
  // A list of nothing but unknown words allows no type, and ranks nothing.
  absl::SetFlag(&FLAGS_inference_type, "int8");
  // The raw entry list is non-empty but nothing parses, so the filter allows no type. The ranking
  // sees empty lists and keeps file order.
  EXPECT_THAT(AllowedTargets(spec), IsEmpty());
  EXPECT_THAT(Ranked(spec), ElementsAre("float", "fixed"));
}

TEST_F(InferenceFlagsTest, AnExecutableWithoutATargetFailsTheSearch) {
  auto spec = MakePipeline("P", {Exe("a", "tflite", "cpu", kFloat), Exe("b", "tflite", "cpu", kFloat)});
  // Only the second executable loses its target, and the first valid one does not save the call.
  spec.executables[1].target.reset();
  auto file = PipelineFile(spec);
  EXPECT_THAT(FindTargetsMatchingFlags(*file->root()).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "No target specified"));
}

TEST_F(InferenceFlagsTest, RankingFollowsArchitectureThenType) {
  auto spec = MakePipeline("P", {Exe("a_float", "tflite", "a", kFloat), Exe("b_float", "tflite", "b", kFloat),
                                 Exe("a_fixed", "tflite", "a", kFixed), Exe("b_fixed", "tflite", "b", kFixed)});
  // With no flags set, the ranking returns early and keeps file order.
  EXPECT_THAT(Ranked(spec), ElementsAre("a_float", "b_float", "a_fixed", "b_fixed"));

  absl::SetFlag(&FLAGS_inference_type, "fixed,float");
  // With the arch list empty, every architecture ranks 0, so type alone decides: fixed before
  // float, and file order within each type.
  EXPECT_THAT(Ranked(spec), ElementsAre("a_fixed", "b_fixed", "a_float", "b_float"));

  absl::SetFlag(&FLAGS_inference_arch, "b,a");
  EXPECT_THAT(Ranked(spec), ElementsAre("b_fixed", "b_float", "a_fixed", "a_float"));

  absl::SetFlag(&FLAGS_inference_type, "");
  // With the type list cleared, only architecture ranks, so b_float stays ahead of b_fixed as in
  // the file.
  EXPECT_THAT(Ranked(spec), ElementsAre("b_float", "b_fixed", "a_float", "a_fixed"));
}

TEST_F(InferenceFlagsTest, ValuesMissingFromAListRankLast) {
  // The flags may change between filtering and ranking; what they no longer name goes last.
  auto spec = MakePipeline("P", {Exe("c", "tflite", "c", kFloat), Exe("b", "tflite", "b", kFloat),
                                 Exe("a", "tflite", "a", kFloat)});
  // c is missing from the list and ranks 2, after a (0) and b (1).
  absl::SetFlag(&FLAGS_inference_arch, "a,b");
  EXPECT_THAT(Ranked(spec), ElementsAre("a", "b", "c"));
}

TEST_F(InferenceFlagsTest, FilterKeepsOnlyExecutablesOfTheTargetsInOrder) {
  auto spec = MakePipeline("P", {Exe("a", "tflite", "cpu", kFloat), Exe("b", "tflite", "cpu", kFixed),
                                 Exe("c", "other", "cpu", kFloat), Exe("d", "tflite", "cpu", kFloat)});
  auto file = PipelineFile(spec);
  std::vector<const ExecutableDef*> executables(file->root()->executables()->begin(),
                                                file->root()->executables()->end());
  // b differs from the only target by type and c by device, so only a and d remain, in order.
  const std::vector<Target> targets = {Target::FromParts("tflite", "cpu", InferenceType::kFloat)};
  FilterExecutablesToTargets(&executables, targets);
  ASSERT_EQ(executables.size(), 2u);
  EXPECT_EQ(executables[0]->name()->str(), "a");
  EXPECT_EQ(executables[1]->name()->str(), "d");
  // An empty target list matches nothing and removes every executable.
  FilterExecutablesToTargets(&executables, {});
  EXPECT_THAT(executables, IsEmpty());
}

TEST_F(InferenceFlagsTest, PlacementsForAnyDeviceBecomeTheServingDriversType) {
  auto manager = std::make_shared<DeviceManager>();
  ASSERT_TRUE(manager->RegisterDeviceType("tflite").ok());
  auto set = manager->LoadPipeline(
      PipelineFile(MakePipeline("P", {Exe("a", "tflite", "cpu", kFloat)})), {DevicePlacement()},
      nullptr);
  ASSERT_TRUE(set.ok()) << set.status();
  // The default placement and ("", -2) both resolve to tflite with any queue. The placement that
  // names a device is kept unchanged, queue 0 included.
  const std::vector<DevicePlacement> placements = {DevicePlacement(), DevicePlacement("tflite", 0),
                                                   DevicePlacement("", -2)};
  EXPECT_THAT(FilterPlacementsToExecutables(placements, **set),
              ElementsAre(DevicePlacement("tflite", DevicePlacement::kAnyQueue),
                          DevicePlacement("tflite", 0),
                          DevicePlacement("tflite", DevicePlacement::kAnyQueue)));
}

}  // namespace
}  // namespace flags
}  // namespace inference
}  // namespace device
}  // namespace quillmere
