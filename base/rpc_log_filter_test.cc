/*
 * Tests the type-keyed filter table: lookups before registration, applying a registered filter,
 * misses for other types, removal and re-registration, and the fatal paths. A recording callback
 * counts calls and keeps the last message, so each apply can be checked.
 */
#include "base/rpc_log_filter.h"

#include <typeinfo>

#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/duration.pb.h"
#include "gtest/gtest.h"

namespace rpc {
namespace {

struct Seen {
  int calls = 0;
  const google::protobuf::Message* last = nullptr;
};

const void* Record(void* state, const google::protobuf::Message* message) {
  auto* seen = static_cast<Seen*>(state);
  ++seen->calls;
  seen->last = message;
  // Returns its own state so the test can tell the filter's result from the null of a missing
  // filter.
  return seen;
}

TEST(RpcLogFilterTest, RegisterApplyRemove) {
  const std::type_index type = typeid(google::protobuf::FileOptions);
  EXPECT_FALSE(HasLogFilterInternal(type));
  google::protobuf::FileOptions message;
  EXPECT_EQ(ApplyLogFilterInternal(type, &message), nullptr);

  Seen seen;
  FilterCallbackCallerInternal filter = {&seen, &Record};
  SetLogFilterInternal(type, &filter);
  EXPECT_TRUE(HasLogFilterInternal(type));
  EXPECT_EQ(ApplyLogFilterInternal(type, &message), &seen);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.last, &message);
  // A Duration key misses even when given the FileOptions message, because lookup uses only the
  // passed type. The call count stays at 1.
  EXPECT_EQ(ApplyLogFilterInternal(typeid(google::protobuf::Duration), &message), nullptr);
  EXPECT_EQ(seen.calls, 1);

  EraseFilterOrDieInternal(type);
  EXPECT_FALSE(HasLogFilterInternal(type));
  SetLogFilterInternal(type, &filter);
  EXPECT_TRUE(HasLogFilterInternal(type));
  // The table is process-wide, so the test ends with the type unregistered.
  EraseFilterOrDieInternal(type);
}

TEST(RpcLogFilterDeathTest, DoubleRegistrationAndRemovalStop) {
  const std::type_index type = typeid(google::protobuf::MessageOptions);
  static Seen seen;
  static FilterCallbackCallerInternal filter = {&seen, &Record};
  EXPECT_DEATH(
      {
        SetLogFilterInternal(type, &filter);
        SetLogFilterInternal(type, &filter);
      },
      "is already registered");
  EXPECT_DEATH(EraseFilterOrDieInternal(type), "is not currently registered");
}

}  // namespace
}  // namespace rpc
