/*
 * Tests `Block`'s editing, ordering, validation, evaluation and debug text through the
 * `IrTestBlock` helper, whose `Add` takes the inputs, the output count, an optional
 * `TestCommandBehaviour` and an optional target block. `Order` and `Ordinals` take snapshots of
 * the list so that `ElementsAre` can check positions and ordinals after each edit. `WithType`,
 * `SideEffectFree` and the fixture's `Recording` set up the behaviour of test commands, and
 * `BlockEvaluationTest` shares one `EvaluationContext` across evaluation cases so it can inspect
 * the resources afterwards.
 */
#include "quillmere/device/inference/ir/block.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/deferred_buffer.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/resource_set.h"
#include "strings/ostringstream.h"
#include "testing/quillmere/ir_test_block.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::quillmere_testing::IrTestBlock;
using ::quillmere_testing::TestCommand;
using ::quillmere_testing::TestCommandBehaviour;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Copies the list into a vector because gmock matchers compare sequences, not the intrusive
// command list.
std::vector<Command*> Order(const Block& block) {
  return std::vector<Command*>(block.commands().begin(), block.commands().end());
}

// Reads each ordinal as it stands and does not renumber, so the tests see stale ordinals, for
// example 0, 0, 1 after a move that did not dirty the block.
std::vector<int32_t> Ordinals(const Block& block) {
  std::vector<int32_t> ordinals;
  for (Command* command : block.commands()) ordinals.push_back(command->ordinal());
  return ordinals;
}

// Sets only the command type, so a test command can pose as an identity, cast or store for the
// type-dependent helpers.
TestCommandBehaviour WithType(Command::Type type) {
  TestCommandBehaviour behaviour;
  behaviour.type = type;
  return behaviour;
}

// Turns side effects off, which is what lets `Evaluate`, `DebugStringShort` and the JSON treat a
// command as a no-op.
TestCommandBehaviour SideEffectFree() {
  TestCommandBehaviour behaviour;
  behaviour.side_effects = false;
  return behaviour;
}

// Types 0 through 17 map to the listed names in enum order; out-of-range values such as 18 and -1
// both fall back to "load".
TEST(CommandTest, TypeToString) {
  const std::vector<std::string> texts = {
      "load",   "store",          "discard", "constant", "identity", "bitcast",
      "cast",   "reshape",        "gather",  "scatter_update", "concat", "split",
      "stack",  "unstack",        "dispatch", "print",   "signal_events", "wait_events"};
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    EXPECT_EQ(Command::TypeToString(static_cast<Command::Type>(i)), texts[i]) << "type " << i;
  }
  EXPECT_STREQ(Command::TypeToString(static_cast<Command::Type>(18)), "load");
  EXPECT_STREQ(Command::TypeToString(static_cast<Command::Type>(-1)), "load");
}

// The long text keeps the trailing newline after the name and the short text does not; even an
// empty command list produces the newline after the opening bracket in the JSON.
TEST(BlockTest, EmptyBlockValidatesEvaluatesAndPrintsOnlyItsName) {
  IrTestBlock ir;
  Block* block = ir.block();
  EXPECT_TRUE(block->Validate().ok());
  ResourceSet resources;
  EvaluationContext context{&resources};
  EXPECT_TRUE(block->Evaluate(&context).ok());
  EXPECT_EQ(block->DebugStringShort(), "block0:");
  EXPECT_EQ(block->DebugString(), "block0:\n");
  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  block->SerializeDebugJson(&stream);
  EXPECT_EQ(json, "{\"commands\": [\n]}");
}

// Ordinals come from the block's counter: 0, then 1. Reading `a`'s output registers a use whose
// user is `b`, and a command that has not been placed has the `kAnyQueue` placement and a null
// queue.
TEST(BlockTest, AppendGivesConsecutiveOrdinalsAndOwnership) {
  IrTestBlock ir;
  TestCommand* a = ir.Add({}, 1);
  TestCommand* b = ir.Add({a->output(0)}, 2);
  EXPECT_EQ(a->block(), ir.block());
  EXPECT_THAT(Ordinals(*ir.block()), ElementsAre(0, 1));
  EXPECT_EQ(a->output(0)->definition(), a);
  ASSERT_EQ(a->output(0)->use_count(), 1u);
  EXPECT_EQ(a->output(0)->uses().front()->user, b);
  EXPECT_EQ(b->device_placement().queue, DevicePlacement::kAnyQueue);
  EXPECT_EQ(b->device_queue(), nullptr);
}

