/*
 * Tests census trackers through their printed lines and public fields. Fields splits a Print line
 * into its tab-separated fields, six per key, and NumberOf reads the number after a field's '='.
 * The cases cover fresh limits, statistics and wrap-around, per-type printing, key order, timer
 * recording, merging, type-mismatch deaths, named censuses, and messages that keep only names and
 * keys.
 */
#include "nlp/varok/nlp/census.h"

#include <stdint.h>
#include <stdlib.h>

#include <limits>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace varok_nlp {
namespace {

using ::testing_util::ScopedLogCollector;

std::vector<std::string> Fields(const Census& census) {
  const std::string line = census.Print();
  // Splitting an empty string would give one empty field, so an empty census returns no fields
  // instead.
  if (line.empty()) return {};
  return absl::StrSplit(line, '\t');
}

double NumberOf(const std::string& field) {
  // With no '=', find returns npos and npos + 1 is 0, so the whole field is parsed.
  return strtod(field.substr(field.find('=') + 1).c_str(), nullptr);
}

TEST(CensusTest, FreshInt32TrackerPrintsItsLimits) {
  Census census;
  census.Get<int>("a");
  EXPECT_EQ(census.Print(),
            "a/num=0\ta/sum=0\ta/mean=0\ta/std=0\ta/min=2147483647\ta/max=-2147483648");
  EXPECT_EQ(Census().Print(), "");
}

TEST(CensusTest, TrackerStatistics) {
  Census census;
  Tracker<int>& t = census.Get<int>("Decoder/JumpWidth");
  t.Add(2);
  t.Add(4);
  EXPECT_EQ(t.num, 2);
  EXPECT_EQ(t.sum, 6);
  EXPECT_EQ(t.sum_sq, 20);
  EXPECT_EQ(t.min, 2);
  EXPECT_EQ(t.max, 4);
  // The mean is 6/2 = 3, and std is sqrt(20/2 - 3*3) = 1.
  EXPECT_EQ(census.Print(),
            "Decoder/JumpWidth/num=2\tDecoder/JumpWidth/sum=6\tDecoder/JumpWidth/mean=3\t"
            "Decoder/JumpWidth/std=1\tDecoder/JumpWidth/min=2\tDecoder/JumpWidth/max=4");
  // The same tracker comes back.
  EXPECT_EQ(&census.Get<int>("Decoder/JumpWidth"), &t);
}

TEST(CensusTest, IntegerStatisticsWrapAround) {
  constexpr int kMax = std::numeric_limits<int>::max();
  Tracker<int> t;
  t.Add(kMax);
  t.Add(kMax);
  EXPECT_EQ(t.num, 2);
  // 2 * (2^31 - 1) is 2^32 - 2, which wraps to -2 in int.
  EXPECT_EQ(t.sum, -2);
  EXPECT_EQ(t.sum_sq, 2) << "(2^31 - 1)^2 is 1 modulo 2^32";
  EXPECT_EQ(t.min, kMax);
  // Merging with itself doubles num, sum and sum_sq and leaves min and max unchanged.
  t.Merge(t);
  EXPECT_EQ(t.sum, -4);
  EXPECT_EQ(t.sum_sq, 4);
  Tracker<int64_t> wide;
  wide.Add(std::numeric_limits<int64_t>::min());
  // (-2^63)^2 is 2^126, which is 0 modulo 2^64.
  EXPECT_EQ(wide.sum_sq, 0);
}

TEST(CensusTest, UnsignedAndFloatTrackersPrintTheirTypes) {
  Census census;
  census.Get<unsigned long long>("u");  // NOLINT(runtime/int)
  census.Get<float>("f").Add(0.5f);
  const std::vector<std::string> fields = Fields(census);
  // Two keys give six fields each. f sorts before u, so f's min is field 4, and u's min and max
  // are fields 10 and 11.
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[0], "f/num=1");
  EXPECT_EQ(fields[1], "f/sum=0.5");
  EXPECT_EQ(fields[4], "f/min=0.5");
  // An untouched unsigned tracker prints its starting limits: the maximum as min and 0 as max.
  EXPECT_EQ(fields[10], "u/min=18446744073709551615");
  EXPECT_EQ(fields[11], "u/max=0");
}

