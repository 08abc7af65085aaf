// Redundant access elimination: which loads, stores and discards of one allocation resolve.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/optimizer/pass_test_util.h"
#include "quillmere/device/inference/optimizer/redundant_access_elimination_pass.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Short names keep the expected type lists readable.
constexpr Command::Type kLoad = Command::kLoad;
constexpr Command::Type kStore = Command::kStore;
constexpr Command::Type kIdentity = Command::kIdentity;

// Public: the table-driven test records through lambdas that take the fixture.
class RedundantAccessEliminationPassTest : public ::testing::Test {
 public:
  // Loads the whole tensor under its own attributes.
  TensorRef LoadOf(const Tensor& tensor) {
    auto ref = encoder_->Load(tensor);
    CHECK_OK(ref.status());
    return *ref;
  }
  // Loads under an explicit attribute at a byte offset into the tensor's buffer, so one allocation
  // can be read as another shape or type, or as a sub-range.
  TensorRef LoadOf(TensorAttr attr, const Tensor& tensor, uint64_t offset = 0) {
    auto ref = encoder_->Load(std::move(attr), tensor.buffer(), offset);
    CHECK_OK(ref.status());
    return *ref;
  }
  // Always stores at byte offset 0, covering the range from the buffer's start.
  void StoreTo(const TensorRef& ref, const Tensor& tensor) {
    CHECK_OK(encoder_->Store(ref, tensor.buffer(), 0));
  }
  absl::Status RunPass() {
    return BlockPass::Apply<RedundantAccessEliminationPass>(encoder_->block());
  }
  // Copied into a vector so tests can index commands by position.
  std::vector<Command*> Commands() const {
    return {encoder_->block()->commands().begin(), encoder_->block()->commands().end()};
  }

  // Four float32 elements, i.e. 16 bytes. Declared before the tensors because members initialise
  // in declaration order and they read it.
  const TensorAttr f32x4_{DataType::kFloat32, {4}};
  std::unique_ptr<Tensor> a_ = HostTensor(f32x4_);
  std::unique_ptr<Tensor> b_ = HostTensor(f32x4_);
  std::unique_ptr<Tensor> state_ = HostTensor(f32x4_);
  // Held by pointer so the table-driven test can start a fresh encoder for each case.
  std::unique_ptr<CommandEncoder> encoder_ = std::make_unique<CommandEncoder>();
  // Tensors made inside a case lambda would otherwise be destroyed when it returns, before the
  // pass runs over the commands recorded from them.
  std::vector<std::unique_ptr<Tensor>> keep_alive_;
};

// The second load of `state_` skips the first, which is already an identity, and resolves against
// the store again, this time through a reshape to {2, 2}.
TEST_F(RedundantAccessEliminationPassTest, LoadAfterStoreReadsTheStoredValue) {
  TensorRef v = LoadOf(*a_);
  StoreTo(v, *state_);
  TensorRef same = LoadOf(*state_);
  TensorRef square = LoadOf(TensorAttr(DataType::kFloat32, {2, 2}), *state_);
  PassLog log;
  ASSERT_TRUE(RunPass().ok());
  EXPECT_THAT(CommandTypes(*encoder_->block()),
              ElementsAre(kLoad, kStore, kIdentity, Command::kReshape));
  std::vector<Command*> commands = Commands();
  EXPECT_EQ(commands[2]->input(0), v.value);
  EXPECT_EQ(commands[2]->output(0), same.value) << "users keep reading the same value";
  EXPECT_EQ(commands[3]->input(0), v.value);
  EXPECT_EQ(commands[3]->output(0), square.value);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("RAW resolved: ")));
}

// Both loads read the same float32 {4} range, so the second becomes an identity of the first
// load's value.
TEST_F(RedundantAccessEliminationPassTest, SecondLoadReusesTheFirst) {
  TensorRef first = LoadOf(*state_);
  TensorRef second = LoadOf(*state_);
  PassLog log;
  ASSERT_TRUE(RunPass().ok());
  EXPECT_THAT(CommandTypes(*encoder_->block()), ElementsAre(kLoad, kIdentity));
  EXPECT_EQ(Commands()[1]->input(0), first.value);
  EXPECT_EQ(Commands()[1]->output(0), second.value);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("RAR resolved: ")));
}

// The first part checks a write after a write. The second block checks a store followed by a
// discard of the same tensor.
TEST_F(RedundantAccessEliminationPassTest, OverwrittenOrDiscardedStoresGo) {
  TensorRef v = LoadOf(*a_);
  TensorRef w = LoadOf(*b_);
  StoreTo(v, *state_);
  StoreTo(w, *state_);
  ASSERT_TRUE(RunPass().ok());
  EXPECT_THAT(CommandTypes(*encoder_->block()), ElementsAre(kLoad, kLoad, kStore));
  EXPECT_EQ(Commands()[2]->input(0), w.value);

  CommandEncoder discarded;
  auto x = discarded.Load(*a_);
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(discarded.Store(*x, *state_).ok());
  ASSERT_TRUE(discarded.Discard(*state_).ok());
  ASSERT_TRUE(BlockPass::Apply<RedundantAccessEliminationPass>(discarded.block()).ok());
  EXPECT_THAT(CommandTypes(*discarded.block()), ElementsAre(kLoad, Command::kDiscard));
}

