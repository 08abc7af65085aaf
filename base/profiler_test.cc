/*
 * Tests the C profiler entry points and the collector directly. Helpers build per-process
 * temporary paths, read a written profile back as 64-bit words and flatten a Profile's records
 * into count, depth and stack vectors. The tests cover stopping before any start, the layout of an
 * empty profile file, stack compaction, counting with bucket eviction, and the fatal check on a
 * zero depth.
 */
#include "base/profiler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/profiledata.h"
#include "gtest/gtest.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  // The pid suffix keeps concurrent test processes from sharing a file; TEST_TMPDIR is used when
  // it is set.
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::vector<uint64_t> Words(const std::string& bytes, size_t first, size_t count) {
  std::vector<uint64_t> words(count);
  // Words are read in host byte order and word `first` starts at byte first × 8, so word 5 is at
  // byte 40. Callers check the byte size before calling.
  std::memcpy(words.data(), bytes.data() + first * 8, count * 8);
  return words;
}

// Records of a profile: count, depth and stack as one vector each.
std::vector<std::vector<uint64_t>> Records(const base::Profile& profile) {
  std::vector<std::vector<uint64_t>> records;
  // The capture-less lambda converts to the plain function pointer that Iterate takes; arg carries
  // the output vector.
  profile.Iterate(&records, [](void* arg, const base::Profile::Entry& entry) {
    std::vector<uint64_t> record = {static_cast<uint64_t>(entry.count),
                                    static_cast<uint64_t>(entry.depth)};
    for (int i = 0; i < entry.depth; ++i) record.push_back(reinterpret_cast<uintptr_t>(entry.stack[i]));
    static_cast<std::vector<std::vector<uint64_t>>*>(arg)->push_back(record);
  });
  return records;
}

TEST(ProfilerTest, StopBeforeStartOnlyWarns) {
  testing::internal::CaptureStderr();
  // This relies on no earlier start in this process, so no instance exists yet and only the
  // warning is printed.
  ProfilerStop();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ProfilerStop called before ProfilerStart"),
            std::string::npos);
  ProfilerState state;
  // A nonzero fill pattern makes the checks show that ProfilerGetCurrentState zeroed the state.
  std::memset(&state, 0x5A, sizeof(state));
  ProfilerGetCurrentState(&state);
  EXPECT_EQ(state.enabled, 0);
  EXPECT_EQ(state.samples_gathered, 0);
}

TEST(ProfilerTest, EmptyProfileFile) {
  const std::string path = TempPath("empty_profile");
  { std::ofstream(path) << "stale"; }
  ASSERT_TRUE(ProfilerStart(path.c_str()));
  struct stat info;
  EXPECT_NE(stat(path.c_str(), &info), 0);  // the stale file is gone at start
  EXPECT_FALSE(ProfilerStart(path.c_str()));  // the first collection is kept
  EXPECT_TRUE(ProfilingIsEnabledForAllThreads());
  ProfilerState state;
  ProfilerGetCurrentState(&state);
  EXPECT_EQ(state.enabled, 1);
  EXPECT_EQ(std::string(state.profile_name), path);
  ProfilerStop();
  EXPECT_FALSE(ProfilingIsEnabledForAllThreads());

  const std::string bytes = ReadFile(path);
  // Five header words and three trailer words take 64 bytes; the memory map follows them.
  ASSERT_GE(bytes.size(), 64u);
  const std::vector<uint64_t> header = Words(bytes, 0, 5);
  // With no samples recorded, the trailer follows the header directly at word 5. The 10,000 µs
  // period is the fourth header word.
  EXPECT_EQ(header, (std::vector<uint64_t>{0, 3, 0, 10000, 0}));
  EXPECT_EQ(Words(bytes, 5, 3), (std::vector<uint64_t>{0, 1, 0}));
  const std::string maps = bytes.substr(64);
  // The map text is checked only loosely: it contains an 'r' and ends with a newline.
  EXPECT_NE(maps.find("r"), std::string::npos);
  EXPECT_EQ(maps.back(), '\n');
  unlink(path.c_str());
}

TEST(ProfileDataTest, CompactStackTrace) {
  std::vector<void*> stack(80);
  for (int i = 0; i < 80; ++i) stack[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(1000 + i));
  // 80 frames become 64: slots 0-31 keep frames 0-31, slot 32 gets the marker, and slots 33-63 get
  // the last 31 frames, 49-79, which hold the values 1049 to 1079.
  EXPECT_EQ(base::ProfileData::CompactStackTrace(stack.data(), 80), 64);
  EXPECT_EQ(stack[31], reinterpret_cast<void*>(1031));
  EXPECT_EQ(stack[32], base::ProfileData::RemovedMarker());
  EXPECT_EQ(stack[33], reinterpret_cast<void*>(1000 + 80 - 31));
  EXPECT_EQ(stack[63], reinterpret_cast<void*>(1079));
  // A trace that is already 64 frames deep is left as it is.
  EXPECT_EQ(base::ProfileData::CompactStackTrace(stack.data(), 64), 64);
}

TEST(ProfileDataTest, CountsAndEvicts) {
  base::ProfileData data;
  base::ProfileData::Options options;
  options.set_frequency(100);
  // A frequency of 100 gives the 10,000 µs period checked below.
  ASSERT_TRUE(data.StartCollecting(options));
  const void* trace[3] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(2),
                          reinterpret_cast<void*>(3)};
  // The same three-frame trace added twice fills one entry with count 2.
  data.Add(3, trace, 1);
  data.Add(3, trace, 1);
  // One-frame traces c and c + 1,024·i share a bucket: their hashes c × 41 differ by a multiple
  // of 1,024.
  for (int i = 0; i < 5; ++i) {
    const void* one[1] = {reinterpret_cast<void*>(static_cast<uintptr_t>(7 + 1024 * i))};
    data.Add(1, one, i == 0 ? 5 : 1);  // the first has the largest count
  }
  base::ProfileData::State state;
  data.GetCurrentState(&state);
  // samples_gathered sums the counts: 2 + 5 + 1 × 4 = 11.
  EXPECT_EQ(state.samples_gathered, 2 + 5 + 4);
  // The handed-over profile belongs to the caller, so unique_ptr takes ownership of it.
  std::unique_ptr<base::ProfileData::CpuProfile> profile(data.StopCollecting());
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->period(), 10000);
  const auto records = Records(*profile);
  // The fifth one-frame trace evicted the second (smallest count, first on ties) into the profile
  // before the table was drained, so it appears as its own record.
  int three_frame = 0, one_frame = 0;
  for (const auto& record : records) {
    if (record[1] == 3) {
      ++three_frame;
      EXPECT_EQ(record[0], 2u);
    } else {
      ++one_frame;
    }
  }
  EXPECT_EQ(three_frame, 1);
  // Five one-frame records: four drained from the table plus the one evicted earlier.
  EXPECT_EQ(one_frame, 5);
}

TEST(ProfileDataDeathTest, ZeroDepthStops) {
  base::ProfileData data;
  ASSERT_TRUE(data.StartCollecting(base::ProfileData::Options()));
  const void* trace[1] = {nullptr};
  // Depth 0 fails the collector's depth check and ends the process.
  EXPECT_DEATH(data.Add(0, trace, 1), "depth > 0");
}

}  // namespace