TEST(CensusTest, KeysPrintInOrder) {
  Census census;
  census.Get<int>("b").Add(1);
  // b is inserted first, yet a prints first because keys iterate in byte order.
  census.Get<int>("a").Add(1);
  const std::vector<std::string> fields = Fields(census);
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[0], "a/num=1");
  EXPECT_EQ(fields[6], "b/num=1");
}

TEST(CensusTest, TimerFunctions) {
  Census census;
  varok_base::Timer::Cycle cycle;
  cycle.cpu_nsec = 3000000000;
  cycle.wall_nsec = 1000000000;
  // CPU 3 s exceeds wall 1 s, so idle is clamped to 0. Add returns the same Idle tracker that Get
  // finds.
  EXPECT_EQ(&Add("Decoder/Leap", cycle, &census), &census.Get<double>("Decoder/Leap/Idle"));
  EXPECT_EQ(census.Get<double>("Decoder/Leap/Idle").sum, 0.0);
  EXPECT_EQ(census.Get<double>("Decoder/Leap/Idle").num, 1.0);
  EXPECT_DOUBLE_EQ(census.Get<double>("Decoder/Leap/CPU").sum, 3.0);
  EXPECT_DOUBLE_EQ(census.Get<double>("Decoder/Leap/Wall").sum, 1.0);

  cycle.cpu_nsec = 500000000;
  cycle.wall_nsec = 2000000000;
  Set("Decoder/Decode", cycle, &census);
  Set("Decoder/Decode", cycle, &census);
  // The second Set replaces the first, so Add brings each Decode tracker to two observations. Idle
  // is 2.0 - 0.5 = 1.5 twice, for a sum of 3.0; CPU is 0.5 twice, for a sum of 1.0.
  Add("Decoder/Decode", cycle, &census);
  const Tracker<double>& idle = census.Get<double>("Decoder/Decode/Idle");
  EXPECT_EQ(idle.num, 2.0);
  EXPECT_DOUBLE_EQ(idle.sum, 3.0);
  EXPECT_DOUBLE_EQ(idle.min, 1.5);
  EXPECT_EQ(census.Get<double>("Decoder/Decode/Wall").num, 2.0);
  EXPECT_DOUBLE_EQ(census.Get<double>("Decoder/Decode/CPU").sum, 1.0);
  ASSERT_EQ(census.items().size(), 6u);
  // There are six keys, three per phase. Decoder/Decode sorts before Decoder/Leap, and CPU sorts
  // before Idle and Wall.
  EXPECT_EQ(census.items().begin()->first, "Decoder/Decode/CPU");
  // Parse the printed mean back.
  const std::vector<std::string> fields = Fields(census);
  // Decoder/Decode/Idle is the second key, so its fields start at index 6. Field 2 within it is
  // the mean, 3.0 / 2 = 1.5.
  EXPECT_EQ(fields[6 * 1 + 2].rfind("Decoder/Decode/Idle/mean=", 0), 0u);
  EXPECT_DOUBLE_EQ(NumberOf(fields[6 * 1 + 2]), 1.5);
}

TEST(CensusTest, MergeAddsMemberwise) {
  Census source;
  source.Get<int>("i").Add(-3);
  source.Get<int>("i").Add(5);
  source.Get<unsigned int>("n");
  source.Get<double>("d").Add(0.25);
  Census empty;
  // Merging into an empty census recreates every key, the untouched unsigned one included.
  empty.Merge(source);
  EXPECT_EQ(empty.Print(), source.Print());
  const std::string before = source.Print();
  // Merging in an empty census changes nothing.
  source.Merge(Census());
  EXPECT_EQ(source.Print(), before);

  Census target;
  target.Get<int>("i").Add(10);
  target.Get<long long>("only_here").Add(1);  // NOLINT(runtime/int)
  target.Merge(source);
  const Tracker<int>& i = target.Get<int>("i");
  EXPECT_EQ(i.num, 3);
  EXPECT_EQ(i.sum, 12);
  // sum_sq is 100 from target plus 9 + 25 from source, and min and max come from both sides.
  EXPECT_EQ(i.sum_sq, 134);
  EXPECT_EQ(i.min, -3);
  EXPECT_EQ(i.max, 10);
  // A tracker created by merging an untouched one keeps the unsigned maximum as its min.
  EXPECT_EQ(target.Get<unsigned int>("n").min, 4294967295u);
  // Keys found only in the target survive the merge.
  EXPECT_EQ(target.Get<long long>("only_here").num, 1);  // NOLINT(runtime/int)
  target.Clear();
  EXPECT_EQ(target.Print(), "");
}

