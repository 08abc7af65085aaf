/*
 * Tests saving by parsing the written bytes back. `Parse` walks the optional 12-byte prefix, then
 * chunks made of a 24-byte header, 12-byte part headers and 4-byte-aligned part data, checking the
 * framing with gtest expectations as it goes. `Records` splits an event part into records using
 * the standard events' known slot counts. Each `RuntimeTest` calls `ResetForTesting` on the shared
 * runtime before and after, so a save holds only the buffers that test registered. Event
 * definitions and thread zone numbers are not assumed to restart between tests. The last tests
 * write `EventBuffer` and `StringTable` parts directly against explicit part headers.
 */
#include "tracing/runtime.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tracing/event_registry.h"
#include "tracing/platform.h"
#include "tracing/standard_events.h"

namespace tavel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One chunk's header words, plus the contents of the three part types the tests read; any other
// part type shows up only in `part_types`.
struct ParsedChunk {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t start_time = 0;
  uint32_t end_time = 0;
  std::vector<uint32_t> part_types;
  std::string json;                  // part 0x10000
  std::vector<std::string> strings;  // part 0x30000
  std::vector<uint32_t> slots;       // part 0x20002
};

// `has_prefix` is set only when the data starts with the 12-byte prefix.
struct ParsedTrace {
  bool has_prefix = false;
  std::vector<ParsedChunk> chunks;
};

