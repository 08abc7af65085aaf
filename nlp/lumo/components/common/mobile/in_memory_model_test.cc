/*
 * Tests ScopedInMemoryModel and GetBytesForInput on images built by the test image writer: filling
 * a context and serving inputs in place, key suffixes for a repeated base key, and the logged
 * failures for a missing or malformed TaskSpec, an input with two parts, and each missing piece of
 * a lookup. The registry is process-wide, so each test uses its own base key and destroys its
 * models by the end of its scope.
 */
#include "nlp/lumo/components/common/mobile/in_memory_model.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/lumo/memory_image_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing_lumo::DataStoreImage;
using ::testing_lumo::MakeTaskSpec;
using ::testing_lumo::ModelImage;
using ::testing_util::ScopedLogCollector;

// Returns a reference to one static string that each call overwrites, so each result must be
// compared before the next call.
const std::string& KeyOf(const TaskContext& context) {
  static std::string key;
  key = context.Get("MODEL-KEY-1@%", "");
  return key;
}

TEST(ScopedInMemoryModelTest, FillsTheContextAndServesInputs) {
  // Two inputs and three parameters, with "beam" given twice to check which value is kept.
  const std::string image =
      ModelImage(MakeTaskSpec({{"network", "net.pb"}, {"tags", "tags.txt"}},
                              {{"beam", "4"}, {"name", "sorter"}, {"beam", "8"}}),
                 {{"net.pb", "NETWORK"}, {"tags.txt", "1\nNN 3\n"}});
  ScopedInMemoryModel model("test-fill", image);
  EXPECT_EQ(KeyOf(model), "test-fill");
  EXPECT_EQ(model.GetInputPath("network"), "net.pb");
  EXPECT_EQ(model.Get("beam", 0), 8) << "a later parameter of the same name wins";
  EXPECT_EQ(model.Get("name", ""), "sorter");
  const absl::string_view network = GetBytesForInput(&model, "network");
  EXPECT_EQ(network, "NETWORK");
  // A pointer inside the image buffer shows the input is served from the image and not from a
  // copy.
  EXPECT_GE(network.data(), image.data()) << "served in place";
  EXPECT_LT(network.data(), image.data() + image.size());
  EXPECT_EQ(GetBytesForInput(&model, "tags"), "1\nNN 3\n");

  // Any context carrying the key parameter reaches the same image.
  TaskContext copy;
  // A plain context carrying only the path and the key parameter is enough, since the lookup goes
  // through the registry.
  copy.SetInputPath("network", "net.pb");
  copy.SetParameter("MODEL-KEY-1@%", "test-fill");
  EXPECT_EQ(GetBytesForInput(&copy, "network"), "NETWORK");
}

TEST(ScopedInMemoryModelTest, SameBaseKeyGetsSuffixesAndFreesOnDestruction) {
  const std::string image = ModelImage(MakeTaskSpec({}, {}), {});
  auto first = std::make_unique<ScopedInMemoryModel>("dup", image);
  // The second model finds "dup" taken and gets "dup_1".
  ScopedInMemoryModel second("dup", image);
  EXPECT_EQ(KeyOf(*first), "dup");
  EXPECT_EQ(KeyOf(second), "dup_1");
  // Destroying the first model frees "dup" while "dup_1" stays held by `second`, so the third
  // model gets "dup" back.
  first.reset();
  ScopedInMemoryModel third("dup", image);
  EXPECT_EQ(KeyOf(third), "dup");
}

TEST(ScopedInMemoryModelTest, ImageWithoutTaskSpecStaysEmpty) {
  const std::string image = DataStoreImage({{"net.pb", "x"}});
  ScopedLogCollector log;
  ScopedInMemoryModel model("no-spec", image);
  // Three ERROR lines in order: the data store's lookup, GetTaskSpec's and the constructor's.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unknown key: TASK-SPEC-#@; will return empty data chunk",
                          "Can't find data blob for TaskSpec, i.e., entry TASK-SPEC-#@",
                          "Unable to get TaskSpec"));
  EXPECT_EQ(KeyOf(model), "");
}

TEST(ScopedInMemoryModelTest, MalformedTaskSpecStaysEmpty) {
  // The entry exists but its bytes fail to parse, so construction stops at GetTaskSpec.
  const std::string image = DataStoreImage({{"TASK-SPEC-#@", "\xff\xff"}});
  ScopedLogCollector log;
  ScopedInMemoryModel model("bad-spec", image);
  EXPECT_THAT(log.texts(), Contains("Error parsing TaskSpec"));
  EXPECT_EQ(KeyOf(model), "");
}

TEST(ScopedInMemoryModelTest, InputWithTwoPartsIsRefused) {
  TaskSpec spec = MakeTaskSpec({{"first", "a"}}, {{"p", "1"}});
  // The two-part input "x" comes after "first", so "first" is stored before filling fails.
  TaskInput* input = spec.add_input();
  input->set_name("x");
  input->add_part()->set_path("b");
  input->add_part()->set_path("c");
  const std::string image = ModelImage(spec, {{"a", "A"}});
  ScopedLogCollector log;
  ScopedInMemoryModel model("two-parts", image);
  EXPECT_THAT(log.texts(), Contains("Unsupported: TaskInput x has 2 > 1 files"));
  EXPECT_THAT(log.texts(), Contains("Unable to fill TaskContext from spec"));
  EXPECT_EQ(model.GetInputPath("first"), "a") << "inputs before the bad one stay";
  // Inputs are copied before parameters, so the failure leaves "p" unset.
  EXPECT_EQ(model.Get("p", ""), "") << "no parameter is copied";
  EXPECT_EQ(KeyOf(model), "");
  ScopedLogCollector later;
  // Without a key the lookup fails at the key step even though the path "a" is stored.
  EXPECT_EQ(GetBytesForInput(&model, "first").data(), nullptr);
  EXPECT_THAT(later.texts(), Contains("No model key among TaskContext parameters"));
}

TEST(GetBytesForInputTest, ReportsEachMissingPiece) {
  TaskSpec spec = MakeTaskSpec({{"network", "net.pb"}, {"gone", "missing.txt"}}, {});
  // An input with a name but no part, so no path is ever stored for it.
  spec.add_input()->set_name("x");  // no part
  const std::string image = ModelImage(spec, {{"net.pb", "N"}});
  ScopedInMemoryModel model("pieces", image);
  {
    ScopedLogCollector log;
    // Fails at the first step: the input has no path.
    EXPECT_EQ(GetBytesForInput(&model, "x").data(), nullptr);
    EXPECT_THAT(log.texts(), Contains("No file name for TaskInput x"));
  }
  {
    ScopedLogCollector log;
    // The path is stored, but the image holds no entry under it, so the data store logs the
    // unknown key.
    EXPECT_EQ(GetBytesForInput(&model, "gone").data(), nullptr);
    EXPECT_THAT(log.texts(), Contains("Unknown key: missing.txt; will return empty data chunk"));
  }
  {
    TaskContext stale;
    stale.SetInputPath("network", "net.pb");
    // A key that no model registered, so the lookup fails at the registry step.
    stale.SetParameter("MODEL-KEY-1@%", "never-registered");
    ScopedLogCollector log;
    EXPECT_EQ(GetBytesForInput(&stale, "network").data(), nullptr);
    EXPECT_THAT(log.texts(), Contains("No model registered under key never-registered; most "
                                      "likely, this is an internal error"));
  }
}

TEST(FillTaskContextFromSpecTest, NullContextFails) {
  // Filling fails for a null context before the spec is read.
  EXPECT_FALSE(FillTaskContextFromSpec(nullptr, TaskSpec()));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