// `c` is last, so moving after it appends `a`; a null position for `MoveCommandBefore` also
// appends. The size stays 3, which shows the command was relinked and not duplicated.
TEST(BlockTest, MovesThatAppend) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  TestCommand* b = ir.Add({}, 0);
  TestCommand* c = ir.Add({}, 0);
  ASSERT_TRUE(block->MoveCommandAfter(c, a).ok());
  EXPECT_THAT(Order(*block), ElementsAre(b, c, a));
  ASSERT_TRUE(block->MoveCommandBefore(nullptr, b).ok());
  EXPECT_THAT(Order(*block), ElementsAre(c, a, b));
  EXPECT_EQ(block->commands().back(), b);
  EXPECT_EQ(block->commands().size(), 3u);
}

// `b` already follows `a`, so the early return leaves the ordinals clean.
TEST(BlockTest, MoveAfterWhenAlreadyThereChangesNothing) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  TestCommand* b = ir.Add({}, 0);
  ASSERT_TRUE(block->MoveCommandAfter(a, b).ok());
  EXPECT_THAT(Order(*block), ElementsAre(a, b));
  EXPECT_FALSE(block->ordinals_dirty());
}

TEST(BlockTest, MoveErrors) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  Block other(ir.arena(), ir.values(), 1);
  TestCommand* foreign = ir.Add({}, 0, {}, &other);

  // Using the command itself as the position is rejected before anything is unlinked.
  absl::Status status = block->MoveCommandBefore(a, a);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Attempting to insert a command before itself");

  // The position belongs to `other`, so the move is refused and `a` stays where it was.
  status = block->MoveCommandBefore(foreign, a);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "position is not within the block");
  EXPECT_THAT(Order(*block), ElementsAre(a)) << "nothing moved";
}

// Erasing a foreign command aborts the process and does not return a status.
TEST(BlockDeathTest, ErasingACommandOfAnotherBlockDies) {
  IrTestBlock ir;
  Block other(ir.arena(), ir.values(), 1);
  TestCommand* foreign = ir.Add({}, 0, {}, &other);
  EXPECT_DEATH((void)ir.block()->EraseCommand(foreign), "Command is not within the block");
}

TEST(BlockTest, ValidationFindsStaleOrdinalsUnlessMarkedDirty) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  ir.Add({}, 0);
  TestCommand* c = ir.Add({}, 0);
  // This gives the order c(2), a(0), b(1) with the flag still clean, so `Validate` does not
  // renumber and stops at 0 after 2.
  ASSERT_TRUE(block->MoveCommandBeforeAndDirty(a, c).ok());
  absl::Status status = block->Validate();
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(status.message()),
              StartsWith("Command is out of order; last_ordinal=2 but command has 0:\n"));

  // `b` is already last, so nothing moves, yet the plain move still sets the dirty flag;
  // `Validate` then renumbers to 0, 1, 2 and passes.
  ASSERT_TRUE(block->MoveCommandBefore(nullptr, block->commands().back()).ok());
  EXPECT_TRUE(block->ordinals_dirty());
  EXPECT_TRUE(block->Validate().ok());
  EXPECT_THAT(Ordinals(*block), ElementsAre(0, 1, 2));
}

// `moved` keeps ordinal 0 from its old block, so the ordinals become 0, 0, 1; `Validate` accepts
// equal neighbours, and only a decrease fails.
TEST(BlockTest, EqualNeighbouringOrdinalsPassValidation) {
  IrTestBlock ir;
  Block* block = ir.block();
  ir.Add({}, 0);
  TestCommand* b = ir.Add({}, 0);
  Block other(ir.arena(), ir.values(), 1);
  TestCommand* moved = ir.Add({}, 0, {}, &other);  // ordinal 0 in its own block
  ASSERT_TRUE(block->MoveCommandBeforeAndDirty(b, moved).ok());
  EXPECT_EQ(moved->block(), block);
  EXPECT_THAT(Ordinals(*block), ElementsAre(0, 0, 1));
  EXPECT_TRUE(block->Validate().ok());
}

