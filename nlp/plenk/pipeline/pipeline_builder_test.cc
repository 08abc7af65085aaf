/*
 * Checks the builder against small graphs written in code, using a factory that makes tagging
 * functions and counts each name it is asked for. Each test builds from one fixture builder,
 * applies the result to a single item and compares the bracketed output texts, the warnings
 * logged, the error status or the factory's counts. The last two tests read the graph definition
 * bundled as a memory file, and a path that does not exist.
 */
#include "nlp/plenk/pipeline/pipeline_builder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/pipeline/function.h"
#include "nlp/plenk/pipeline/function_factory.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"

namespace nlp_plenk {
namespace pipeline {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kBuiltInGraph[] =
    "/memfile/translit/nlp/plenk/translit/api/config/exec_graph.binarypb";

// A base function whose Load fails.
class UnloadableFunction : public MultiItemFunction {
 public:
  using MultiItemFunction::MultiItemFunction;
  // A failing Load exercises the path where a created function is dropped and not registered.
  absl::Status Load() override { return absl::DataLossError("cannot load"); }
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item&) const override {
    return IOMessage();
  }
};

// Makes a DefaultPerItemFunction for every name but "unknown" (an error) and "unloadable";
// counts what it was asked for.
class CountingFactory : public FunctionFactory {
 public:
  absl::StatusOr<std::unique_ptr<Function>> CreateBaseFunction(
      absl::string_view name, FunctionInitParams params) const override {
    // The count is taken before any outcome, so names that fail are counted too.
    ++created[std::string(name)];
    if (name == "unknown") return absl::NotFoundError(absl::StrCat("no base function ", name));
    if (name == "unloadable") return std::make_unique<UnloadableFunction>(params);
    return std::make_unique<DefaultPerItemFunction>(params, name);
  }

  // It is mutable because CreateBaseFunction is const, and tests read it to tell how many
  // instances of a name were made.
  mutable absl::flat_hash_map<std::string, int> created;
};

// Appends one FunctionDef, so a name used in two calls yields two definitions in the same
// ExecGraphDef.
void AddDef(ExecGraphDef* def, const std::string& name, FunctionDef_Composer composer,
            const std::vector<std::string>& members) {
  FunctionDef* function = def->add_function_defs();
  function->set_name(name);
  function->set_composer(composer);
  for (const std::string& member : members) function->add_functions(member);
}

FunctionInitParams ParamsWithTopK(int top_k) {
  FunctionInitParams params;
  params.set_top_k(top_k);
  return params;
}

// The output texts of `function` for one item, each in brackets, or the error.
std::string Texts(const Function& function, const std::string& text) {
  IOMessage in;
  in.add_items()->set_str(text);
  absl::StatusOr<IOMessage> out = function.Apply(in);
  // An error is returned as its status text, so one string comparison covers both outcomes.
  if (!out.ok()) return out.status().ToString();
  std::string joined;
  // A result with no items gives an empty string, as in the case of the cascade whose members all
  // failed.
  for (const IOMessage_Item& item : out->items()) absl::StrAppend(&joined, "[", item.str(), "]");
  return joined;
}

class PipelineBuilderTest : public ::testing::Test {
 protected:
  // Returns the fixture's builder, so a test can call Build again or change the root on the same
  // registry. A top_k of 5 stays above the one or two items these tests produce, so
  // MultiItemFunction never stops on it.
  PipelineBuilder& Builder(const ExecGraphDef& def, absl::string_view root) {
    return builder_.SetGraphDef(def)
        .SetExecRoot(root)
        .SetFunctionFactory(factory_)
        .SetFunctionInitParams(ParamsWithTopK(5));
  }

  std::shared_ptr<CountingFactory> factory_ = std::make_shared<CountingFactory>();
  PipelineBuilder builder_;
};

TEST_F(PipelineBuilderTest, BuildsCompositesFromTheGraph) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::PIPE, {"inner", "c"});
  AddDef(&def, "inner", FunctionDef::PIPE, {"a", "b"});
  absl::StatusOr<std::shared_ptr<Function>> root = Builder(def, "root").Build();
  ASSERT_TRUE(root.ok()) << root.status();
  // inner is built by its own child builder, and the expected text shows each base function's name
  // appended in member order.
  EXPECT_EQ(Texts(**root, "x"), "[x.a.b.c]");
}

TEST_F(PipelineBuilderTest, MemberThatCannotBeMadeIsSkippedWithOneWarning) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::PIPE, {"unknown", "a", "b"});
  testing_util::ScopedLogCollector log;
  absl::StatusOr<std::shared_ptr<Function>> root = Builder(def, "root").Build();
  ASSERT_TRUE(root.ok()) << root.status();
  // unknown fails in the factory and is dropped, leaving a and b.
  EXPECT_EQ(Texts(**root, "x"), "[x.a.b]");
  // Exactly one warning appears, because the child that failed returns its error without logging
  // and only the parent logs the skip.
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre(AllOf(StartsWith("Skipping the failed to build pipeline function: "
                                           "unknown with status: "),
                                HasSubstr("no base function unknown"))));
}

