/*
 * Owns every traced thread's and task's event buffer and saves them, together with event
 * definitions and zones, to a trace stream. Each buffer gets a zone-setting prefix before it is
 * registered. Threads get a fresh numbered buffer, and tasks reuse buffers returned to a per-task
 * free list. A save fixes every buffer's part headers first. It then writes a chunk of definitions
 * and zones not yet saved, then one chunk per buffer. A checkpoint carries progress across
 * appending saves.
 */
#include "tracing/runtime.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "absl/strings/str_cat.h"
#include "tracing/event_registry.h"
#include "tracing/output_buffer.h"
#include "tracing/platform.h"
#include "tracing/standard_events.h"
#include "tracing/zone_registry.h"

namespace tavel {

const char kFileHeaderJson[] =
    "{\"type\": \"file_header\",\"timebase\": 0,\"flags\": [\"has_high_resolution_times\"],"
    "\"contextInfo\": {\"contextType\": \"script\",\"title\": \"Translation engine trace\"}}";

namespace {

constexpr size_t kBufferBytes = 16384;
constexpr uint32_t kFilePrefix[] = {0xDEADBEEF, 0xE8214400, 10};
constexpr uint32_t kFileHeaderChunkId = 1;
constexpr uint32_t kFileHeaderPartType = 0x10000;
constexpr uint32_t kEventChunkId = 2;

bool WriteFileHeader(OutputBuffer* out) {
  // The prefix words come only before the first chunk, so saves that skip the file header skip
  // them too.
  for (uint32_t word : kFilePrefix) {
    if (!out->WriteWord(word)) return false;
  }
  const size_t json_size = std::strlen(kFileHeaderJson);
  PartHeader part;
  part.type = kFileHeaderPartType;
  part.length = static_cast<uint32_t>(json_size);
  ChunkHeader chunk;
  chunk.id = kFileHeaderChunkId;
  chunk.type = kFileHeaderChunkId;
  chunk.start_time = 0xFFFFFFFF;
  chunk.end_time = 0xFFFFFFFF;
  return out->StartChunk(chunk, &part, 1) && out->Write(kFileHeaderJson, json_size) && out->Align();
}

struct PendingChunk {
  EventBuffer* buffer;
  PartHeader strings;
  PartHeader events;
};

// Takes the event header first, so that every counted record refers only to texts the string
// header covers.
PendingChunk PopulateHeaders(EventBuffer* buffer) {
  PendingChunk pending{buffer, {}, {}};
  buffer->PopulateHeader(&pending.events);
  buffer->string_table().PopulateHeader(&pending.strings);
  return pending;
}

bool WriteEventChunk(OutputBuffer* out, PendingChunk* pending, bool clear) {
  // Strings come first and events second. Each WriteTo must produce exactly its header's length,
  // or the offsets StartChunk wrote would not hold.
  PartHeader parts[2] = {pending->strings, pending->events};
  ChunkHeader chunk;
  chunk.id = kEventChunkId;
  chunk.type = kEventChunkId;
  chunk.start_time = 0;
  // The end time is the save's own time, taken as the chunk is written.
  chunk.end_time = TimestampMicros();
  if (!out->StartChunk(chunk, parts, 2)) return false;
  if (!pending->buffer->string_table().WriteTo(parts[0], out)) return false;
  return pending->buffer->WriteTo(parts[1], out, clear);
}

}  // namespace

Runtime::Runtime() {
  PlatformInitializeThreading();
  StandardEvents::DefineAll();
}

Runtime* Runtime::GetInstance() {
  // Allocated and never deleted, so the runtime is never destroyed by static destruction at exit.
  static Runtime* runtime = new Runtime();
  return runtime;
}

void Runtime::EnableCurrentThread(absl::string_view name, absl::string_view type,
                                  absl::string_view location) {
  // A thread that is already traced keeps its buffer, so calling again registers nothing.
  if (PlatformGetThreadLocalEventBuffer() != nullptr) return;
  PlatformSetThreadLocalEventBuffer(RegisterExternalThread(name, type, location));
}

void Runtime::DisableCurrentThread() { PlatformSetThreadLocalEventBuffer(nullptr); }

std::unique_ptr<EventBuffer> Runtime::MakeZoneBuffer(const std::string& zone_name,
                                                     absl::string_view type,
                                                     absl::string_view location) {
  auto buffer = std::make_unique<EventBuffer>(kBufferBytes);
  const uint32_t zone_id = ZoneRegistry::GetInstance()->CreateZone(zone_name, type, location);
  StandardEvents::SetZone(buffer.get(), zone_id);
  buffer->FreezePrefixSlots();
  return buffer;
}

// The buffer is registered only once its prefix is frozen, so a concurrent save never reads a
// prefix while it is being written.
EventBuffer* Runtime::RegisterExternalThread(absl::string_view name, absl::string_view type,
                                             absl::string_view location) {
  size_t n;
  {
    absl::MutexLock lock(&mutex_);
    // The number is taken under the lock, but the buffer is built outside it. The first thread
    // named "main" gets the zone "0:main".
    n = thread_count_++;
  }
  std::unique_ptr<EventBuffer> buffer = MakeZoneBuffer(absl::StrCat(n, ":", name), type, location);
  EventBuffer* result = buffer.get();
  absl::MutexLock lock(&mutex_);
  buffers_.push_back(std::move(buffer));
  return result;
}

EventBuffer* Runtime::PopTaskEventBuffer(absl::string_view task_name) {
  size_t k;
  {
    absl::MutexLock lock(&mutex_);
    // Creates the task's entry on first use.
    TaskDefinition& task = tasks_[task_name];
    if (!task.free_buffers.empty()) {
      // Buffers are reused last-in first-out: PushTaskEventBuffer adds at the front and this takes
      // from the front.
      EventBuffer* buffer = task.free_buffers.front();
      task.free_buffers.pop_front();
      return buffer;
    }
    k = task.buffer_count++;
  }
  // New buffers for one task are zoned with its name and a counter, so a task "decode" gets
  // "decode:0", then "decode:1".
  std::unique_ptr<EventBuffer> buffer = MakeZoneBuffer(absl::StrCat(task_name, ":", k), "TASK", "");
  EventBuffer* result = buffer.get();
  absl::MutexLock lock(&mutex_);
  buffers_.push_back(std::move(buffer));
  return result;
}

void Runtime::PushTaskEventBuffer(absl::string_view task_name, EventBuffer* buffer) {
  if (buffer == nullptr) return;
  absl::MutexLock lock(&mutex_);
  tasks_[task_name].free_buffers.push_front(buffer);
}

std::vector<EventBuffer*> Runtime::CopyBuffers() {
  absl::MutexLock lock(&mutex_);
  std::vector<EventBuffer*> buffers;
  buffers.reserve(buffers_.size());
  // These raw pointers stay valid because buffers_ keeps owning each buffer, and only
  // ResetForTesting releases them.
  for (const std::unique_ptr<EventBuffer>& buffer : buffers_) buffers.push_back(buffer.get());
  return buffers;
}

bool Runtime::Save(std::ostream* out, const SaveOptions& options) {
  SaveCheckpoint* checkpoint = options.checkpoint;
  bool write_file_header = true;
  if (checkpoint != nullptr) {
    // After the first save through a checkpoint, later saves through it add chunks without a file
    // header.
    write_file_header = checkpoint->needs_file_header;
    checkpoint->needs_file_header = false;
  }
  const std::vector<EventBuffer*> buffers = CopyBuffers();

  OutputBuffer output(out);
  bool ok = !write_file_header || WriteFileHeader(&output);

  std::vector<PendingChunk> pending;
  pending.reserve(buffers.size());
  // Every buffer's headers are fixed here, before the definitions are gathered. Slots recorded
  // after this point wait for the next save.
  for (EventBuffer* buffer : buffers) pending.push_back(PopulateHeaders(buffer));

  // A local buffer collects definition and zone records in the same slot format, so they are
  // written like any other event chunk.
  EventBuffer definitions_buffer(kBufferBytes);
  const std::vector<EventDefinition> definitions =
      EventRegistry::GetInstance()->GetEventDefinitions(
          checkpoint == nullptr ? 0 : checkpoint->event_definition_count);
  std::string name;
  std::string arguments;
  for (const EventDefinition& definition : definitions) {
    name.clear();
    arguments.clear();
    definition.AppendName(&name);
    definition.AppendArguments(&arguments);
    StandardEvents::DefineEvent(&definitions_buffer, definition.wire_id, definition.event_class,
                                definition.flags, name.c_str(), arguments.c_str());
  }
  const size_t zone_count = ZoneRegistry::GetInstance()->EmitZones(
      &definitions_buffer, checkpoint == nullptr ? 0 : checkpoint->zone_count);
  PendingChunk definitions_chunk = PopulateHeaders(&definitions_buffer);

  // The definitions chunk is never cleared, because its buffer is discarded when Save returns.
  ok = ok && WriteEventChunk(&output, &definitions_chunk, /*clear=*/false);
  for (size_t i = 0; ok && i < pending.size(); ++i) {
    // With clear_thread_data, each buffer's written slots are consumed, so the next save writes
    // only newer ones.
    ok = WriteEventChunk(&output, &pending[i], options.clear_thread_data);
  }
  ok = ok && !out->fail() && !out->bad();
  // The counts advance only on success, so after a failed save the same definitions and zones are
  // emitted again.
  if (ok && checkpoint != nullptr) {
    checkpoint->event_definition_count += definitions.size();
    checkpoint->zone_count = zone_count;
  }
  return ok;
}

bool Runtime::SaveToFile(const std::string& path, const SaveOptions& options) {
  std::ofstream file(path, std::ios::out | std::ios::binary | options.open_mode);
  if (!file.is_open()) return false;
  if ((options.open_mode & std::ios::app) && options.checkpoint != nullptr) {
    // A file opened for appending reports position 0 until written, so ask for its end.
    file.seekp(0, std::ios::end);
    // An empty file resets the checkpoint to its defaults, dropping what it recorded for earlier
    // saves.
    if (file.tellp() == std::streampos(0)) *options.checkpoint = SaveCheckpoint();
  }
  const bool saved = Save(&file, options);
  file.close();
  // Closing flushes the stream, so a write failure may only show in good() after close.
  return saved && file.good();
}

void Runtime::ClearThreadData() {
  for (EventBuffer* buffer : CopyBuffers()) {
    PartHeader header;
    buffer->PopulateHeader(&header);
    // A null stream writes nothing, but the clearing write still consumes every slot the header
    // counted.
    buffer->WriteTo(header, nullptr, /*clear=*/true);
  }
}

void Runtime::ResetForTesting() {
  absl::MutexLock lock(&mutex_);
  EventBuffer* current = PlatformGetThreadLocalEventBuffer();
  while (!buffers_.empty()) {
    // Only the calling thread's buffer pointer is cleared here, while every buffer in buffers_ is
    // freed.
    if (buffers_.back().get() == current) PlatformSetThreadLocalEventBuffer(nullptr);
    buffers_.pop_back();
  }
  tasks_.clear();
}

}  // namespace tavel