// Little-endian word at `offset`, where the caller must ensure 4 bytes exist. The top byte is cast
// to uint32_t so that a byte of 0x80 or more is not shifted into an int's sign bit.
uint32_t ReadWord(const std::string& data, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Parses a trace, checking its framing as it goes.
ParsedTrace Parse(const std::string& data) {
  ParsedTrace trace;
  size_t pos = 0;
  // The prefix is recognised by its first word alone. Data without it, such as a later append
  // under a checkpoint, is read as chunks from offset 0.
  if (data.size() >= 12 && ReadWord(data, 0) == 0xDEADBEEF) {
    EXPECT_EQ(ReadWord(data, 4), 0xE8214400u);
    EXPECT_EQ(ReadWord(data, 8), 10u);
    trace.has_prefix = true;
    pos = 12;
  }
  while (pos < data.size()) {
    // A chunk header is six words: id, type, length, start time, end time and part count.
    if (data.size() - pos < 24) {
      ADD_FAILURE() << "truncated chunk header at " << pos;
      break;
    }
    ParsedChunk chunk;
    chunk.id = ReadWord(data, pos);
    chunk.type = ReadWord(data, pos + 4);
    // The length covers the whole chunk, headers included: two parts of 7 and 12 bytes give 24 +
    // 24 + 8 + 12 = 68.
    const uint32_t length = ReadWord(data, pos + 8);
    chunk.start_time = ReadWord(data, pos + 12);
    chunk.end_time = ReadWord(data, pos + 16);
    const uint32_t part_count = ReadWord(data, pos + 20);
    EXPECT_EQ(length % 4, 0u);
    // Stopping here keeps the part reads below within the data.
    if (length > data.size() - pos) {
      ADD_FAILURE() << "chunk at " << pos << " runs past the end";
      break;
    }
    // Part offsets count from the end of the last part header.
    const size_t data_start = pos + 24 + 12 * part_count;
    uint32_t expected_offset = 0;
    for (uint32_t i = 0; i < part_count; ++i) {
      const size_t header = pos + 24 + 12 * i;
      const uint32_t type = ReadWord(data, header);
      const uint32_t offset = ReadWord(data, header + 4);
      const uint32_t part_length = ReadWord(data, header + 8);
      // Each part begins where the previous padded part ended, so parts of 7 and 12 bytes sit at
      // offsets 0 and 8.
      EXPECT_EQ(offset, expected_offset);
      // Rounds up to a multiple of 4: (7 + 3) & ~3 = 8.
      expected_offset += (part_length + 3) & ~3u;
      chunk.part_types.push_back(type);
      // The unpadded length leaves the padding out of the part.
      const std::string part = data.substr(data_start + offset, part_length);
      if (type == 0x10000) {
        chunk.json = part;
      } else if (type == 0x30000) {
        // Texts are NUL-terminated and stored back to back, so a text's index in `strings` is its
        // string id.
        size_t start = 0;
        while (start < part.size()) {
          const size_t end = part.find('\0', start);
          EXPECT_NE(end, std::string::npos);
          chunk.strings.push_back(part.substr(start, end - start));
          start = end + 1;
        }
      } else if (type == 0x20002) {
        EXPECT_EQ(part_length % 4, 0u);
        // Slots are whole words; a length that is not a multiple of 4 has already failed above.
        for (size_t i = 0; i + 4 <= part.size(); i += 4) chunk.slots.push_back(ReadWord(part, i));
      }
    }
    // The chunk must hold nothing beyond its headers and padded parts.
    EXPECT_EQ(length, 24 + 12 * part_count + expected_offset);
    trace.chunks.push_back(chunk);
    pos += length;
  }
  return trace;
}

// One record of an event chunk, its text arguments resolved.
struct Record {
  uint32_t wire_id;
  std::vector<uint32_t> numbers;
  std::vector<std::string> texts;
};

// Splits event data into records, knowing the standard events' layouts.
std::vector<Record> Records(const ParsedChunk& chunk) {
  const uint32_t create_zone = StandardEvents::CreateZoneWireId();
  std::vector<Record> records;
  size_t i = 0;
  // 0xFFFFFFFF is the id written for a null or empty text, as the string-table test checks; an id
  // past the table is marked rather than read.
  auto text = [&chunk](uint32_t id) -> std::string {
    if (id == 0xFFFFFFFF) return "<none>";
    return id < chunk.strings.size() ? chunk.strings[id] : "<bad id>";
  };
  while (i + 2 <= chunk.slots.size()) {
    Record record{chunk.slots[i], {}, {}};
    size_t numbers = 1;
    size_t texts = 0;
    if (record.wire_id == kDefineEventWireId) {
      numbers = 3;
      texts = 2;
    } else if (record.wire_id == kScopeLeaveWireId) {
      numbers = 0;
    } else if (record.wire_id == create_zone) {
      texts = 3;
    }
    // For example, a frame start spans 2 + 1 + 0 = 3 slots.
    const size_t end = i + 2 + numbers + texts;
    if (end > chunk.slots.size()) {
      ADD_FAILURE() << "truncated record";
      break;
    }
    for (size_t k = 0; k < numbers; ++k) record.numbers.push_back(chunk.slots[i + 2 + k]);
    for (size_t k = 0; k < texts; ++k)
      record.texts.push_back(text(chunk.slots[i + 2 + numbers + k]));
    records.push_back(record);
    i = end;
  }
  // Every slot must belong to a record, so a trailing odd slot fails.
  EXPECT_EQ(i, chunk.slots.size());
  return records;
}

// Returns the bytes even when the save result differs from `expect_ok`.
std::string SaveToString(const Runtime::SaveOptions& options, bool expect_ok = true) {
  std::ostringstream out;
  EXPECT_EQ(Runtime::GetInstance()->Save(&out, options), expect_ok);
  return out.str();
}

class RuntimeTest : public ::testing::Test {
 protected:
  // Resetting first keeps buffers registered by earlier tests out of this test's saves.
  void SetUp() override { Runtime::GetInstance()->ResetForTesting(); }
  void TearDown() override {
    Runtime::GetInstance()->DisableCurrentThread();
    Runtime::GetInstance()->ResetForTesting();
  }
};

// Without a checkpoint and with no buffers, a save writes the prefix, the header chunk and one
// events chunk of definitions and zone creations.
TEST_F(RuntimeTest, SaveWithoutThreadsWritesHeaderAndDefinitions) {
  Runtime::GetInstance();
  const ParsedTrace trace = Parse(SaveToString({}));
  ASSERT_TRUE(trace.has_prefix);
  ASSERT_EQ(trace.chunks.size(), 2u);

  const ParsedChunk& header = trace.chunks[0];
  EXPECT_EQ(header.id, 1u);
  EXPECT_EQ(header.type, 1u);
  EXPECT_EQ(header.start_time, 0xFFFFFFFFu);
  EXPECT_EQ(header.end_time, 0xFFFFFFFFu);
  EXPECT_THAT(header.part_types, ElementsAre(0x10000u));
  EXPECT_EQ(header.json, std::string(kFileHeaderJson));
  EXPECT_THAT(header.json,
              ::testing::StartsWith("{\"type\": \"file_header\",\"timebase\": 0,\"flags\": "
                                    "[\"has_high_resolution_times\"],\"contextInfo\": "
                                    "{\"contextType\": \"script\",\"title\": \""));

  const ParsedChunk& events = trace.chunks[1];
  EXPECT_EQ(events.id, 2u);
  EXPECT_EQ(events.type, 2u);
  EXPECT_EQ(events.start_time, 0u);
  EXPECT_THAT(events.part_types, ElementsAre(0x30000u, 0x20002u));
  const std::vector<Record> records = Records(events);
  const std::vector<EventDefinition> definitions =
      EventRegistry::GetInstance()->GetEventDefinitions(0);
  ASSERT_GE(records.size(), definitions.size());
  for (size_t i = 0; i < definitions.size(); ++i) {
    std::string name, arguments;
    definitions[i].AppendName(&name);
    definitions[i].AppendArguments(&arguments);
    EXPECT_EQ(records[i].wire_id, kDefineEventWireId);
    // The definition record carries the wire id as uint16, so only its low 16 bits are compared.
    EXPECT_THAT(records[i].numbers, ElementsAre(definitions[i].wire_id & 0xFFFF,
                                                definitions[i].event_class, definitions[i].flags));
    EXPECT_THAT(records[i].texts,
                ElementsAre(name, arguments.empty() ? std::string("<none>") : arguments));
  }
  // The standard events come first, in their fixed order.
  ASSERT_GE(definitions.size(), 6u);
  // The definition event describes itself first, its name spec's argument names expanded to typed
  // arguments.
  EXPECT_EQ(records[0].texts[0], "tavel.event#define");
  EXPECT_EQ(records[0].texts[1],
            "uint16 wireId, uint32 eventClass, uint32 flags, ascii name, ascii args");
  EXPECT_EQ(records[1].numbers[0], 2u);
  EXPECT_EQ(records[1].texts[0], "tavel.scope#leave");
  // The fifth record is frame start, in `DefineAll` order, and its third number is its flags.
  EXPECT_EQ(records[4].numbers[2], 8u);
  EXPECT_EQ(records[4].texts[0], "tavel.timing#frameStart");
  // The rest are zone creations.
  for (size_t i = definitions.size(); i < records.size(); ++i) {
    EXPECT_EQ(records[i].wire_id, StandardEvents::CreateZoneWireId());
  }
}

TEST_F(RuntimeTest, CheckpointWritesOnlyWhatIsNew) {
  Runtime* runtime = Runtime::GetInstance();
  Runtime::SaveCheckpoint checkpoint;
  Runtime::SaveOptions options;
  options.checkpoint = &checkpoint;
  ASSERT_TRUE(Parse(SaveToString(options)).has_prefix);
  EXPECT_FALSE(checkpoint.needs_file_header);
  const size_t definitions = EventRegistry::GetInstance()->size();
  // After a checkpointed save, its counts match everything written so far.
  EXPECT_EQ(checkpoint.event_definition_count, definitions);

  // Nothing new: no prefix, no header, an empty definitions chunk.
  ParsedTrace trace = Parse(SaveToString(options));
  EXPECT_FALSE(trace.has_prefix);
  ASSERT_EQ(trace.chunks.size(), 1u);
  // The events chunk is still written when it holds nothing.
  EXPECT_TRUE(trace.chunks[0].slots.empty());
  EXPECT_TRUE(trace.chunks[0].strings.empty());

  static const char kSpec[] = "test.new:x";
  // A new definition and a new thread added between saves should be the only records in the next
  // definitions chunk.
  EventRegistry::GetInstance()->AddEventDefinition(
      EventDefinition::Make<uint32_t>(EventDefinition::NextWireId(), 0, 0, kSpec));
  EventBuffer* buffer = runtime->RegisterExternalThread("worker", "THREAD", "here");
  trace = Parse(SaveToString(options));
  EXPECT_FALSE(trace.has_prefix);
  // The chunks are the definitions chunk plus the new thread's buffer.
  ASSERT_EQ(trace.chunks.size(), 2u);
  const std::vector<Record> records = Records(trace.chunks[0]);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].wire_id, kDefineEventWireId);
  EXPECT_THAT(records[0].texts, ElementsAre("test.new", "uint32 x"));
  EXPECT_EQ(records[1].wire_id, StandardEvents::CreateZoneWireId());
  EXPECT_THAT(records[1].texts[1], "THREAD");
  EXPECT_THAT(records[1].texts[2], "here");
  EXPECT_EQ(checkpoint.event_definition_count, definitions + 1);

  // The thread's chunk holds just its zone prefix.
  const std::vector<Record> thread_records = Records(trace.chunks[1]);
  ASSERT_EQ(thread_records.size(), 1u);
  EXPECT_EQ(thread_records[0].wire_id, StandardEvents::SetZoneWireId());
  // The set-zone record in the thread's prefix names the zone id that the creation record
  // announced.
  EXPECT_EQ(thread_records[0].numbers[0], records[1].numbers[0]);
  // The prefix is one zone-selection record: wire id, time and zone id.
  EXPECT_THAT(buffer->prefix_slots(), ::testing::SizeIs(3));
}