TEST_F(PipelineBuilderTest, MemberThatFailsToLoadIsSkipped) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::CASCADE, {"unloadable", "a"});
  testing_util::ScopedLogCollector log;
  // Here the factory succeeds and Load fails, which is the other way a member drops out.
  absl::StatusOr<std::shared_ptr<Function>> root = Builder(def, "root").Build();
  ASSERT_TRUE(root.ok()) << root.status();
  EXPECT_EQ(Texts(**root, "x"), "[x.a]");
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre(AllOf(StartsWith("Skipping the failed to build pipeline function: "
                                           "unloadable with status: "),
                                HasSubstr("cannot load"))));
}

TEST_F(PipelineBuilderTest, CompositeWhoseMembersAllFailStillBuilds) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::PIPE, {"unknown"});
  AddDef(&def, "nothing", FunctionDef::CASCADE, {"unknown"});
  absl::StatusOr<std::shared_ptr<Function>> pipe = Builder(def, "root").Build();
  ASSERT_TRUE(pipe.ok()) << pipe.status();
  // The pipe, left with no members, is expected to give its input back unchanged, while the empty
  // cascade is expected to give no items.
  EXPECT_EQ(Texts(**pipe, "x"), "[x]");
  // This reuses the fixture builder with a new root, and the graph set by Builder stays.
  absl::StatusOr<std::shared_ptr<Function>> cascade = builder_.SetExecRoot("nothing").Build();
  ASSERT_TRUE(cascade.ok()) << cascade.status();
  EXPECT_EQ(Texts(**cascade, "x"), "");
}

TEST_F(PipelineBuilderTest, RegisteredRootComesBackWithoutTheFactory) {
  auto ready = std::make_shared<DefaultPerItemFunction>(ParamsWithTopK(1), "ready");
  // The second Register under the same name is ignored by try_emplace.
  builder_.Register("r", ready);
  builder_.Register("r", std::make_shared<DefaultPerItemFunction>(ParamsWithTopK(1), "second"));
  // r is not in the empty graph, so it is looked up as a base function and found registered, and
  // the factory is never asked.
  absl::StatusOr<std::shared_ptr<Function>> root = Builder(ExecGraphDef(), "r").Build();
  ASSERT_TRUE(root.ok()) << root.status();
  EXPECT_EQ(root->get(), ready.get()) << "the first registration stays";
  EXPECT_THAT(factory_->created, IsEmpty());
}

TEST_F(PipelineBuilderTest, BaseRootIsCreatedLoadedAndRegisteredOnce) {
  absl::StatusOr<std::shared_ptr<Function>> first = Builder(ExecGraphDef(), "a").Build();
  // The second Build finds a in the registry that the first one filled.
  absl::StatusOr<std::shared_ptr<Function>> again = builder_.Build();
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(factory_->created["a"], 1);

  // FindOrCreateBaseFunction is called twice directly to show that a failed Load leaves no
  // registry entry behind.
  EXPECT_THAT(builder_.FindOrCreateBaseFunction("unloadable").status(),
              StatusIs(absl::StatusCode::kDataLoss, "cannot load"));
  EXPECT_THAT(builder_.FindOrCreateBaseFunction("unloadable").status(),
              StatusIs(absl::StatusCode::kDataLoss, "cannot load"));
  EXPECT_EQ(factory_->created["unloadable"], 2) << "a failed function is not registered";
}

TEST_F(PipelineBuilderTest, SiblingsDoNotShareBaseFunctionsButRegisteredOnesAreShared) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::PIPE, {"a", "a", "shared", "shared"});
  // The function is registered before Builder is called, and SetGraphDef and the other setters
  // leave the registry alone.
  builder_.Register("shared", std::make_shared<DefaultPerItemFunction>(ParamsWithTopK(1), "s"));
  absl::StatusOr<std::shared_ptr<Function>> root = Builder(def, "root").Build();
  ASSERT_TRUE(root.ok()) << root.status();
  EXPECT_EQ(Texts(**root, "x"), "[x.a.a.s.s]");
  // Each child builder copies the registry, so the second a does not see the first one's creation,
  // giving two calls. shared is found in every copy, so the factory never sees it.
  EXPECT_EQ(factory_->created["a"], 2);
  EXPECT_EQ(factory_->created.count("shared"), 0u);
}

TEST_F(PipelineBuilderTest, TheLaterOfTwoEqualNamesWins) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::PIPE, {"a"});
  // The same name again, and MakeExecGraph's map keeps this later CASCADE definition.
  AddDef(&def, "root", FunctionDef::CASCADE, {"b", "c"});
  absl::StatusOr<std::shared_ptr<Function>> root = Builder(def, "root").Build();
  ASSERT_TRUE(root.ok()) << root.status();
  EXPECT_EQ(Texts(**root, "x"), "[x.b]");
  // The member a of the replaced PIPE definition is never built.
  EXPECT_EQ(factory_->created.count("a"), 0u);
}