// Trace: the first load becomes an identity of `v`. The second store erases the first, whose range
// was already read by then. The last load becomes an identity of `w`.
TEST_F(RedundantAccessEliminationPassTest, StoreLoadStoreLeavesTheLastStoreAndAnIdentity) {
  TensorRef v = LoadOf(*a_);
  TensorRef w = LoadOf(*b_);
  StoreTo(v, *state_);
  TensorRef read = LoadOf(*state_);
  StoreTo(w, *state_);
  TensorRef again = LoadOf(*state_);
  ASSERT_TRUE(RunPass().ok());
  EXPECT_THAT(CommandTypes(*encoder_->block()),
              ElementsAre(kLoad, kLoad, kIdentity, kStore, kIdentity));
  std::vector<Command*> commands = Commands();
  EXPECT_EQ(commands[2]->input(0), v.value);
  EXPECT_EQ(commands[2]->output(0), read.value);
  EXPECT_EQ(commands[3]->input(0), w.value);
  EXPECT_EQ(commands[4]->input(0), w.value);
  EXPECT_EQ(commands[4]->output(0), again.value);
}

TEST_F(RedundantAccessEliminationPassTest, AccessesThatCannotResolveStay) {
  struct Case {
    const char* name;
    std::function<void(RedundantAccessEliminationPassTest*)> record;
    int level;
    const char* log;
  };
  // A rank-0 constant is stored into a 4 × 4 grid and the whole grid is loaded back; this message
  // is logged at verbosity 1.
  auto scalar_broadcast = [](RedundantAccessEliminationPassTest* t) {
    auto grid = HostTensor(TensorAttr(DataType::kFloat32, {4, 4}));
    auto one = t->encoder_->Constant(TensorAttr(DataType::kFloat32, {}),
                                    ScalarValue(DataType::kFloat32, {}, 1.0f));
    CHECK_OK(one.status());
    CHECK_OK(t->encoder_->Store(*one, grid->buffer(), 0));
    t->LoadOf(*grid);
    t->keep_alive_.push_back(std::move(grid));
  };
  // Loads two floats at byte offset 8, i.e. bytes 8 to 15 of the 16 stored, a partial overlap with
  // the store.
  auto partial_overlap = [](RedundantAccessEliminationPassTest* t) {
    t->StoreTo(t->LoadOf(*t->a_), *t->state_);
    t->LoadOf(TensorAttr(DataType::kFloat32, {2}), *t->state_, 8);
  };
  // The load is of a different allocation, so no chain joins it to the store and nothing is
  // logged.
  auto other_allocation = [](RedundantAccessEliminationPassTest* t) {
    t->StoreTo(t->LoadOf(*t->a_), *t->state_);
    t->LoadOf(*t->b_);
  };
  // Same 16 bytes, stored as int32 and loaded as float32.
  auto other_type = [](RedundantAccessEliminationPassTest* t) {
    auto ints = HostTensor(TensorAttr(DataType::kInt32, {4}));
    t->StoreTo(t->LoadOf(*ints), *t->state_);
    t->LoadOf(*t->state_);
    t->keep_alive_.push_back(std::move(ints));
  };
  for (const Case& c : std::vector<Case>{
           {"scalar broadcast", scalar_broadcast, 1,
            "Unable to resolve RAW: previous access is a scalar broadcast: "},
           {"partial overlap", partial_overlap, 2,
            "Unable to resolve RAW: partial overlap not yet implemented;\nprev_access="},
           {"other allocation", other_allocation, 2, ""},
           {"int32 read back as float32", other_type, 2, "Unable to resolve RAW: "},
       }) {
    // A fresh encoder per case keeps each case's commands out of the next.
    encoder_ = std::make_unique<CommandEncoder>();
    c.record(this);
    // The pass must leave the recorded command types exactly as they were.
    const std::vector<Command::Type> before = CommandTypes(*encoder_->block());
    // Created after recording, so the level applies to the pass run.
    PassLog log(c.level);
    ASSERT_TRUE(RunPass().ok()) << c.name;
    EXPECT_EQ(CommandTypes(*encoder_->block()), before) << c.name;
    // An empty expected message means the case checks only that the block is unchanged.
    if (*c.log != '\0') {
      EXPECT_THAT(log.lines(), Contains(HasSubstr(c.log))) << c.name;
    }
  }
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