TEST_F(RuntimeTest, ZoneNamesOfThreadsAndTasks) {
  Runtime* runtime = Runtime::GetInstance();
  Runtime::SaveCheckpoint checkpoint;
  Runtime::SaveOptions options;
  options.checkpoint = &checkpoint;
  // This save consumes earlier definitions and zones, so the next definitions chunk holds only the
  // six zones created below.
  SaveToString(options);

  // Numbered by registration across the process, whatever ran before.
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) runtime->RegisterExternalThread("w", "THREAD", "");
  EventBuffer* t0 = runtime->PopTaskEventBuffer("t");
  EventBuffer* t1 = runtime->PopTaskEventBuffer("t");
  EXPECT_NE(t0, t1);
  runtime->PushTaskEventBuffer("t", t0);
  // The null push is ignored, so the following pop gets t0 back.
  runtime->PushTaskEventBuffer("t", nullptr);
  EXPECT_EQ(runtime->PopTaskEventBuffer("t"), t0);
  // The free list is empty again and t1 is still out, so this pop makes "t:2".
  EXPECT_NE(runtime->PopTaskEventBuffer("t"), t1);  // a third buffer: t1 was never pushed

  const ParsedTrace trace = Parse(SaveToString(options));
  ASSERT_FALSE(trace.chunks.empty());
  std::vector<std::string> types;
  for (const Record& record : Records(trace.chunks[0])) {
    names.push_back(record.texts[0]);
    types.push_back(record.texts[1]);
  }
  ASSERT_EQ(names.size(), 6u);
  // Threads registered before this test also count, so the first number is read back from "<n>:w".
  const int first = std::stoi(names[0]);
  EXPECT_EQ(names[0], std::to_string(first) + ":w");
  EXPECT_EQ(names[2], std::to_string(first + 2) + ":w");
  EXPECT_THAT(std::vector<std::string>(names.begin() + 3, names.end()),
              ElementsAre("t:0", "t:1", "t:2"));
  EXPECT_THAT(types, ElementsAre("THREAD", "THREAD", "THREAD", "TASK", "TASK", "TASK"));
  // One definitions chunk plus one chunk per registered buffer: 3 threads and 3 task buffers, with
  // t0 counted once though popped twice.
  EXPECT_EQ(trace.chunks.size(), 1u + 6u);
}

