/*
 * Checks that a Date prints in the eight-digit form used for build dates, with month and day
 * zero-padded, and that a serialize-then-parse round trip reproduces the same encoded bytes.
 */
#include <string>

#include "absl/strings/str_format.h"
#include "gtest/gtest.h"
#include "nlp/common/type/date.pb.h"

namespace {

// The form in which model build dates are logged.
std::string Compact(const vorpex::type::Date& date) {
  return absl::StrFormat("%04d%02d%02d", date.year(), date.month(), date.day());
}

TEST(DateTest, PrintsAsEightDigits) {
  vorpex::type::Date date;
  date.set_year(2024);
  date.set_month(1);
  date.set_day(5);
  EXPECT_EQ(Compact(date), "20240105");
  vorpex::type::Date parsed;
  ASSERT_TRUE(parsed.ParseFromString(date.SerializeAsString()));
  EXPECT_EQ(parsed.SerializeAsString(), "\x08\xe8\x0f\x10\x01\x18\x05");
}

}  // namespace
