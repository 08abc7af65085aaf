/*
 * Tests the zone-data sources: the critical table's contents, CustomFactory's order of preference
 * and name handling, MemZoneInfoSource's clamped reads and skips, and that absl::LoadTimeZone
 * works through the installed factory. FindsNothing stands in for a library loader that knows no
 * zone, which forces the critical path.
 */
#include "base/time/zoneinfo_source.h"

#include <cstring>
#include <memory>
#include <string>

#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace time_internal {
namespace {

using absl::time_internal::cctz::ZoneInfoSource;

std::unique_ptr<ZoneInfoSource> FindsNothing(const std::string&) { return nullptr; }

// Reads 100 bytes at a time until Read returns 0. The 2,852-byte critical zone takes 28 full
// chunks, one of 52 bytes and a final empty read.
std::string ReadAll(ZoneInfoSource* source) {
  std::string out;
  char chunk[100];
  while (size_t n = source->Read(chunk, sizeof(chunk))) out.append(chunk, n);
  return out;
}

TEST(ZoneInfoCriticalTest, HoldsTheLosAngelesZone) {
  ASSERT_EQ(third_party_tz::zoneinfo_critical_size(), 1u);
  const third_party_tz::ZoneInfoEntry& entry = third_party_tz::zoneinfo_critical_create()[0];
  EXPECT_STREQ(entry.name, "America/Los_Angeles");
  ASSERT_EQ(entry.size, 2852u);
  const std::string data(reinterpret_cast<const char*>(entry.data), entry.size);
  // Checks only the "TZif2" header and the 24-byte string at the end, not the body.
  EXPECT_EQ(data.substr(0, 5), "TZif2");
  EXPECT_EQ(data.substr(data.size() - 24), "\nPST8PDT,M3.2.0,M11.1.0\n");
  EXPECT_EQ(third_party_tz::zoneinfo_embedded_create(), nullptr);
  EXPECT_EQ(third_party_tz::zoneinfo_embedded_size(), 0u);
}

TEST(CustomFactoryTest, FallsBackToTheCriticalCopyWithAWarning) {
  // Both the bare name and the "crit:" form must reach the critical copy when the fallback finds
  // nothing. The dynamic_cast tells a CriticalZoneInfoSource apart from other sources.
  for (const std::string name : {"America/Los_Angeles", "crit:America/Los_Angeles"}) {
    std::unique_ptr<ZoneInfoSource> source = CustomFactory(name, FindsNothing);
    ASSERT_NE(source, nullptr) << name;
    EXPECT_NE(dynamic_cast<CriticalZoneInfoSource*>(source.get()), nullptr) << name;
    EXPECT_EQ(ReadAll(source.get()).size(), 2852u);
    // There is no embedded table, so the version is empty.
    EXPECT_EQ(source->Version(), "");
  }
  EXPECT_EQ(CustomFactory("Europe/Nowhere", FindsNothing), nullptr);
}

TEST(CustomFactoryDeathTest, CriticalFallbackWritesARawWarning) {
  // Runs as a death test so the child's raw stderr output can be matched against the expected
  // warning.
  EXPECT_EXIT(
      {
        CustomFactory("crit:America/Los_Angeles", FindsNothing);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "RAW: Falling back to critical America/Los_Angeles zoneinfo data");
}

// The fallback wins even for a zone the critical table holds, and it records the name it was asked
// for.
TEST(CustomFactoryTest, PrefersTheFallback) {
  static const char kData[] = "abc";
  std::string asked;
  auto fallback = [&asked](const std::string& name) -> std::unique_ptr<ZoneInfoSource> {
    asked = name;
    return std::make_unique<MemZoneInfoSource>(kData, 3);
  };
  std::unique_ptr<ZoneInfoSource> source = CustomFactory("America/Los_Angeles", fallback);
  EXPECT_EQ(dynamic_cast<CriticalZoneInfoSource*>(source.get()), nullptr);
  EXPECT_EQ(ReadAll(source.get()), "abc");
  // "Etc/Unknown" is read as "Etc/GMT".
  CustomFactory("Etc/Unknown", fallback);
  EXPECT_EQ(asked, "Etc/GMT");
}

// Reading 4 bytes leaves the cursor at 4, and skipping 3 moves it to 7, so the next read of 4 gets
// only "789". A skip of 100 stops at 10, and the last read returns 0.
TEST(MemZoneInfoSourceTest, SkipPastTheEndStopsThere) {
  static const char kData[] = "0123456789";
  MemZoneInfoSource source(kData, 10);
  char buffer[4];
  EXPECT_EQ(source.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(source.Skip(3), 0);
  EXPECT_EQ(source.Read(buffer, 4), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(source.Skip(100), 0);
  EXPECT_EQ(source.Read(buffer, 4), 0u);
}

TEST(CustomFactoryTest, IsTheTimeLibrarySource) {
  // The time library asks the installed factory; a zone it knows (from the system or the
  // critical copy) loads and gives Pacific time.
  absl::TimeZone zone;
  ASSERT_TRUE(absl::LoadTimeZone("America/Los_Angeles", &zone));
  // Whichever source supplies the data, this instant must format with the offset -0800.
  EXPECT_EQ(absl::FormatTime("%z", absl::FromUnixSeconds(1700000000), zone), "-0800");
}

}  // namespace
}  // namespace time_internal
}  // namespace base