// `user` (ordinal 0) reads `v`, which `definer` (ordinal 1) sets later, so validation fails and
// names the value and the long text of the reader.
TEST(BlockTest, ValidationFindsUseBeforeDefinition) {
  IrTestBlock ir;
  Value* v = ir.NewValue();
  TestCommand* user = ir.Add({v}, 0);
  TestCommand* definer = ir.Add({}, 1);
  definer->set_output(0, v);
  absl::Status status = ir.block()->Validate();
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(status.message(), absl::StrCat("Command input is used before it is defined; input: "
                                           "%v0.f32, command:\n",
                                           user->DebugStringLong()));
}

// A value that has no defining command counts as used before it is defined.
TEST(BlockTest, ValidationRefusesAnInputThatNothingDefines) {
  IrTestBlock ir;
  ir.Add({ir.NewValue()}, 0);
  EXPECT_THAT(std::string(ir.block()->Validate().message()),
              StartsWith("Command input is used before it is defined; input: %v0.f32"));
}

// Builds [d: v] [c1(v): w] [c2(w): u] [c3(v, v): z] [x] and moves v's usage tree after x.
TEST(BlockTest, UsageTreeMoveKeepsConsumersAfterTheAnchorAndInOrder) {
  // `HasDependency` finds `v` in `c2` through `c1`'s input, does not find `c1`'s output in `c3`,
  // and `d` only defines `v`. After the move, `d` keeps 0 and the local renumber starts at `x`'s
  // 4, giving 4 through 7. Appends took ordinals from a counter that stood at 5, so the later
  // append landing above 7 shows that renumbering raised the counter.
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* d = ir.Add({}, 1);
  Value* v = d->output(0);
  TestCommand* c1 = ir.Add({v}, 1);
  TestCommand* c2 = ir.Add({c1->output(0)}, 1);
  TestCommand* c3 = ir.Add({v, v}, 1);
  TestCommand* x = ir.Add({}, 0);

  EXPECT_TRUE(block->HasDependency(v, c2));
  EXPECT_FALSE(block->HasDependency(c1->output(0), c3));
  EXPECT_FALSE(block->HasDependency(v, d));

  ASSERT_TRUE(block->MoveUsageTreeAfter(x, v).ok());
  EXPECT_THAT(Order(*block), ElementsAre(d, x, c3, c1, c2));
  EXPECT_THAT(Ordinals(*block), ElementsAre(0, 4, 5, 6, 7));
  EXPECT_TRUE(block->Validate().ok());

  TestCommand* appended = ir.Add({}, 0);
  EXPECT_GT(appended->ordinal(), c2->ordinal()) << "appends come after the renumbered tail";
  EXPECT_TRUE(block->Validate().ok());
}

// The only user already follows `x`, so neither the order nor the ordinals change.
TEST(BlockTest, UsageTreeMoveStopsAtUsersAlreadyAfterTheAnchor) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* d = ir.Add({}, 1);
  TestCommand* x = ir.Add({}, 0);
  TestCommand* user = ir.Add({d->output(0)}, 0);
  ASSERT_TRUE(block->MoveUsageTreeAfter(x, d->output(0)).ok());
  EXPECT_THAT(Order(*block), ElementsAre(d, x, user));
  EXPECT_THAT(Ordinals(*block), ElementsAre(0, 1, 2));
}

