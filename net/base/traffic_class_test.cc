/*
 * Checks the traffic-class functions against one hand-written row per class. It then probes the
 * priority comparisons, lenient versus strict parsing, and out-of-range values, capturing their
 * logged errors. It also covers the flag parse and unparse glue, including its fatal path, and
 * whether a proto message keeps an undefined enum value across reserialization.
 */
#include "net/base/traffic_class.h"

#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/synchronization/mutex.h"
#include "file/base/request_priority.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace net_base {
namespace {

using ::testing::ElementsAre;
using qos::TrafficClass;

// The whole table of classes: value, name, TOS byte, priority rank and request class.
struct ClassRow {
  TrafficClass value;
  const char* name;
  int tos;
  int rank;
  base::RequestPriority::RequestClass request_class;
};

// Rows are in enum order, which the Table test checks by comparing each row's value with its
// position.
const ClassRow kClasses[] = {
    {qos::BE1, "BE1", 0x00, 3, base::RequestPriority::BEST_EFFORT},
    {qos::AF1, "AF1", 0x20, 4, base::RequestPriority::TRANSFER},
    {qos::AF2, "AF2", 0x40, 6, base::RequestPriority::TRANSFER},
    {qos::AF3, "AF3", 0x60, 7, base::RequestPriority::TRANSFER},
    {qos::AF4, "AF4", 0x80, 8, base::RequestPriority::TRANSFER},
    {qos::NC1, "NC1", 0xE0, 10, base::RequestPriority::CONTROL},
    {qos::NC0, "NC0", 0xD0, 9, base::RequestPriority::CONTROL},
    {qos::BE0, "BE0", 0x10, 1, base::RequestPriority::BEST_EFFORT},
    {qos::LLQ, "LLQ", 0x14, 0, base::RequestPriority::BEST_EFFORT},
    {qos::LLQ1, "LLQ1", 0x34, 2, base::RequestPriority::BEST_EFFORT},
    {qos::LLQ2, "LLQ2", 0x54, 5, base::RequestPriority::TRANSFER},
};

TEST(TrafficClassTest, Table) {
  int value = 0;
  for (const ClassRow& row : kClasses) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value, value++);
    EXPECT_STREQ(kTrafficClassToName[row.value], row.name);
    // Comparing against the generated enum name as well ties the hand-written name table to the
    // enum itself.
    EXPECT_EQ(qos::TrafficClass_Name(row.value), row.name);
    EXPECT_EQ(TrafficClassToStringOrDefault(row.value, "?"), row.name);
    EXPECT_EQ(kTrafficClassToIpTos[row.value], row.tos);
    EXPECT_EQ(row.tos & 3, 0);
    int tos = -1;
    EXPECT_TRUE(TrafficClassToIpTos(row.value, &tos));
    EXPECT_EQ(tos, row.tos);
    EXPECT_EQ(ConvertToOrderedPriority(row.value), row.rank);
    OptionalTrafficClass optional(row.name);
    ASSERT_TRUE(optional.present);
    EXPECT_EQ(optional.traffic_class, row.value);
    EXPECT_EQ(TrafficClassToRequestPriority(optional),
              base::RequestPriority(row.request_class, false));
    // Seeded with BE1, so a parse that wrote nothing is caught for every row except BE1 itself.
    TrafficClass parsed = qos::BE1;
    EXPECT_TRUE(StringToTrafficClass(row.name, &parsed));
    EXPECT_EQ(parsed, row.value);
    EXPECT_EQ(qos::AbslUnparseFlag(qos::TrafficClassFlag(row.value)), row.name);
  }
  EXPECT_TRUE(qos::TrafficClass_IsValid(10));
  EXPECT_FALSE(qos::TrafficClass_IsValid(11));
  EXPECT_FALSE(qos::TrafficClass_IsValid(-1));
  // Confirms 11 is the first value outside the enum, matching the upper bound of 10 that IsValid
  // accepts.
  EXPECT_EQ(qos::TrafficClass_Name(11), "");
}

TEST(TrafficClassTest, PriorityOrder) {
  EXPECT_EQ(GetLowestTrafficClass(), qos::LLQ);
  EXPECT_EQ(GetHighestTrafficClass(), qos::NC1);
  EXPECT_TRUE(IsHigherPriorityThan(qos::NC1, qos::NC0));
  EXPECT_TRUE(IsHigherPriorityThan(qos::BE0, qos::LLQ));
  // BE0 (value 7) outranks LLQ (value 8) although its value is smaller, while AF1 (value 1) stays
  // below LLQ2 (value 10).
  EXPECT_FALSE(IsHigherPriorityThan(qos::AF1, qos::LLQ2));
  for (const ClassRow& row : kClasses) {
    EXPECT_TRUE(IsAtLeastPriority(row.value, row.value)) << row.name;
    EXPECT_FALSE(IsHigherPriorityThan(row.value, row.value)) << row.name;
  }
}