TEST_F(PipelineBuilderTest, UnknownComposerIsNotFoundAfterTheMembersAreBuilt) {
  ExecGraphDef def;
  // A FunctionDef written as raw bytes carries a composer number that AddDef's typed argument
  // cannot express. The two assertions confirm how it parsed.
  ASSERT_TRUE(def.ParseFromString(
      std::string("\x0a\x0b\x0a\x04root\x12\x01" "a\x18\x07", 13)));
  ASSERT_EQ(def.function_defs(0).name(), "root");
  ASSERT_EQ(FunctionDef_Composer_Name(def.function_defs(0).composer()), "");
  testing_util::ScopedLogCollector log;
  // The warning and the error share one message that holds the raw number.
  EXPECT_THAT(Builder(def, "root").Build().status(),
              StatusIs(absl::StatusCode::kNotFound, "No such composer: 7"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), ElementsAre("No such composer: 7"));
  // a was created before the composer was rejected, since members are built first.
  EXPECT_EQ(factory_->created["a"], 1);

  ExecGraphDef unspecified;
  // UNSPECIFIED has a name in the enum but no case in the switch, so it fails the same way.
  AddDef(&unspecified, "root", FunctionDef::UNSPECIFIED, {});
  EXPECT_THAT(Builder(unspecified, "root").Build().status(),
              StatusIs(absl::StatusCode::kNotFound, "No such composer: 0"));
}

TEST_F(PipelineBuilderTest, NoGraphIsAnError) {
  // There is no SetGraphDef call, so graph_ stays null.
  builder_.SetExecRoot("a").SetFunctionFactory(factory_);
  EXPECT_THAT(builder_.Build().status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Execution graph not provided or initialized."));
}

TEST_F(PipelineBuilderTest, FunctionInsideItselfIsAnErrorNamingIt) {
  ExecGraphDef def;
  AddDef(&def, "root", FunctionDef::PIPE, {"a", "loop"});
  AddDef(&def, "loop", FunctionDef::CASCADE, {"b", "inner"});
  AddDef(&def, "inner", FunctionDef::PIPE, {"loop"});
  // The loop is reached from root through loop and inner, and the error names loop, the first
  // composite met again.
  EXPECT_THAT(Builder(def, "root").Build().status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "The pipeline function loop contains itself."));
  // The check runs before any member is built, so nothing is created.
  EXPECT_THAT(factory_->created, IsEmpty());
  // Printing does not fail on the loop, because the inner reference to loop is shown by name.
  EXPECT_EQ(PipelineToString("root", def), "PIPE(a, CASCADE(b, PIPE(loop)))");
}

TEST_F(PipelineBuilderTest, ForEachNeedsThreeMembers) {
  ExecGraphDef def;
  // unknown fails and is skipped, leaving two members, so the count in the message is 2, not 3.
  AddDef(&def, "each", FunctionDef::FOREACH, {"a", "unknown", "c"});
  testing_util::ScopedLogCollector log;
  EXPECT_THAT(Builder(def, "each").Build().status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "The for-each function each needs a splitter, a mapper and a joiner; it "
                       "has 2 members."));
}

TEST_F(PipelineBuilderTest, BaseFunctionWithoutAFactoryIsAnErrorNamingIt) {
  // A graph is set but empty, so a is a base function, and no factory is set.
  builder_.SetGraphDef(ExecGraphDef()).SetExecRoot("a");
  EXPECT_THAT(builder_.Build().status(),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "No function factory to create the base function a."));
}

TEST(FunctionFactoryTest, ReadsTheBuiltInGraph) {
  // Reads the graph bundled as a memory file, and the expected strings give its tree from three
  // different roots.
  absl::StatusOr<ExecGraphDef> def = FunctionFactory::GetGraphDefFromBinPb(kBuiltInGraph);
  ASSERT_TRUE(def.ok()) << def.status();
  EXPECT_EQ(def->ByteSizeLong(), 82u);
  EXPECT_EQ(PipelineToString("root", *def), "PIPE(PIPE(cache, translit), rescore)");
  EXPECT_EQ(PipelineToString("cache_then_translit", *def), "PIPE(cache, translit)");
  // rescore is not defined in the graph, so it prints as its bare name.
  EXPECT_EQ(PipelineToString("rescore", *def), "rescore");
}

TEST(FunctionFactoryTest, UnreadableGraphNamesThePath) {
  absl::StatusOr<ExecGraphDef> def = FunctionFactory::GetGraphDefFromBinPb("/memfile/no/graph");
  ASSERT_FALSE(def.ok());
  // EndsWith is used because the file layer's own message comes first and the builder's text is
  // appended after it.
  EXPECT_THAT(std::string(def.status().message()),
              testing::EndsWith("Failed to read config binary protobuf from /memfile/no/graph"));
}

}  // namespace
}  // namespace pipeline
}  // namespace nlp_plenk
