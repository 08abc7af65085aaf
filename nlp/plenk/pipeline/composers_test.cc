/*
 * Tests the composites, and the per-item loop of MultiItemFunction they build on, using small
 * fakes. FixedFunction ignores its input, returning fixed items or an error, and records its calls
 * and last input. CopyingFunction and SplitFunction are per-item fakes. Their counters are mutable
 * because Apply is const; comparing the counters with the outputs shows which members ran and
 * where a loop stopped.
 */
#include "nlp/plenk/pipeline/composers.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/pipeline/function.h"
#include "testing/podvault/status_matchers.h"

namespace nlp_plenk {
namespace pipeline {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only top_k is set in these params.
FunctionInitParams TopK(int top_k) {
  FunctionInitParams params;
  params.set_top_k(top_k);
  return params;
}

// One item per text, with only str set.
IOMessage Message(const std::vector<std::string>& strs) {
  IOMessage message;
  for (const std::string& str : strs) message.add_items()->set_str(str);
  return message;
}

// Keeps only each item's text, in order, so comparisons ignore the other fields.
std::vector<std::string> Strs(const IOMessage& message) {
  std::vector<std::string> strs;
  for (const IOMessage_Item& item : message.items()) strs.push_back(item.str());
  return strs;
}

// Returns fixed items, or an error, whatever it is given; remembers its calls and last input.
class FixedFunction : public Function {
 public:
  explicit FixedFunction(std::vector<std::string> strs)
      : Function(TopK(1)), strs_(std::move(strs)) {}
  // Using this constructor leaves the item list empty, so every call returns the error.
  explicit FixedFunction(absl::Status error) : Function(TopK(1)), error_(std::move(error)) {}

  // The call is recorded before the error check, so failing calls are counted too.
  absl::StatusOr<IOMessage> Apply(const IOMessage& input) const override {
    ++calls;
    last_input = input;
    if (!error_.ok()) return error_;
    return Message(strs_);
  }

  mutable int calls = 0;
  mutable IOMessage last_input;

 private:
  std::vector<std::string> strs_;
  absl::Status error_;
};

// Yields `copies` items "<str>#<i>" per input item, or fails on the item "fail".
class CopyingFunction : public MultiItemFunction {
 public:
  // The base loop's stop uses top_k, and copies sets the number of outputs per item.
  CopyingFunction(int top_k, int copies) : MultiItemFunction(TopK(top_k)), copies_(copies) {}

  // Each item seen is counted, which shows where the base loop stopped.
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const override {
    ++calls;
    if (item.str() == "fail") return absl::DataLossError("bad item");
    IOMessage out;
    // Numbering starts at 1: "a" with 3 copies gives "a#1", "a#2", "a#3".
    for (int i = 1; i <= copies_; ++i) out.add_items()->set_str(absl::StrCat(item.str(), "#", i));
    return out;
  }

  mutable int calls = 0;

