/*
 * Collects CPU samples. Add hashes each stack into a fixed table of buckets, merges repeats, and
 * evicts the smallest entry into a CpuProfile, which is a chain of arena-allocated word chunks.
 * Stopping flushes the table into that profile and hands the profile over. Stop then writes it to
 * the named file as a legacy binary profile, followed by this process's memory map. The hash
 * table, the file name and the profile exist only between a start and a reset.
 */
#include "base/profiledata.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "absl/base/internal/raw_logging.h"
#include "absl/log/log.h"
#include "absl/time/clock.h"
#include "base/proc_maps_iterator.h"
#include "base/sysinfo.h"

namespace base {

Profile::~Profile() = default;
void Profile::UnusedKeyMethod() {}

using absl::base_internal::LowLevelAlloc;

ProfileData::CpuProfile::CpuProfile(int period)
    : period_(period), arena_(LowLevelAlloc::NewArena(LowLevelAlloc::kAsyncSignalSafe)) {}

ProfileData::CpuProfile::~CpuProfile() {
  while (head_ != nullptr) {
    Chunk* next = head_->next;
    LowLevelAlloc::Free(head_);
    head_ = next;
  }
  LowLevelAlloc::DeleteArena(arena_);
}

// Each record needs depth + 2 words: the count, the depth, then one word per frame. When the
// newest chunk lacks that room, a new chunk is pushed in front, so the chain runs newest first.
bool ProfileData::CpuProfile::Append(int64_t count, int depth, const void* const* stack) {
  if (head_ == nullptr || kChunkWords - head_->used < depth + 2) {
    void* memory = LowLevelAlloc::AllocWithArena(sizeof(Chunk), arena_);
    // If the allocation fails the sample is dropped, and Evict then counts nothing.
    if (memory == nullptr) return false;
    auto* chunk = static_cast<Chunk*>(memory);
    chunk->next = head_;
    chunk->used = 0;
    head_ = chunk;
  }
  uint64_t* words = head_->words + head_->used;
  words[0] = static_cast<uint64_t>(count);
  words[1] = static_cast<uint64_t>(depth);
  for (int i = 0; i < depth; ++i) words[2 + i] = reinterpret_cast<uintptr_t>(stack[i]);
  head_->used += depth + 2;
  return true;
}

void ProfileData::CpuProfile::Iterate(void* arg, void (*fn)(void*, const Entry&)) const {
  for (const Chunk* chunk = head_; chunk != nullptr; chunk = chunk->next) {
    for (int at = 0; at < chunk->used;) {
      Entry entry = {};
      entry.count = static_cast<int64_t>(chunk->words[at]);
      entry.depth = static_cast<int32_t>(chunk->words[at + 1]);
      // Weight is count times the period: 3 samples at 10000 us give 30000.
      entry.weight = entry.count * period_;
      entry.stack = reinterpret_cast<const void* const*>(&chunk->words[at + 2]);
      fn(arg, entry);
      at += entry.depth + 2;
    }
  }
}

ProfileData::ProfileData() = default;

ProfileData::~ProfileData() { Reset(); }

bool ProfileData::StartInternal(const Options& options) {
  // A second start during collection is refused and leaves the running collection alone.
  if (enabled()) return false;
  if (options.frequency() == 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "0 != options.frequency()",
                 "Frequency cannot be zero.");
  }
  start_time_ = ToWallTime(absl::Now());
  samples_counted_ = 0;
  evictions_ = 0;
  bytes_moved_ = 0;
  table_ = new Bucket[kBuckets]();
  // Microseconds between samples: 100 per second gives 10000.
  period_ = 1000000 / options.frequency();
  profile_ = new CpuProfile(period_);
  return true;
}

bool ProfileData::Start(const char* file, const Options& options) {
  if (!StartInternal(options)) return false;
  file_name_ = strdup(file);
  // Removing the file now means no earlier profile is left at that path if Stop later cannot open
  // it.
  unlink(file);
  return true;
}

bool ProfileData::StartCollecting(const Options& options) { return StartInternal(options); }

void ProfileData::Evict(const Entry& entry) {
  const int depth = static_cast<int>(entry.depth);
  if (profile_->Append(entry.count, depth, entry.stack)) {
    ++evictions_;
    // Bytes are counted at 8 per word, so a depth of 3 moves 40 bytes.
    bytes_moved_ += (depth + 2) * 8;
  }
}

void ProfileData::Add(int depth, const void* const* stack, int count) {
  if (!enabled()) return;
  if (depth <= 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "depth > 0", "ProfileData::Add depth <= 0");
  }
  if (depth > kMaxStackDepth) depth = kMaxStackDepth;
  uint64_t hash = 0;
  for (int i = 0; i < depth; ++i) {
    const uint64_t pc = reinterpret_cast<uintptr_t>(stack[i]);
    // For each frame the hash is rotated left 8 bits and pc * 41 is added. A single frame at pc
    // 0x10 gives 656.
    hash = ((hash << 8) | (hash >> 56)) + pc * 41;
  }
  samples_counted_ += count;
  Bucket& bucket = table_[hash % kBuckets];
  for (Entry& entry : bucket.entry) {
    if (entry.count != 0 && entry.depth == depth &&
        std::memcmp(entry.stack, stack, sizeof(stack[0]) * depth) == 0) {
      entry.count += count;
      return;
    }
  }
  // With no match, the entry with the smallest count is replaced, the first one when counts tie.
  // Empty slots (count 0) are therefore filled before any live entry is evicted.
  Entry* smallest = &bucket.entry[0];
  for (Entry& entry : bucket.entry) {
    if (entry.count < smallest->count) smallest = &entry;
  }
  if (smallest->count != 0) Evict(*smallest);
  smallest->count = count;
  smallest->depth = depth;
  std::memcpy(smallest->stack, stack, sizeof(stack[0]) * depth);
}