// The chain a -> b -> c runs through identity commands and d is a cast. The walk goes backwards
// from the second value through first inputs, so `(c, a)` is false.
TEST(BlockTest, AreValuesConnectedFollowsIdentities) {
  IrTestBlock ir;
  TestCommand* source = ir.Add({}, 1);
  Value* a = source->output(0);
  Value* b = ir.Add({a}, 1, WithType(Command::kIdentity))->output(0);
  Value* c = ir.Add({b}, 1, WithType(Command::kIdentity))->output(0);
  Value* d = ir.Add({c}, 1, WithType(Command::kCast))->output(0);

  EXPECT_TRUE(Block::AreValuesConnected(a, a));
  EXPECT_TRUE(Block::AreValuesConnected(a, c));
  EXPECT_FALSE(Block::AreValuesConnected(c, a));
  EXPECT_FALSE(Block::AreValuesConnected(a, d)) << "a cast ends the walk";
  EXPECT_TRUE(Block::AreValuesConnected(a, c, /*single_use=*/true));
  EXPECT_TRUE(Block::AreValuesTriviallyConnected(a, c));

  // `a` now has two uses, which fails the single-use check and the trivial check but not the plain
  // connection.
  ir.Add({a}, 0);  // a second use of a
  EXPECT_TRUE(Block::AreValuesConnected(a, c, /*single_use=*/false));
  EXPECT_FALSE(Block::AreValuesConnected(a, c, /*single_use=*/true));
  EXPECT_FALSE(Block::AreValuesTriviallyConnected(a, c));
}

// Each input slot is a separate use: `twice` holds two and `other` one, so `new_value` ends with
// 3.
TEST(BlockTest, ReplaceValueUsageMovesEveryUse) {
  IrTestBlock ir;
  Value* old_value = ir.Add({}, 1)->output(0);
  Value* new_value = ir.Add({}, 1)->output(0);
  TestCommand* twice = ir.Add({old_value, old_value}, 0);
  TestCommand* other = ir.Add({old_value}, 0);
  ASSERT_TRUE(ir.block()->ReplaceValueUsage(old_value, new_value).ok());
  EXPECT_FALSE(old_value->has_uses());
  EXPECT_EQ(twice->input(0), new_value);
  EXPECT_EQ(twice->input(1), new_value);
  EXPECT_EQ(other->input(0), new_value);
  EXPECT_EQ(new_value->use_count(), 3u);
}

// Setting the value an input already reads adds no use; `set_output` moves the definition, and
// null clears it.
TEST(BlockTest, SetInputMovesTheUseAndSetOutputMovesTheDefinition) {
  IrTestBlock ir;
  Value* first = ir.NewValue();
  Value* second = ir.NewValue();
  TestCommand* command = ir.Add({first}, 1);
  command->set_input(0, first);
  EXPECT_EQ(first->use_count(), 1u) << "setting the same value again adds no use";
  command->set_input(0, second);
  EXPECT_FALSE(first->has_uses());
  EXPECT_EQ(second->use_count(), 1u);

  Value* old_output = command->output(0);
  command->set_output(0, first);
  EXPECT_EQ(old_output->definition(), nullptr);
  EXPECT_EQ(first->definition(), command);
  command->set_output(0, nullptr);
  EXPECT_EQ(first->definition(), nullptr);
}

// The store survives although its output is unused, `used` survives because `no_outputs` reads it,
// and `unused` is erased. `no_outputs` has no outputs and so no uses, which lets it be erased
// next.
TEST(BlockTest, EraseCommandIfUnused) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* store = ir.Add({}, 1, WithType(Command::kStore));
  TestCommand* used = ir.Add({}, 1);
  TestCommand* unused = ir.Add({}, 1);
  TestCommand* no_outputs = ir.Add({used->output(0)}, 0);
  for (Command* command : std::vector<Command*>{store, used, unused}) {
    ASSERT_TRUE(block->EraseCommandIfUnused(command).ok());
  }
  EXPECT_THAT(Order(*block), ElementsAre(store, used, no_outputs));
  ASSERT_TRUE(block->EraseCommandIfUnused(no_outputs).ok());
  EXPECT_THAT(Order(*block), ElementsAre(store, used));
  EXPECT_FALSE(used->output(0)->has_uses()) << "the erased command let go of its input";
}