// Texts are deduplicated in first-use order, and null or empty texts take no table entry.
TEST_F(RuntimeTest, RecordsTextArgumentsThroughTheStringTable) {
  EventBuffer buffer(1024);
  StandardEvents::CreateZone(&buffer, 0x12345, "b", nullptr, "");
  // "b" already has id 0 and "a" gets id 1.
  StandardEvents::CreateZone(&buffer, 7, "a", "b", "a");
  const std::vector<std::string> texts = buffer.string_table().texts();
  EXPECT_THAT(texts, ElementsAre("b", "a"));
  PartHeader header;
  buffer.PopulateHeader(&header);
  // Two zone creations of 2 + 4 slots each: 12 slots, 48 bytes.
  EXPECT_EQ(header.length, 12u * 4);
  std::ostringstream stream;
  OutputBuffer out(&stream);
  ASSERT_TRUE(buffer.WriteTo(header, &out, false));
  ParsedChunk chunk;
  for (size_t i = 0; i < stream.str().size(); i += 4)
    chunk.slots.push_back(ReadWord(stream.str(), i));
  EXPECT_THAT(std::vector<uint32_t>(chunk.slots.begin() + 2, chunk.slots.begin() + 6),
              ElementsAre(0x2345u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_THAT(std::vector<uint32_t>(chunk.slots.begin() + 8, chunk.slots.end()),
              ElementsAre(7u, 1u, 0u, 1u));
}

// Collects frame-start numbers from event chunks (type 2) in chunk and record order; header chunks
// are skipped.
std::vector<uint32_t> FrameNumbers(const ParsedTrace& trace) {
  std::vector<uint32_t> numbers;
  for (size_t c = 0; c < trace.chunks.size(); ++c) {
    if (trace.chunks[c].type != 2) continue;
    for (const Record& record : Records(trace.chunks[c])) {
      if (record.wire_id == StandardEvents::FrameStartWireId()) {
        numbers.push_back(record.numbers[0]);
      }
    }
  }
  return numbers;
}

TEST_F(RuntimeTest, ClearingSaveWritesPrefixButNoSavedEvent) {
  Runtime* runtime = Runtime::GetInstance();
  runtime->EnableCurrentThread("main", "THREAD", "");
  EventBuffer* buffer = PlatformGetThreadLocalEventBuffer();
  ASSERT_NE(buffer, nullptr);
  // A second enable keeps the thread's existing buffer.
  runtime->EnableCurrentThread("again", "THREAD", "");
  EXPECT_EQ(PlatformGetThreadLocalEventBuffer(), buffer);
  // Enough events to span several chunks.
  for (uint32_t i = 0; i < 3000; ++i) StandardEvents::FrameStart(buffer, i);

  Runtime::SaveOptions options;
  options.clear_thread_data = true;
  ParsedTrace trace = Parse(SaveToString(options));
  std::vector<uint32_t> expected(3000);
  for (uint32_t i = 0; i < 3000; ++i) expected[i] = i;
  // One clearing save writes all 3000 events across its chunks and consumes them.
  EXPECT_THAT(FrameNumbers(trace), ElementsAreArray(expected));

  StandardEvents::FrameStart(buffer, 5000);
  trace = Parse(SaveToString(options));
  // Without a checkpoint, every save has a header chunk, a definitions chunk and the thread's
  // chunk.
  ASSERT_EQ(trace.chunks.size(), 3u);
  // The cleared buffer still begins with its zone selection, so later events keep their zone.
  EXPECT_EQ(Records(trace.chunks[2]).front().wire_id, StandardEvents::SetZoneWireId());
  EXPECT_THAT(FrameNumbers(trace), ElementsAre(5000u));

  trace = Parse(SaveToString(options));
  ASSERT_EQ(trace.chunks.size(), 3u);
  // With nothing recorded, the thread's chunk holds only its prefix record.
  EXPECT_THAT(Records(trace.chunks[2]), ::testing::SizeIs(1));

  StandardEvents::FrameStart(buffer, 6000);
  // Clearing discards 6000 without writing it anywhere.
  runtime->ClearThreadData();
  EXPECT_THAT(FrameNumbers(Parse(SaveToString({}))), ::testing::IsEmpty());

  // A disabled thread's buffer is still saved.
  StandardEvents::FrameStart(buffer, 7000);
  runtime->DisableCurrentThread();
  EXPECT_EQ(PlatformGetThreadLocalEventBuffer(), nullptr);
  EXPECT_THAT(FrameNumbers(Parse(SaveToString({}))), ElementsAre(7000u));
}

// Clearing saves running while the writer records must deliver each frame number once and in
// order. The string lookups make the writer's table grow during saves.
TEST_F(RuntimeTest, WriterRacingClearingSaverLosesAndRepeatsNothing) {
  Runtime* runtime = Runtime::GetInstance();
  constexpr uint32_t kEvents = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    runtime->EnableCurrentThread("writer", "THREAD", "");
    EventBuffer* buffer = PlatformGetThreadLocalEventBuffer();
    for (uint32_t i = 0; i < kEvents; ++i) {
      StandardEvents::FrameStart(buffer, i);
      if (i % 7 == 0) buffer->string_table().GetStringId(i % 2 ? "odd" : "even");
    }
    done.store(true);
  });
  Runtime::SaveOptions options;
  options.clear_thread_data = true;
  std::vector<uint32_t> seen;
  bool finished = false;
  while (!finished) {
    // `done` is read before saving, so once it reads true, that save starts after the writer's
    // last event.
    finished = done.load();
    const std::vector<uint32_t> numbers = FrameNumbers(Parse(SaveToString(options)));
    seen.insert(seen.end(), numbers.begin(), numbers.end());
  }
  writer.join();
  const std::vector<uint32_t> rest = FrameNumbers(Parse(SaveToString(options)));
  seen.insert(seen.end(), rest.begin(), rest.end());
  ASSERT_EQ(seen.size(), kEvents);
  // The single writer records in increasing order, so the collected numbers must be exactly 0 to
  // kEvents - 1.
  for (uint32_t i = 0; i < kEvents; ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(RuntimeTest, ThreadExitMarksItsBufferFinished) {
  EventBuffer* buffer = nullptr;
  std::thread thread([&] {
    Runtime::GetInstance()->EnableCurrentThread("short", "THREAD", "");
    buffer = PlatformGetThreadLocalEventBuffer();
  });
  thread.join();
  ASSERT_NE(buffer, nullptr);
  // The runtime owns the buffer, so it can still be read after the thread has exited.
  EXPECT_TRUE(buffer->thread_finished.load());
}

TEST_F(RuntimeTest, SaveToFileAppendsWithCheckpoint) {
  char path_template[] = "/tmp/tavel_trace_XXXXXX";
  const int fd = mkstemp(path_template);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = path_template;

  Runtime::SaveCheckpoint checkpoint;
  // The file starts empty, so `SaveToFile` must restart this stale checkpoint.
  checkpoint.needs_file_header = false;  // stale state from some other file
  checkpoint.event_definition_count = 1000;
  Runtime::SaveOptions options;
  options.checkpoint = &checkpoint;
  options.open_mode = std::ios::app;
  ASSERT_TRUE(Runtime::GetInstance()->SaveToFile(path, options));
  ASSERT_TRUE(Runtime::GetInstance()->SaveToFile(path, options));

  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ParsedTrace trace = Parse(data);
  EXPECT_TRUE(trace.has_prefix);
  // The first append writes the prefix, the header and definitions; the second writes only an
  // empty definitions chunk.
  ASSERT_EQ(trace.chunks.size(), 3u);
  EXPECT_EQ(trace.chunks[0].type, 1u);
  EXPECT_FALSE(trace.chunks[1].slots.empty());
  EXPECT_TRUE(trace.chunks[2].slots.empty());
  std::remove(path.c_str());

  // A file that cannot be opened fails the save.
  EXPECT_FALSE(Runtime::GetInstance()->SaveToFile("/nonexistent/dir/trace", options));
}

TEST_F(RuntimeTest, FailingStreamFailsTheSave) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(Runtime::GetInstance()->Save(&out, {}));
}

TEST(EventBufferWriteTest, HeaderShorterThanPrefixOrLongerThanDataFails) {
  EventBuffer buffer(1024);
  StandardEvents::SetZone(&buffer, 3);
  buffer.FreezePrefixSlots();
  StandardEvents::FrameStart(&buffer, 1);
  std::ostringstream stream;
  OutputBuffer out(&stream);
  // The prefix is 3 slots (12 bytes), so a length of 8 fails before writing anything. A length of
  // 12 covers the prefix exactly, and 40 exceeds the 6 recorded slots (24 bytes).
  EXPECT_FALSE(buffer.WriteTo(PartHeader{kEventDataPartType, 0, 8}, &out, false));
  EXPECT_EQ(out.bytes_written(), 0u);
  EXPECT_TRUE(buffer.WriteTo(PartHeader{kEventDataPartType, 0, 12}, &out, false));
  EXPECT_FALSE(buffer.WriteTo(PartHeader{kEventDataPartType, 0, 40}, &out, false));
}

TEST(StringTableWriteTest, WritesWholeTextsAndPads) {
  StringTable table;
  table.GetStringId("ab");
  table.GetStringId("cde");
  PartHeader header;
  table.PopulateHeader(&header);
  EXPECT_EQ(header.type, kStringTablePartType);
  // "ab\0cde\0" is 7 bytes, unpadded.
  EXPECT_EQ(header.length, 7u);
  {
    std::ostringstream stream;
    OutputBuffer out(&stream);
    EXPECT_TRUE(table.WriteTo(header, &out));
    // Padded to 8 bytes.
    EXPECT_EQ(stream.str(), std::string("ab\0cde\0\0", 8));
  }
  {
    // A header taken before a text was added covers only the earlier ones.
    std::ostringstream stream;
    OutputBuffer out(&stream);
    EXPECT_TRUE(table.WriteTo(PartHeader{kStringTablePartType, 0, 3}, &out));
    // A length of 3 covers "ab\0", padded to 4.
    EXPECT_EQ(stream.str(), std::string("ab\0\0", 4));
  }
  {
    std::ostringstream stream;
    OutputBuffer out(&stream);
    // A length of 5 ends inside "cde", not at a text boundary.
    EXPECT_FALSE(table.WriteTo(PartHeader{kStringTablePartType, 0, 5}, &out));
  }
  {
    // Texts cleared after the header was taken: zero bytes keep the part's length.
    table.Clear();
    std::ostringstream stream;
    OutputBuffer out(&stream);
    EXPECT_TRUE(table.WriteTo(header, &out));
    EXPECT_EQ(stream.str(), std::string(8, '\0'));
  }
}

}  // namespace
}  // namespace tavel