void ProfileData::FlushTable() {
  if (!enabled()) return;
  for (int b = 0; b < kBuckets; ++b) {
    for (Entry& entry : table_[b].entry) {
      if (entry.count != 0) {
        Evict(entry);
        entry.count = 0;
      }
    }
  }
}

ProfileData::CpuProfile* ProfileData::ResetCollection() {
  if (!enabled()) return nullptr;
  // The table is flushed first, so samples still in the buckets reach the profile that is
  // returned.
  FlushTable();
  delete[] table_;
  table_ = nullptr;
  std::free(file_name_);
  file_name_ = nullptr;
  start_time_ = 0;
  period_ = 0;
  // The caller takes ownership of the profile; Reset deletes it.
  CpuProfile* profile = profile_;
  profile_ = nullptr;
  return profile;
}

ProfileData::CpuProfile* ProfileData::StopCollecting() { return ResetCollection(); }

void ProfileData::Reset() { delete ResetCollection(); }

void ProfileData::Stop() {
  if (!enabled()) return;
  // The name is copied because StopCollecting frees file_name_.
  char* file = file_name_ != nullptr ? strdup(file_name_) : nullptr;
  CpuProfile* profile = StopCollecting();
  if (file != nullptr) {
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const bool written = WriteLegacyProfile(fd, *profile);
      // A failed write or close removes the partial file.
      if (close(fd) != 0 || !written) unlink(file);
    }
    std::free(file);
  }
  delete profile;
}

void ProfileData::GetCurrentState(State* state) const {
  state->enabled = enabled();
  state->start_time = start_time_;
  state->profile_name[0] = '\0';
  if (file_name_ != nullptr) {
    std::strncpy(state->profile_name, file_name_, sizeof(state->profile_name) - 1);
    state->profile_name[sizeof(state->profile_name) - 1] = '\0';
  }
  state->samples_gathered = samples_counted_;
}

int ProfileData::CompactStackTrace(void** stack, int depth) {
  if (depth <= kMaxStackDepth) return depth;
  constexpr int kKeptHead = 32;
  // Keeps the first 32 frames, puts a marker in slot 32, and fills the remaining slots with the
  // last kMaxStackDepth - 33 frames. A stack of any greater depth therefore comes out at exactly
  // kMaxStackDepth.
  constexpr int kKeptTail = kMaxStackDepth - kKeptHead - 1;
  stack[kKeptHead] = RemovedMarker();
  std::memmove(&stack[kKeptHead + 1], &stack[depth - kKeptTail], sizeof(void*) * kKeptTail);
  return kMaxStackDepth;
}

void* ProfileData::RemovedMarker() {
  // The marker is one byte past Removed's address; Removed itself only logs an error.
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(&ProfileData::Removed)) + 1;
}

void ProfileData::Removed() { LOG(ERROR) << "ProfileData::Removed should not be called"; }

namespace {

bool WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0) {
      // A write interrupted by a signal is retried, and a short write continues from where it
      // stopped.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteWords(int fd, std::initializer_list<uint64_t> words) {
  for (uint64_t word : words) {
    if (!WriteAll(fd, &word, sizeof(word))) return false;
  }
  return true;
}

struct RecordWriter {
  int fd;
  bool ok;
};

void WriteRecord(void* arg, const Profile::Entry& entry) {
  auto* writer = static_cast<RecordWriter*>(arg);
  if (!writer->ok) return;
  writer->ok = WriteWords(writer->fd, {static_cast<uint64_t>(entry.count),
                                       static_cast<uint64_t>(entry.depth)}) &&
               WriteAll(writer->fd, entry.stack, sizeof(void*) * entry.depth);
}

}  // namespace

bool WriteLegacyProfile(int fd, const Profile& profile) {
  // The header is five 8-byte words, with the sampling period in the fourth. Records follow, then
  // the three-word trailer {0, 1, 0}, then the text of the memory map.
  if (!WriteWords(fd, {0, 3, 0, static_cast<uint64_t>(profile.period()), 0})) return false;
  RecordWriter writer{fd, true};
  profile.Iterate(&writer, &WriteRecord);
  if (!writer.ok || !WriteWords(fd, {0, 1, 0})) return false;
  ProcMapsIterator maps(getpid());
  uint64_t start, end, offset;
  int64_t inode;
  char* flags;
  char* filename;
  char line[2048];
  while (maps.Next(&start, &end, &flags, &offset, &inode, &filename)) {
    const int length =
        ProcMapsIterator::FormatLine(line, sizeof(line), start, end, flags, offset, inode,
                                     filename, 0);
    if (length > 0 && !WriteAll(fd, line, static_cast<size_t>(length))) return false;
  }
  return true;
}

}  // namespace base