TEST(TrafficClassTest, InvalidValuesRankBelowEverything) {
  const TrafficClass invalid = static_cast<TrafficClass>(11);
  // Created before the calls so it captures their errors. Each call with 11 logs one, so only the
  // first message is checked.
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(ConvertToOrderedPriority(invalid), -1);
  EXPECT_FALSE(IsHigherPriorityThan(invalid, qos::LLQ));
  EXPECT_TRUE(IsHigherPriorityThan(qos::LLQ, invalid));
  // Both values are invalid and rank -1, so -1 >= -1 holds. The -3 shows that negative values take
  // the same path.
  EXPECT_TRUE(IsAtLeastPriority(invalid, static_cast<TrafficClass>(-3)));
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).front(), "Invalid QoS 11");
}

TEST(TrafficClassTest, LenientAndStrictParsing) {
  struct Case {
    const char* text;
    bool lenient_ok;
    TrafficClass lenient;
    bool strict_ok;
  };
  const std::vector<Case> cases = {
      {" af3\t", true, qos::AF3, false},
      {"af3", true, qos::AF3, false},
      {"AF3", true, qos::AF3, true},
      {"llq1", true, qos::LLQ1, false},
      {"LLQ", true, qos::LLQ, true},
      {"LLQ3", false, qos::BE1, false},
      {"", false, qos::BE1, false},
  };
  for (const Case& c : cases) {
    // Reset for each case: the expected lenient value BE1 in the failing rows is this seed, which
    // shows that nothing was written.
    TrafficClass parsed = qos::BE1;
    EXPECT_EQ(StringToTrafficClass(c.text, &parsed), c.lenient_ok) << "'" << c.text << "'";
    EXPECT_EQ(parsed, c.lenient) << "'" << c.text << "'";
    EXPECT_EQ(StringToTrafficClassOrDefault(c.text, qos::NC0),
              c.lenient_ok ? c.lenient : qos::NC0);
    // Only exact upper-case names without surrounding space pass the strict constructor, and LLQ3
    // fails both parsers.
    EXPECT_EQ(OptionalTrafficClass(c.text).present, c.strict_ok) << "'" << c.text << "'";
  }
}

TEST(TrafficClassTest, ConversionsOfInvalidValues) {
  const TrafficClass invalid = static_cast<TrafficClass>(11);
  int tos = 77;
  EXPECT_FALSE(TrafficClassToIpTos(invalid, &tos));
  // tos starts at 77 to show that a failed conversion leaves it untouched.
  EXPECT_EQ(tos, 77);
  EXPECT_EQ(TrafficClassToStringOrDefault(invalid, "none"), "none");

  EXPECT_EQ(TrafficClassToRequestPriority(OptionalTrafficClass()),
            base::RequestPriority(base::RequestPriority::BEST_EFFORT, false));
  // Built by hand, since no constructor produces a present value with an out-of-range class.
  OptionalTrafficClass bad;
  bad.present = true;
  bad.traffic_class = invalid;
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(TrafficClassToRequestPriority(bad), base::RequestPriority());
  // Exactly one error is expected, from the invalid present value. The absent case above returns
  // before any range check.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Invalid QoS 11"));
}

TEST(TrafficClassTest, FlagGlue) {
  qos::TrafficClassFlag flag;
  EXPECT_EQ(static_cast<TrafficClass>(flag), qos::BE1);
  std::string error;
  EXPECT_TRUE(qos::AbslParseFlag(" nc1 ", &flag, &error));
  EXPECT_EQ(static_cast<TrafficClass>(flag), qos::NC1);
  EXPECT_FALSE(qos::AbslParseFlag(" bogus ", &flag, &error));
  EXPECT_EQ(error, "Cannot parse TrafficClassFlag from:  bogus ");
  EXPECT_EQ(static_cast<TrafficClass>(flag), qos::NC1);
  // 12 can only reach the flag through a cast, and unparsing it dies with the CHECK message.
  EXPECT_DEATH(qos::AbslUnparseFlag(qos::TrafficClassFlag(static_cast<TrafficClass>(12))),
               "TrafficClass set to invalid enum value: 12");
}

TEST(TrafficClassValueTest, OutOfRangeValueSurvivesReserialization) {
  qos::TrafficClassValue value;
  const std::string wire("\x08\x0b", 2);
  ASSERT_TRUE(value.ParseFromString(wire));
  // The value lies outside the enum, so has_traffic_class is false. Yet serialization gives back
  // the same bytes, so the value was kept, not dropped.
  EXPECT_FALSE(value.has_traffic_class());
  EXPECT_EQ(value.SerializeAsString(), wire);
  ASSERT_TRUE(value.ParseFromString(std::string("\x08\x0a", 2)));
  EXPECT_EQ(value.traffic_class(), qos::LLQ2);
}

}  // namespace
}  // namespace net_base