// Erasing the consumer drops its use of `v`; erasing the producer leaves `v` with no definition,
// because the value belongs to the allocator.
TEST(BlockTest, EraseDetachesUsesAndDefinitions) {
  IrTestBlock ir;
  TestCommand* producer = ir.Add({}, 1);
  Value* v = producer->output(0);
  TestCommand* consumer = ir.Add({v}, 0);
  ASSERT_TRUE(ir.block()->EraseCommand(consumer).ok());
  EXPECT_FALSE(v->has_uses());
  ASSERT_TRUE(ir.block()->EraseCommand(producer).ok());
  EXPECT_EQ(v->definition(), nullptr);
  EXPECT_TRUE(ir.block()->commands().empty());
}

// `replacement` was appended with ordinal 3 but takes `b`'s ordinal 1, so the ordinals read 0, 1,
// 2 with no renumbering.
TEST(BlockTest, ReplaceCommandTakesThePlaceAndOrdinal) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  TestCommand* b = ir.Add({}, 0);
  TestCommand* c = ir.Add({}, 0);
  TestCommand* replacement = ir.Add({}, 0);
  ASSERT_TRUE(block->ReplaceCommand(b, replacement).ok());
  EXPECT_THAT(Order(*block), ElementsAre(a, replacement, c));
  EXPECT_THAT(Ordinals(*block), ElementsAre(0, 1, 2));
  EXPECT_TRUE(block->Validate().ok());
}

// After the move the order is b, a and the block is dirty; the comparison renumbers, returns 1 and
// leaves the flag clean.
TEST(BlockTest, CompareCommandOrderRenumbersWhenDirty) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  TestCommand* b = ir.Add({}, 0);
  EXPECT_EQ(block->CompareCommandOrder(a, a), 0);
  EXPECT_EQ(block->CompareCommandOrder(a, b), -1);
  ASSERT_TRUE(block->MoveCommandBefore(a, b).ok());
  EXPECT_EQ(block->CompareCommandOrder(a, b), 1);
  EXPECT_FALSE(block->ordinals_dirty());
}

// Merging an empty block leaves the list, its back and its size unchanged.
TEST(BlockTest, MergeFrom) {
  IrTestBlock ir;
  Block* block = ir.block();
  TestCommand* a = ir.Add({}, 0);
  TestCommand* b = ir.Add({}, 0);

  Block empty(ir.arena(), ir.values(), 1);
  ASSERT_TRUE(block->MergeFrom(&empty).ok());
  EXPECT_THAT(Order(*block), ElementsAre(a, b));
  EXPECT_EQ(block->commands().back(), b);
  EXPECT_EQ(block->commands().size(), 2u);

  Block other(ir.arena(), ir.values(), 2);
  TestCommand* c = ir.Add({}, 0, {}, &other);
  auto deferred = std::make_shared<DeferredBuffer>(Allocator::host_local(), MemoryType::kHostLocal,
                                                   MemoryAccess::kAll, BufferUsage::kTransfer, 8);
  auto own = std::make_shared<DeferredBuffer>(Allocator::host_local(), MemoryType::kHostLocal,
                                              MemoryAccess::kAll, BufferUsage::kTransfer, 8);
  ASSERT_TRUE(other.AttachDeferredBuffers({deferred}).ok());
  ASSERT_TRUE(block->AttachDeferredBuffers({own}).ok());
  // `c` is reparented to `block`, `other`'s deferred buffer goes after `own`, and the merge marks
  // the ordinals dirty so that `Validate` renumbers.
  ASSERT_TRUE(block->MergeFrom(&other).ok());
  EXPECT_THAT(Order(*block), ElementsAre(a, b, c));
  EXPECT_EQ(c->block(), block);
  EXPECT_TRUE(other.commands().empty());
  EXPECT_TRUE(block->ordinals_dirty());
  EXPECT_THAT(block->deferred_buffers(), ElementsAre(own, deferred));
  EXPECT_TRUE(other.deferred_buffers().empty());
  EXPECT_TRUE(block->Validate().ok());
}