TEST(CensusDeathTest, TypeMismatchDies) {
  Census census;
  census.Get<int>("k");
  // The CHECK_EQ message names the compared expressions. Merge dies too, because it reaches Get
  // with float for an int key.
  EXPECT_DEATH(census.Get<unsigned int>("k"), "type == item->type");
  Census other;
  other.Get<float>("k");
  EXPECT_DEATH(census.Merge(other), "type == item->type");
}

TEST(CensusesTest, PrintsOneLinePerNameWithoutFinalNewline) {
  Censuses censuses;
  censuses.Mutable("b")->Get<int>("k").Add(1);
  censuses.Mutable("a")->Get<int>("k").Add(2);
  censuses.Mutable("empty");
  const std::string a_line = censuses.censuses().at("a").Print();
  const std::string b_line = censuses.censuses().at("b").Print();
  // Each name is followed directly by its line. The empty census shows its name alone, with no
  // newline after it.
  EXPECT_EQ(censuses.Print(), "a" + a_line + "\nb" + b_line + "\nempty");
  EXPECT_EQ(Censuses().Print(), "");
}

TEST(CensusesTest, MergeAddsMissingNamesAndMergesTheOthers) {
  Censuses target;
  target.Mutable("kept")->Get<int>("k").Add(7);
  target.Mutable("shared")->Get<int>("k").Add(1);
  Censuses source;
  source.Mutable("shared")->Get<int>("k").Add(3);
  source.Mutable("new")->Get<double>("d").Add(0.5);
  target.Merge(source);
  Census& shared = *target.Mutable("shared");
  // The shared census holds 1 + 3, a name only in the source is added, and a name only in the
  // target is kept.
  EXPECT_EQ(shared.Get<int>("k").num, 2);
  EXPECT_EQ(shared.Get<int>("k").sum, 4);
  EXPECT_EQ(target.Mutable("new")->Get<double>("d").sum, 0.5);
  EXPECT_EQ(target.Mutable("kept")->Get<int>("k").sum, 7);
  const std::string before = target.Print();
  target.Merge(Censuses());
  EXPECT_EQ(target.Print(), before);
}

TEST(CensusesTest, MessagesKeepNamesAndKeysButNoStatistics) {
  Censuses censuses;
  censuses.Mutable("empty");
  CensusesPB pb;
  censuses.Serialize(&pb);
  ASSERT_EQ(pb.survey_size(), 1);
  EXPECT_EQ(pb.survey(0).name(), "empty");
  EXPECT_TRUE(pb.survey(0).has_census());
  EXPECT_EQ(pb.survey(0).census().item_size(), 0);

  ScopedLogCollector log;
  Census census;
  census.Get<int>("b").Add(1);
  census.Get<double>("a").Add(2.0);
  CensusPB census_pb;
  // The stale item shows that Serialize clears the message before writing a, then b, in key order.
  census_pb.add_item()->set_key("stale");
  census.Serialize(&census_pb);
  ASSERT_EQ(census_pb.item_size(), 2);
  EXPECT_EQ(census_pb.item(0).key(), "a");
  EXPECT_EQ(census_pb.item(1).key(), "b");
  EXPECT_THAT(log.texts(), ::testing::Contains("NOT SUPPORTED ON MOBILE PLATFORMS"));

  census.Deserialize(census_pb);
  // Deserializing a message that has items leaves the census empty and logs instead of reading
  // them.
  EXPECT_EQ(census.Print(), "");
  EXPECT_THAT(log.texts(), ::testing::Contains("NOT IMPLEMENTED FOR MOBILE PLATFORMS"));

  Censuses back;
  back.Mutable("old");
  back.Deserialize(pb);
  // The old name is dropped, and only the message's survey name remains.
  ASSERT_EQ(back.censuses().size(), 1u);
  EXPECT_EQ(back.censuses().begin()->first, "empty");
}

}  // namespace
}  // namespace varok_nlp
