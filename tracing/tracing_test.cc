/*
 * Tests the tracing building blocks one at a time: wire ids and the names and argument lists
 * EventDefinition builds from a spec, EventRegistry's ordered lookups, StringTable's ids,
 * EventBuffer's chunked reservation, publishing and prefix freezing, and the platform hooks for
 * per-thread buffers, exit marking and timestamps. Several of these keep process-wide state (the
 * wire-id counter, the base timestamp), so their expected values hold only for the first calls
 * made in the process.
 */
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tracing/event_buffer.h"
#include "tracing/event_definition.h"
#include "tracing/event_registry.h"
#include "tracing/platform.h"

namespace tavel {
namespace {

using ::testing::ElementsAre;

// Each call takes the next value of a process-wide counter, so running this test a second time in
// the same process would see 5 and 6 instead.
TEST(EventDefinitionTest, WireIdsCountUpFromThree) {
  // Nothing else in this binary takes wire ids.
  EXPECT_EQ(EventDefinition::NextWireId(), 3u);
  EXPECT_EQ(EventDefinition::NextWireId(), 4u);
}

// The cases expect "::" in a spec to become "#", names after a single ":" to be split at commas
// with surrounding blanks dropped, unnamed arguments to be called a<index>, and uint32_t, int32_t,
// uint16_t and const char* to print as uint32, int32, uint16 and ascii.
TEST(EventDefinitionTest, NamesAndArguments) {
  struct Case {
    EventDefinition definition;
    const char* name;
    const char* arguments;
  };
  for (const Case& c : std::vector<Case>{
           {EventDefinition::Make<uint32_t, uint32_t>(7, 0, 0, "a::b:x,y"), "a#b",
            "uint32 x, uint32 y"},
           {EventDefinition::Make<uint32_t, uint32_t>(7, 0, 0, "a::b:x"), "a#b",
            "uint32 x, uint32 a1"},
           {EventDefinition::Make<int32_t>(7, 1, 0, "tflite.ADD"), "tflite.ADD", "int32 a0"},
           {EventDefinition::Make<>(7, 0, 40, "tavel.scope#leave"), "tavel.scope#leave", ""},
           {EventDefinition::Make<uint16_t, const char*, const char*, const char*>(
                7, 0, 40, "tavel.zone#create:zoneId,name,type,location"),
            "tavel.zone#create", "uint16 zoneId, ascii name, ascii type, ascii location"},
           {EventDefinition::Make<uint32_t, uint32_t>(7, 0, 0, "n:  x ,\ty "), "n",
            "uint32 x, uint32 y"},
           {EventDefinition::Make<uint32_t>(7, 0, 0, "a::b::c"), "a#b#c", "uint32 a0"},
       }) {
    std::string name, arguments;
    c.definition.AppendName(&name);
    c.definition.AppendArguments(&arguments);
    // Streaming the spec makes a failure name the case that broke, since all cases share one loop.
    EXPECT_EQ(name, c.name) << c.definition.name_spec;
    EXPECT_EQ(arguments, c.arguments) << c.definition.name_spec;
  }
}

// GetEventDefinitions(n) returns the definitions from index n on, in the order they were added; an
// index at or past the end gives an empty vector.
TEST(EventRegistryTest, KeepsRegistrationOrder) {
  EventRegistry registry;
  registry.AddEventDefinition(EventDefinition::Make<>(10, 0, 0, "first"));
  registry.AddEventDefinition(EventDefinition::Make<>(11, 0, 0, "second"));
  registry.AddEventDefinition(EventDefinition::Make<>(12, 0, 0, "third"));
  EXPECT_EQ(registry.size(), 3u);
  std::vector<EventDefinition> from_one = registry.GetEventDefinitions(1);
  ASSERT_EQ(from_one.size(), 2u);
  EXPECT_EQ(from_one[0].wire_id, 11u);
  EXPECT_STREQ(from_one[1].name_spec, "third");
  EXPECT_TRUE(registry.GetEventDefinitions(3).empty());
  EXPECT_TRUE(registry.GetEventDefinitions(9).empty());
}

// Ids start at 0 and follow first use, a repeated string gets its old id, empty and null strings
// get kNoStringId without being stored, and Clear restarts the numbering.
TEST(StringTableTest, DenseIdsInFirstUseOrder) {
  StringTable table;
  EXPECT_EQ(table.GetStringId("zone"), 0u);
  EXPECT_EQ(table.GetStringId("task"), 1u);
  EXPECT_EQ(table.GetStringId("zone"), 0u);
  EXPECT_EQ(table.GetStringId(""), kNoStringId);
  EXPECT_EQ(table.GetStringId(static_cast<const char*>(nullptr)), kNoStringId);
  EXPECT_THAT(table.texts(), ElementsAre("zone", "task"));
  table.Clear();
  EXPECT_EQ(table.GetStringId("task"), 0u);
}

// A request of 16 is raised to the 256-slot floor, while 16384 gives 4096, so the argument is not
// taken as the slot count unchanged.
TEST(EventBufferTest, ChunksHoldAtLeast256Slots) {
  EXPECT_EQ(EventBuffer(16).slots_per_chunk(), 256u);
  EXPECT_EQ(EventBuffer(16384).slots_per_chunk(), 4096u);
}

TEST(EventBufferTest, ReservesPublishesAndExpands) {
  EventBuffer buffer(1024);
  uint32_t* first = buffer.ReserveSlots(3);
  first[0] = 5;
  first[1] = 6;
  first[2] = 7;
  EXPECT_EQ(buffer.tail()->size, 3u);
  EXPECT_EQ(buffer.tail()->published_size.load(), 0u) << "reserving does not publish";
  buffer.Publish();
  EXPECT_EQ(buffer.tail()->published_size.load(), 3u);

  // Fill the chunk to 255 slots; a reservation of 2 no longer fits and opens a new chunk.
  for (int i = 0; i < 84; ++i) buffer.ReserveSlots(3);
  // 3 slots from the first reservation plus 84 × 3 gives 255, one short of the 256 checked above.
  EXPECT_EQ(buffer.tail()->size, 255u);
  SlotChunk* old_tail = buffer.tail();
  // The 2 slots do not fit in the one slot left, so the old chunk is published at its full size
  // and linked through next, and the reservation starts at index 0 of a new tail.
  uint32_t* moved = buffer.ReserveSlots(2);
  EXPECT_NE(buffer.tail(), old_tail);
  EXPECT_EQ(old_tail->next.load(), buffer.tail());
  EXPECT_EQ(old_tail->published_size.load(), 255u) << "the full chunk is published";
  EXPECT_EQ(moved, buffer.tail()->slots.get());
  EXPECT_EQ(buffer.tail()->size, 2u);
  // The head stays on the first chunk, so a reader walking from head still finds the first
  // recorded slots.
  EXPECT_EQ(buffer.head(), old_tail);
  EXPECT_EQ(buffer.head()->slots[0], 5u) << "recorded slots never move";
}

TEST(EventBufferTest, FreezesThePrefix) {
  // FreezePrefixSlots copies the published slots into prefix_slots and leaves the tail chunk
  // empty, both its size and its published size back at 0.
  EventBuffer buffer(1024);
  uint32_t* slots = buffer.ReserveSlots(3);
  slots[0] = 4;
  slots[1] = 99;
  slots[2] = 1;
  buffer.Publish();
  buffer.FreezePrefixSlots();
  EXPECT_THAT(buffer.prefix_slots(), ElementsAre(4u, 99u, 1u));
  EXPECT_EQ(buffer.tail()->size, 0u);
  EXPECT_EQ(buffer.tail()->published_size.load(), 0u);
}

TEST(PlatformTest, ThreadLocalBufferAndExitHook) {
  EventBuffer buffer(1024);
  EventBuffer* seen = &buffer;
  // The lambda captures buffer and seen by reference; join below makes the thread's writes visible
  // before they are checked.
  std::thread thread([&] {
    EXPECT_EQ(PlatformGetThreadLocalEventBuffer(), nullptr);
    PlatformSetThreadLocalEventBuffer(&buffer);
    seen = PlatformGetThreadLocalEventBuffer();
  });
  thread.join();
  EXPECT_EQ(seen, &buffer);
  EXPECT_TRUE(buffer.thread_finished.load()) << "the exit hook marks the buffer";
  EXPECT_EQ(PlatformGetThreadLocalEventBuffer(), nullptr) << "other threads are not traced";
}

// The base is fixed on the first call, the monotonic clock never reads below it, and two
// consecutive TimestampMicros readings do not go backwards.
TEST(PlatformTest, TimesCountFromTheBaseTimestamp) {
  const uint64_t base = BaseTimestampNanos();
  EXPECT_EQ(BaseTimestampNanos(), base) << "taken once";
  EXPECT_LE(base, PlatformMonotonicNanos());
  const uint32_t before = TimestampMicros();
  EXPECT_LE(before, TimestampMicros());
  EXPECT_FALSE(PlatformGetThreadName().empty());
}

}  // namespace
}  // namespace tavel