 private:
  const int copies_;
};

// Splits an item's text at spaces, one item per word.
class SplitFunction : public MultiItemFunction {
 public:
  SplitFunction() : MultiItemFunction(TopK(100)) {}
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const override {
    // SkipEmpty drops empty pieces, so a text of only spaces yields no items.
    return Message(absl::StrSplit(item.str(), ' ', absl::SkipEmpty()));
  }
};

// Score, condition and sub_items are set only to show that the output item drops them and carries
// just the text with ".foo" appended.
TEST(DefaultPerItemFunctionTest, AppendsItsName) {
  IOMessage_Item item;
  item.set_str("abc");
  item.set_score(2.5f);
  item.set_condition(true);
  item.add_sub_items()->set_str("sub");
  absl::StatusOr<IOMessage> out = DefaultPerItemFunction(TopK(1), "foo").ApplyOnItem(item);
  ASSERT_TRUE(out.ok()) << out.status();
  ASSERT_EQ(out->items_size(), 1);
  EXPECT_EQ(out->items(0).str(), "abc.foo");
  EXPECT_EQ(out->items(0).score(), 0.0f);
  EXPECT_FALSE(out->items(0).condition());
  EXPECT_THAT(out->items(0).sub_items(), IsEmpty());
}

// Traces with inputs a, b, c. With top_k 2 and one copy, a gives 1 output and b brings the total
// to 2, so c is never applied. With top_k 2 and three copies, a alone yields 3, so the loop stops
// after one call and all 3 outputs are kept. A top_k of 0 or below stops after the first item.
TEST(MultiItemFunctionTest, StopsOnceTopKItemsAreOut) {
  struct Case {
    int top_k;
    int copies;
    std::vector<std::string> want;
    int calls;
  };
  const std::vector<Case> cases = {
      {0, 1, {"a#1"}, 1},                    // top_k 0: only the first item
      {-1, 1, {"a#1"}, 1},                   // negative likewise
      {2, 3, {"a#1", "a#2", "a#3"}, 1},      // not cut back to top_k
      {2, 1, {"a#1", "b#1"}, 2},             // stops before the third item
      {5, 1, {"a#1", "b#1", "c#1"}, 3},      // all items when fewer than top_k come out
  };
  for (const Case& c : cases) {
    CopyingFunction function(c.top_k, c.copies);
    absl::StatusOr<IOMessage> out = function.Apply(Message({"a", "b", "c"}));
    ASSERT_TRUE(out.ok()) << out.status();
    EXPECT_EQ(Strs(*out), c.want) << "top_k " << c.top_k << ", copies " << c.copies;
    EXPECT_EQ(function.calls, c.calls) << "top_k " << c.top_k << ", copies " << c.copies;
  }
}

// The second item fails, so "c" is never applied (2 calls) and the first item's output is
// discarded.
TEST(MultiItemFunctionTest, AnItemErrorDropsTheOutput) {
  CopyingFunction function(10, 1);
  EXPECT_THAT(function.Apply(Message({"a", "fail", "c"})).status(),
              StatusIs(absl::StatusCode::kDataLoss, "bad item"));
  EXPECT_EQ(function.calls, 2);
}

TEST(PipeFunctionTest, ChainsMembersAndPassesErrors) {
  auto first = std::make_shared<FixedFunction>(std::vector<std::string>{"x", "y"});
  auto second = std::make_shared<DefaultPerItemFunction>(TopK(10), "p");
  // The first member ignores its input and yields x and y; the second appends ".p" to each.
  absl::StatusOr<IOMessage> out = PipeFunction(TopK(1), {first, second}).Apply(Message({"in"}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_THAT(Strs(*out), ElementsAre("x.p", "y.p"));
  EXPECT_THAT(Strs(first->last_input), ElementsAre("in"));

  // With no members, the input passes through unchanged.
  out = PipeFunction(TopK(1), {}).Apply(Message({"in"}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_THAT(Strs(*out), ElementsAre("in"));

  // After the first member fails, the next member is never called and its "z" never appears.
  auto failing = std::make_shared<FixedFunction>(absl::NotFoundError("gone"));
  auto after = std::make_shared<FixedFunction>(std::vector<std::string>{"z"});
  EXPECT_THAT(PipeFunction(TopK(1), {failing, after}).Apply(Message({"in"})).status(),
              StatusIs(absl::StatusCode::kNotFound, "gone"));
  EXPECT_EQ(after->calls, 0);
}

// The empty member yields no items, so the cascade moves on; two yields items, so third is never
// called.
TEST(CascadeFunctionTest, ReturnsTheFirstMemberWithItems) {
  auto empty = std::make_shared<FixedFunction>(std::vector<std::string>{});
  auto two = std::make_shared<FixedFunction>(std::vector<std::string>{"p", "q"});
  auto third = std::make_shared<FixedFunction>(std::vector<std::string>{"r"});
  absl::StatusOr<IOMessage> out =
      CascadeFunction(TopK(1), {empty, two, third}).Apply(Message({"in"}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_THAT(Strs(*out), ElementsAre("p", "q"));
  // two sees the cascade's input, not empty's output.
  EXPECT_THAT(Strs(two->last_input), ElementsAre("in")) << "every member sees the input";
  EXPECT_EQ(third->calls, 0);

  // The same member may sit in the list twice. When no member yields items, the result is a
  // successful empty message.
  out = CascadeFunction(TopK(1), {empty, empty}).Apply(Message({"in"}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_THAT(Strs(*out), IsEmpty());
}

// The error ends the cascade at once, even though a later member would have yielded items.
TEST(CascadeFunctionTest, AFailingFirstMemberFailsIt) {
  auto failing = std::make_shared<FixedFunction>(absl::InternalError("broken"));
  auto good = std::make_shared<FixedFunction>(std::vector<std::string>{"p"});
  EXPECT_THAT(CascadeFunction(TopK(1), {failing, good}).Apply(Message({"in"})).status(),
              StatusIs(absl::StatusCode::kInternal, "broken"));
  EXPECT_EQ(good->calls, 0);
}

// A condition that sets `condition` on its one output item when the item's text is "yes".
class IsYes : public MultiItemFunction {
 public:
  IsYes() : MultiItemFunction(TopK(1)) {}
  // Exactly one item comes out whatever the input; only its condition flag depends on the text.
  absl::StatusOr<IOMessage> ApplyOnItem(const IOMessage_Item& item) const override {
    IOMessage out;
    IOMessage_Item* flag = out.add_items();
    flag->set_str("condition output");
    flag->set_condition(item.str() == "yes");
    return out;
  }
};

// top_k 10 lets both input items through, and each is routed on its own.
TEST(SwitchFunctionTest, ConditionChoosesTheBranchForTheItem) {
  auto then_branch = std::make_shared<DefaultPerItemFunction>(TopK(1), "then");
  auto else_branch = std::make_shared<DefaultPerItemFunction>(TopK(1), "else");
  SwitchFunction function(TopK(10), {std::make_shared<IsYes>(), then_branch, else_branch});
  absl::StatusOr<IOMessage> out = function.Apply(Message({"yes", "no"}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_THAT(Strs(*out), ElementsAre("yes.then", "no.else"));
}

// The members are first a condition with empty output and then only two members. In both cases the
// serialised item, score included, must come back unchanged.
TEST(SwitchFunctionTest, PassesTheItemWithoutACondition) {
  auto branch = std::make_shared<DefaultPerItemFunction>(TopK(1), "b");
  auto empty = std::make_shared<FixedFunction>(std::vector<std::string>{});
  IOMessage_Item item;
  item.set_str("in");
  item.set_score(1.5f);
  for (const FunctionList& members :
       {FunctionList{empty, branch, branch}, FunctionList{std::make_shared<IsYes>(), branch}}) {
    absl::StatusOr<IOMessage> out = SwitchFunction(TopK(1), members).ApplyOnItem(item);
    ASSERT_TRUE(out.ok()) << out.status();
    ASSERT_EQ(out->items_size(), 1) << members.size() << " members";
    EXPECT_EQ(out->items(0).SerializeAsString(), item.SerializeAsString());
  }

  // An error from the condition member is returned unchanged.
  auto failing = std::make_shared<FixedFunction>(absl::AbortedError("no"));
  EXPECT_THAT(SwitchFunction(TopK(1), {failing, branch, branch}).ApplyOnItem(item).status(),
              StatusIs(absl::StatusCode::kAborted, "no"));
}

// "a b" splits into "a" and "b", each mapped to two copies. The joiner ignores its input, so the
// collected message is checked through last_input.
TEST(ForEachFunctionTest, MapsEveryPieceIntoSubItemsForTheJoiner) {
  auto joiner = std::make_shared<FixedFunction>(std::vector<std::string>{"joined"});
  ForEachFunction function(
      TopK(1), {std::make_shared<SplitFunction>(), std::make_shared<CopyingFunction>(10, 2),
                joiner});
  absl::StatusOr<IOMessage> out = function.Apply(Message({"a b"}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_THAT(Strs(*out), ElementsAre("joined"));

  const IOMessage& collected = joiner->last_input;
  ASSERT_EQ(collected.items_size(), 2);
  for (int i = 0; i < 2; ++i) {
    // The collected items carry no text or score of their own, only sub_items.
    EXPECT_EQ(collected.items(i).str(), "");
    EXPECT_EQ(collected.items(i).score(), 0.0f);
  }
  IOMessage first, second;
  *first.mutable_items() = collected.items(0).sub_items();
  *second.mutable_items() = collected.items(1).sub_items();
  EXPECT_THAT(Strs(first), ElementsAre("a#1", "a#2"));
  EXPECT_THAT(Strs(second), ElementsAre("b#1", "b#2"));
}

// Spaces alone split into no pieces, so the mapper never runs while the joiner still runs once on
// an empty message.
TEST(ForEachFunctionTest, NoPiecesGiveTheJoinerAnEmptyMessage) {
  auto mapper = std::make_shared<CopyingFunction>(10, 1);
  auto joiner = std::make_shared<FixedFunction>(std::vector<std::string>{"joined"});
  ForEachFunction function(TopK(1), {std::make_shared<SplitFunction>(), mapper, joiner});
  absl::StatusOr<IOMessage> out = function.Apply(Message({"   "}));
  ASSERT_TRUE(out.ok()) << out.status();
  EXPECT_EQ(joiner->calls, 1);
  EXPECT_THAT(joiner->last_input.items(), IsEmpty());
  EXPECT_EQ(mapper->calls, 0);
}

TEST(ForEachFunctionTest, MapperErrorsAndMissingMembersFail) {
  auto joiner = std::make_shared<FixedFunction>(std::vector<std::string>{"joined"});
  ForEachFunction function(
      TopK(1), {std::make_shared<SplitFunction>(), std::make_shared<CopyingFunction>(10, 1),
                joiner});
  // The mapper fails on the piece "fail", so the error returns before the joiner is reached.
  EXPECT_THAT(function.Apply(Message({"a fail b"})).status(),
              StatusIs(absl::StatusCode::kDataLoss, "bad item"));
  EXPECT_EQ(joiner->calls, 0);

  // With two members, the item fails before any member runs, and the message reports the count.
  ForEachFunction two_members(TopK(1), {std::make_shared<SplitFunction>(), joiner});
  EXPECT_THAT(two_members.Apply(Message({"a"})).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "A for-each function needs a splitter, a mapper and a joiner; it has 2 "
                       "members."));
}

}  // namespace
}  // namespace pipeline
}  // namespace nlp_plenk