// `evaluated_` collects what recording commands log, the test expects their ordinals, and `result`
// is what each evaluation returns. `context_` is declared after `resources_` so that the pointer
// it takes is to a member that has already been constructed.
class BlockEvaluationTest : public ::testing::Test {
 protected:
  TestCommandBehaviour Recording(absl::Status result = absl::OkStatus()) {
    TestCommandBehaviour behaviour;
    behaviour.evaluated = &evaluated_;
    behaviour.result = std::move(result);
    return behaviour;
  }

  HostLocalAllocator allocator_;
  IrTestBlock ir_;
  std::vector<int> evaluated_;
  ResourceSet resources_;
  EvaluationContext context_{&resources_};
};

// The placement check fails before any command is evaluated, and the message gets "\n" and the
// command's long text.
TEST_F(BlockEvaluationTest, UnplacedCommandFails) {
  TestCommand* command = ir_.Add({}, 1, Recording());
  absl::Status status = ir_.block()->Evaluate(&context_);
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(status.message()),
              StartsWith("Command has not yet been placed; no target device queue"));
  EXPECT_THAT(std::string(status.message()), HasSubstr("\n" + command->DebugStringLong()));
  EXPECT_TRUE(evaluated_.empty());
}

// Side-effect-free commands are skipped, and their constant outputs are not added to the resource
// set either.
TEST_F(BlockEvaluationTest, SideEffectFreeCommandsAreSkippedAndAddNoResources) {
  TestCommandBehaviour skipped = Recording();
  skipped.side_effects = false;
  TestCommand* command = ir_.Add({}, 1, skipped);
  ASSERT_TRUE(command->output(0)->MakeConstant(ScalarValue(DataType::kFloat32, {}, 1)).ok());
  command->set_device_queue(ir_.queue());
  EXPECT_TRUE(ir_.block()->Evaluate(&context_).ok());
  EXPECT_TRUE(evaluated_.empty());
  EXPECT_TRUE(resources_.resources().empty());
}

// `failing` returns "boom", so evaluation ends there and `never` is not logged. The constant's
// buffer is added twice: first as `first`'s output, then as `failing`'s input.
TEST_F(BlockEvaluationTest, RunsInOrderAddsBuffersAndStopsAtTheFirstFailure) {
  TestCommand* first = ir_.Add({}, 1, Recording());
  ASSERT_TRUE(first->output(0)->MakeConstant(ScalarValue(DataType::kFloat32, {}, 1)).ok());
  TestCommand* failing = ir_.Add({first->output(0)}, 0, Recording(absl::InternalError("boom")));
  TestCommand* never = ir_.Add({}, 0, Recording());
  for (Command* command : ir_.block()->commands()) command->set_device_queue(ir_.queue());

  absl::Status status = ir_.block()->Evaluate(&context_);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(std::string(status.message()), StartsWith("boom"));
  EXPECT_THAT(std::string(status.message()), HasSubstr("\n" + failing->DebugStringLong()));
  EXPECT_THAT(evaluated_, ElementsAre(first->ordinal(), failing->ordinal()));
  (void)never;
  // The constant, once as the first command's output and once as the failing one's input.
  ASSERT_EQ(resources_.resources().size(), 2u);
  EXPECT_EQ(resources_.resources()[0], first->output(0)->buffer());
}

// The command's hook checks during evaluation that the deferred buffer was bound before the first
// command ran.
TEST_F(BlockEvaluationTest, DeferredBuffersAreBoundBeforeTheFirstCommand) {
  auto deferred = std::make_shared<DeferredBuffer>(
      &allocator_, MemoryType::kDeviceVisible | MemoryType::kHostVisible,
      MemoryAccess::kAll, BufferUsage::kTransfer, 16);
  ASSERT_TRUE(ir_.block()->AttachDeferredBuffers({deferred}).ok());
  bool bound_at_first_command = false;
  TestCommandBehaviour behaviour;
  behaviour.on_evaluate = [&] { bound_at_first_command = deferred->is_bound(); };
  ir_.Add({}, 0, behaviour)->set_device_queue(ir_.queue());
  absl::Status status = ir_.block()->Evaluate(&context_);
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_TRUE(bound_at_first_command);
  EXPECT_THAT(resources_.deferred_buffers(), ElementsAre(deferred));
  EXPECT_EQ(deferred->byte_length(), 16u);
}

