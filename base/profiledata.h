// The collector of the CPU profiler: counts identical call stacks in a fixed-size table, spills them
// into an in-memory profile, and writes the profile in the legacy CPU-profile layout (64-bit words:
// header 0, 3, 0, period, 0; one record per stack: count, depth, program counters; trailer 0, 1, 0)
// followed by the process's memory map, for offline symbolisation.
//
// `Add` runs inside the profiling signal handler: it allocates nothing except profile chunks from a
// signal-safe arena. Control calls (start, stop, flush) must not run concurrently with `Add`; the
// profiler serialises them.
#ifndef BASE_PROFILEDATA_H_
#define BASE_PROFILEDATA_H_

#include <cstdint>

#include "absl/base/internal/low_level_alloc.h"

namespace base {

// A collected profile, walked record by record.
class Profile {
 public:
  struct Entry {
    int64_t weight;  // count × period
    int64_t count;
    int32_t depth;
    const void* const* stack;
    int64_t reserved[2];
  };

  virtual ~Profile();
  virtual void Iterate(void* arg, void (*fn)(void*, const Entry&)) const = 0;
  // The sampling period in microseconds.
  virtual int period() const { return 0; }
  virtual void UnusedKeyMethod();
};

class ProfileData {
 public:
  static constexpr int kMaxStackDepth = 64;
  static constexpr int kBuckets = 1024;
  static constexpr int kAssociativity = 4;

  class Options {
   public:
    int frequency() const { return frequency_; }
    void set_frequency(int frequency) { frequency_ = frequency; }

   private:
    int frequency_ = 1;
  };

  struct State {
    bool enabled;
    double start_time;
    char profile_name[1024];
    int samples_gathered;
  };

  // Records appended to chunks of 131,072 words from a signal-safe arena; a record never spans two
  // chunks.
  class CpuProfile : public Profile {
   public:
    explicit CpuProfile(int period);
    CpuProfile(const CpuProfile&) = delete;
    CpuProfile& operator=(const CpuProfile&) = delete;
    ~CpuProfile() override;

    // Appends a record; false when no memory could be had.
    bool Append(int64_t count, int depth, const void* const* stack);
    // Records of the newest chunk first, in order within a chunk.
    void Iterate(void* arg, void (*fn)(void*, const Entry&)) const override;
    int period() const override { return period_; }

   private:
    static constexpr int kChunkWords = 131072;
    struct Chunk {
      Chunk* next;
      int used;
      uint64_t words[kChunkWords];
    };

    int period_;
    absl::base_internal::LowLevelAlloc::Arena* arena_;
    Chunk* head_ = nullptr;
  };

  ProfileData();
  ProfileData(const ProfileData&) = delete;
  ProfileData& operator=(const ProfileData&) = delete;
  ~ProfileData();

  // Starts collecting for a profile written to `file` at `Stop` (an existing file of that name is
  // deleted now). False when already collecting. A frequency of 0 stops the process.
  bool Start(const char* file, const Options& options);
  bool StartCollecting(const Options& options);
  // Stops collecting and writes the file kept at start; a failed write deletes the file.
  void Stop();
  // Stops collecting and hands over the profile (owned by the caller); null when not collecting.
  CpuProfile* StopCollecting();
  // Counts one stack of `depth` frames (at least 1; deeper stacks count their first 64).
  void Add(int depth, const void* const* stack, int count);
  // Moves the table into the profile without stopping.
  void FlushTable();
  // Drops the collection.
  void Reset();
  CpuProfile* ResetCollection();
  void GetCurrentState(State* state) const;
  bool enabled() const { return profile_ != nullptr; }

  static int GetMaxStoredStackDepth() { return kMaxStackDepth; }
  // Cuts a trace of 65 frames or more to 64: frames 0-31, the removed-frames marker, the last 31.
  // Returns the new depth.
  static int CompactStackTrace(void** stack, int depth);
  static void* RemovedMarker();
  // Never runs; its address (plus one) marks removed frames.
  static void Removed();

 private:
  struct Entry {
    int64_t count;  // 0: free
    int64_t depth;
    const void* stack[kMaxStackDepth];
  };
  struct Bucket {
    Entry entry[kAssociativity];
  };

  bool StartInternal(const Options& options);
  void Evict(const Entry& entry);

  Bucket* table_ = nullptr;
  int samples_counted_ = 0;
  int evictions_ = 0;
  int64_t bytes_moved_ = 0;
  char* file_name_ = nullptr;
  double start_time_ = 0;
  CpuProfile* profile_ = nullptr;
  int period_ = 0;
};

// Writes `profile` to `fd` in the legacy layout followed by the memory map; false on a write error.
bool WriteLegacyProfile(int fd, const Profile& profile);

}  // namespace base

#endif  // BASE_PROFILEDATA_H_