// A command with a queue shows that queue's name in square brackets; otherwise its placement
// appears in parentheses, blank-padded when empty, with a queue index as ":0". Side-effect-free
// commands end in //NO-OP//, and the block's short text prints them as "." with no line break.
TEST(CommandTextTest, ShortTexts) {
  IrTestBlock ir;
  TestCommand* placed = ir.Add({}, 1);
  placed->set_device_queue(ir.queue());
  EXPECT_EQ(placed->DebugStringShort(), "[   q] %v0.f32 = load()");

  TestCommand* unplaced = ir.Add({placed->output(0)}, 2);
  EXPECT_EQ(unplaced->DebugStringShort(), "(    ) (%v1.f32, %v2.f32) = load(%v0.f32)");
  unplaced->set_device_placement(DevicePlacement("x", DevicePlacement::kAnyQueue));
  EXPECT_EQ(unplaced->DebugStringShort(), "(   x) (%v1.f32, %v2.f32) = load(%v0.f32)");
  unplaced->set_device_placement(DevicePlacement("tflite", 0));
  EXPECT_EQ(unplaced->DebugStringShort(), "(tflite:0) (%v1.f32, %v2.f32) = load(%v0.f32)");

  TestCommand* no_op = ir.Add({placed->output(0), unplaced->output(1)}, 0, SideEffectFree());
  EXPECT_EQ(no_op->DebugStringShort(), "(    ) load(%v0.f32, %v2.f32) //NO-OP//");

  EXPECT_EQ(ir.block()->DebugStringShort(),
            "block0:\n  [   q] %v0.f32 = load()\n  (tflite:0) (%v1.f32, %v2.f32) = "
            "load(%v0.f32).");
}

// The long text adds one line per input and output with its attributes; the block's long text is
// its name followed by each command's long text.
TEST(CommandTextTest, LongTextListsInputsAndOutputs) {
  IrTestBlock ir;
  TestCommand* producer = ir.Add({}, 1);
  TestCommand* consumer = ir.Add({producer->output(0)}, 1);
  EXPECT_EQ(consumer->DebugString(),
            "(    ) %v1.f32 = load(%v0.f32)\n"
            "   in[0]: %v0.f32 {float32 [1]}\n"
            "  out[0]: %v1.f32 {float32 [1]}\n");
  EXPECT_EQ(consumer->DebugStringLong(), consumer->DebugString());
  EXPECT_EQ(ir.block()->DebugString(),
            "block0:\n" + producer->DebugString() + consumer->DebugString());
}

// A command's id is its address in decimal. Inputs refer to values by the number shown as
// "ordinal" in the producer's outputs, "sideEffects" is only written when true, and a transfer
// queue prints as "t".
TEST(CommandTextTest, Json) {
  IrTestBlock ir;
  TestCommand* producer = ir.Add({}, 1);
  producer->set_device_queue(ir.queue());
  TestCommand* consumer = ir.Add({producer->output(0)}, 0, SideEffectFree());
  consumer->set_device_placement(DevicePlacement("tflite", DevicePlacement::kTransferQueue));

  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  ir.block()->SerializeDebugJson(&stream);
  const std::string producer_id = std::to_string(reinterpret_cast<uintptr_t>(producer));
  const std::string consumer_id = std::to_string(reinterpret_cast<uintptr_t>(consumer));
  EXPECT_EQ(json, "{\"commands\": [\n"
                  "{\"outputs\": [{\"ordinal\": 0, \"attr\": {\"dataType\": \"float32\", "
                  "\"shape\": [1]}}], \"id\": \"" +
                      producer_id +
                      "\", \"type\": \"load\", \"sideEffects\": true, \"devicePlacement\": "
                      "\"q\"},\n"
                      "{\"inputs\": [0], \"id\": \"" +
                      consumer_id +
                      "\", \"type\": \"load\", \"devicePlacement\": \"tflite:t\"}]}");
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
