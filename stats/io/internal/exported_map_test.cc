/*
 * Checks the map classes through their printed text. `Printed` runs a map's PrintMe into an
 * IOBuffer and returns the text, so most expectations compare whole "map:" lines. The tests cover
 * number formatting, plain and key-vector maps, fatal misuse, Decode, the average map, and
 * ExportedVariableMap's callbacks. One test holds a print inside a callback on another thread to
 * check that Erase waits for it.
 */
#include "stats/io/internal/exported_map.h"

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_format.h"
#include "absl/synchronization/notification.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iobuffer/iobuffer.h"
#include "util/functional/to_callback.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

template <typename Map>
std::string Printed(Map& map) {
  IOBuffer out;
  map.PrintMe(&out);
  return out.ToString();
}

TEST(ExportedMapTest, TextForm) {
  ExportedMap empty("m_empty", "");
  // An empty key name prints as "class". With no entries, only the label and its trailing blank
  // remain.
  EXPECT_EQ(Printed(empty), "map:class ");

  ExportedMap map("m_values", "");
  map.set("b", 2);
  map.set("a", 0.1);
  // The default of 17 significant digits shows the binary error of 0.1, while 2 prints without a
  // fraction. The keys print sorted even though they were set in reverse.
  EXPECT_EQ(Printed(map), "map:class a:0.10000000000000001 b:2 ");
  map.SetPrecision(3);
  EXPECT_EQ(Printed(map), "map:class a:0.1 b:2 ");
  map.set("c", 2.5);
  map.SetIntegerFormat();
  // The integer format applies to every stored value at print time: 0.1 becomes 0, and c, set
  // before the switch, prints 2.5 as 2.
  EXPECT_EQ(Printed(map), "map:class a:0 b:2 c:2 ") << "%.0f rounds ties to even";

  ExportedMap spaced("m_spaced", "key name");
  spaced.set("a b", 1);
  // Whitespace is replaced only in the printed key name and key.
  EXPECT_EQ(Printed(spaced), "map:key_name a_b:1 ");
  EXPECT_TRUE(spaced.HasKey("a b")) << "the stored key keeps its blank";
}

TEST(ExportedMapTest, PrecisionIsClamped) {
  ExportedMap map("m_precision", "k");
  map.set("x", 1.0 / 3);
  map.SetIntegerFormat();
  // Precision is clamped to 1, giving one significant digit, and the call also turns off the
  // integer format set just above.
  map.SetPrecision(0);
  EXPECT_EQ(Printed(map), "map:k x:0.3 ") << "precision 1, integer format off";
  // 500 is clamped to 99 digits.
  map.SetPrecision(500);
  EXPECT_EQ(Printed(map), absl::StrFormat("map:k x:%.99g ", 1.0 / 3));
}

TEST(ExportedMapTest, Values) {
  absl::Mutex mu;
  // The test runs on one thread, so the calls below that do not lock the mutex need no lock held.
  ExportedMap map("m_ops", "k", &mu, EV_DOC("doc"));
  EXPECT_EQ(map.get("absent"), 0);
  EXPECT_FALSE(map.HasKey("absent"));
  EXPECT_TRUE(map.IsEmpty());
  map.Increment("x", 2);
  map.Increment("x", 3);
  // operator[] inserts an absent key as 0 before the += 1.
  map["y"] += 1;
  EXPECT_EQ(map.get("x"), 5);
  EXPECT_EQ(map.Size(), 2u);
  std::map<std::string, double> copy;
  map.GetAsMap(&copy);
  // GetAsMap copies into an ordered map, so the pairs come out sorted.
  EXPECT_THAT(copy, ElementsAre(Pair("x", 5), Pair("y", 1)));
  map.Erase("x");
  EXPECT_FALSE(map.HasKey("x"));
  map.Clear();
  EXPECT_TRUE(map.IsEmpty());
}

TEST(ExportedMapTest, KeyVectors) {
  // The key name joins the element names to "method.code". The "." inside "2.0" is written as "\."
  // in the composite key.
  ExportedMap map("m_vector", std::vector<std::string>{"method", "code"}, nullptr);
  map.set(std::vector<std::string>{"get", "2.0"}, 1);
  map.set(std::vector<std::string>{"put", "2.0"}, 2);
  map.set(std::vector<std::string>{"get", "404"}, 3);
  // The string overload takes an already composed key, escape included.
  EXPECT_TRUE(map.HasKey("get.2\\.0"));
  EXPECT_EQ(map.get({"get", "404"}), 3);
  EXPECT_EQ(Printed(map), "map:method.code get.2\\.0:1 get.404:3 put.2\\.0:2 ");
  // A null pattern matches any first element, and "2.0" is compared with the raw second element,
  // so both entries with code 2.0 are erased.
  map.EraseMatchingKeys({nullptr, "2.0"});
  std::map<std::string, double> left;
  map.GetAsMap(&left);
  EXPECT_THAT(left, ElementsAre(Pair("get.404", 3)));
}

TEST(ExportedMapTest, JoinAndEscape) {
  std::string out = "old";
  // No element needed escaping, so the result is false and the old contents of out are replaced.
  EXPECT_FALSE(ExportedMap::JoinAndEscape(std::vector<std::string>{"a", "b"}, "_", &out));
  EXPECT_EQ(out, "a.b");
  // The "." in "a.b" becomes the given separator and the blank in "c d" becomes "_". The result is
  // true because an element held one of them.
  EXPECT_TRUE(ExportedMap::JoinAndEscape(std::vector<std::string>{"a.b", "c d"}, "\\.", &out));
  EXPECT_EQ(out, "a\\.b.c_d");
}

TEST(ExportedMapDeathTest, ProgrammingErrors) {
  ExportedMap single("m_single", "k");
  // A map built with a single key name expects -1 elements, so any key vector is fatal.
  EXPECT_DEATH(single.set(std::vector<std::string>{"a"}, 1),
               "Incorrect key size provided to ExportedMap.  Expected -1 but got 1");
  ExportedMap pair("m_pair", std::vector<std::string>{"a", "b"}, nullptr);
  EXPECT_DEATH(pair.Increment({"x"}, 1), "Incorrect key size provided to ExportedMap.  Expected ");
  // Illegal element names and an empty key vector are already fatal at construction.
  EXPECT_DEATH(ExportedMap("m_bad", std::vector<std::string>{"a.b"}, nullptr),
               "Found illegal characters \\('.' or whitespace\\) in key vector for ExportedMap "
               "'m_bad'.");
  EXPECT_DEATH(ExportedVariableMap("m_bad", std::vector<std::string>{"a b"}, nullptr),
               "in key vector for ExportedVariableMap 'm_bad'.");
  EXPECT_DEATH(ExportedMap("m_none", std::vector<std::string>{}, nullptr),
               "Empty key vector provided to ExportedMap 'm_none'.");
  EXPECT_DEATH(ExportedMap::MapVariableName("", "k", "v"), "Cannot add k=vto an empty base_name.");
}

TEST(ExportedMapTest, Decode) {
  ExportedMap map("m_decode", "");
  map.set("a", 1);
  map.set("b", 2.5);
  std::string key_name;
  // Printed text reads back to the same entries, with the default key name.
  auto decoded = ExportedMap::Decode(Printed(map), &key_name);
  ASSERT_NE(decoded, nullptr);
  EXPECT_THAT(*decoded, ElementsAre(Pair("a", 1), Pair("b", 2.5)));
  EXPECT_EQ(key_name, "class");

  // Surrounding double quotes are accepted, and a key name without pairs gives an empty map.
  decoded = ExportedMap::Decode("\"map:x\"", &key_name);
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(decoded->empty());
  EXPECT_EQ(key_name, "x");

  // A newline and extra blanks separate items, and a repeated key keeps its last value. The key
  // ends at the last colon, so "b:c:3" gives key "b:c" with value 3.
  decoded = ExportedMap::Decode("map:k\n a:1 a:2 b:c:3 ", nullptr);
  ASSERT_NE(decoded, nullptr);
  EXPECT_THAT(*decoded, ElementsAre(Pair("a", 2), Pair("b:c", 3)));

  // Empty or blank text, a pair without a colon, a non-numeric value, a wrong prefix, a missing
  // key name and a lone quote all give null.
  for (absl::string_view bad : {"", "  ", "map:k a", "map:k a:x", "mop:k a:1", "map", "\""}) {
    EXPECT_EQ(ExportedMap::Decode(bad, &key_name), nullptr) << bad;
  }
}

TEST(ExportedMapTest, MapVariableName) {
  EXPECT_EQ(ExportedMap::MapVariableName("requests", "class", "get"), "requests{class=get}");
  // A base that already has labels gets the new one inside its braces, after a comma.
  EXPECT_EQ(ExportedMap::MapVariableName("requests{method=get}", "code", "200"),
            "requests{method=get,code=200}");
}

TEST(ExportedAvgMapTest, CountsAndSums) {
  ExportedAvgMap latency("latency", "k", EV_DOC("doc"));
  latency.Increment("k", 3);
  // Samples 3 and 5 give count 2 and sum 8, from which a reader derives the average 4.
  latency.Increment("k", 5);
  std::map<std::string, double> counts, sums;
  latency.GetTotalCountMap(&counts);
  latency.GetOverallSumMap(&sums);
  EXPECT_THAT(counts, ElementsAre(Pair("k", 2)));
  EXPECT_THAT(sums, ElementsAre(Pair("k", 8)));
  // Clear empties the count map as well.
  latency.Clear();
  latency.GetTotalCountMap(&counts);
  EXPECT_TRUE(counts.empty());
}

TEST(ExportedVariableMapTest, SimpleValues) {
  ExportedVariableMap map("vm_simple", "");
  map.SetValue("v", 7);
  map.SetValue("s", std::string("a b"));
  // A string holding a blank prints quoted. Keys print in ascending order, s before v.
  EXPECT_EQ(Printed(map), "map:class s:\"a b\" v:7 ");
  // Replacing a key keeps one entry, so the size stays 2.
  map.SetValue("v", 8);
  EXPECT_EQ(map.Size(), 2u);
  std::set<std::string> keys;
  map.GetKeys(&keys);
  EXPECT_THAT(keys, ElementsAre("s", "v"));
  map.Erase("s");
  EXPECT_EQ(Printed(map), "map:class v:8 ");
  map.Clear();
  EXPECT_EQ(Printed(map), "map:class ");
}

TEST(ExportedVariableMapTest, KeyVectorsAndPatterns) {
  ExportedVariableMap map("vm_vector", std::vector<std::string>{"a", "b"}, nullptr);
  // SetValue takes the composite key as a string, and the vector overload of HasKey composes the
  // same key.
  map.SetValue("x.1", 1);
  map.SetValue("y.1", 2);
  map.SetValue("x.2", 3);
  EXPECT_TRUE(map.HasKey(std::vector<std::string>{"x", "1"}));
  // A null pattern matches any first element, so both keys ending in 1 are erased.
  map.EraseMatchingKeys({nullptr, "1"});
  std::set<std::string> keys;
  map.GetKeys(&keys);
  EXPECT_THAT(keys, ElementsAre("x.2"));
  map.Erase(std::vector<std::string>{"x", "2"});
  EXPECT_EQ(map.Size(), 0u);
}

TEST(ExportedVariableMapTest, UnlockedCallbacksSeeGreaterKeysOnly) {
  ExportedVariableMap map("vm_unlocked", "");
  map.SetValue("a", 1);
  map.SetValue("z", 2);
  // The callback runs with the mutex released during the print, so it may call HasKey and
  // SetValue. The HasKey check makes it add keys only on the first print.
  map.IOBufferCallback("m", ToPermanentCallback([&map](NUVIOx_strings::ByteSink* out) {
                         out->Append("x", 1);
                         if (!map.HasKey("n")) {
                           map.SetValue("n", 3);  // greater: printed by this print
                           map.SetValue("b", 4);  // smaller: not
                         }
                       }));
  // The print walks keys in ascending order, so n, added while m was printing, is reached in this
  // print, while b, which sorts before m, is not.
  EXPECT_EQ(Printed(map), "map:class a:1 m:x n:3 z:2 ");
  // The next print shows b as well.
  EXPECT_EQ(Printed(map), "map:class a:1 b:4 m:x n:3 z:2 ");
}

TEST(ExportedVariableMapTest, QueryCallbacksRunFirst) {
  ExportedVariableMap map("vm_query", "k");
  ExportedVariableMap::QueryCallback* callback =
      ToPermanentCallback([](ExportedVariableMapExportInterface* query) {
        query->map()->SetValue("fresh", 1);
      });
  map.RegisterQueryCallback(callback);
  // Registering the same callback twice keeps one copy.
  map.RegisterQueryCallback(callback);
  // Query callbacks run before the entries, so the first print already shows the key they add.
  EXPECT_EQ(Printed(map), "map:k fresh:1 ");
  // RemoveQueryCallback deletes the callback, but only Clear removes the key it set.
  map.RemoveQueryCallback(callback);
  map.Clear();
  EXPECT_EQ(Printed(map), "map:k ");
}

TEST(ExportedVariableMapTest, ErasingWaitsForARunningCallback) {
  ExportedVariableMap map("vm_wait", "");
  absl::Notification entered, release;
  std::atomic<bool> erased{false};
  std::atomic<bool> erased_early{false};
  // Only the first run blocks: it signals entered and waits for release. It then yields, so that
  // an Erase that did not wait would finish and set erased before the check.
  map.IOBufferCallback("k", ToPermanentCallback([&](NUVIOx_strings::ByteSink*) {
                         if (entered.HasBeenNotified()) return;
                         entered.Notify();
                         release.WaitForNotification();
                         for (int i = 0; i < 1000; ++i) std::this_thread::yield();
                         if (erased) erased_early = true;
                       }));
  // The print runs on its own thread so that its callback can be held mid-run.
  std::thread printer([&] { Printed(map); });
  entered.WaitForNotification();
  absl::Notification erasing;
  std::thread eraser([&] {
    erasing.Notify();
    // Erase is called while the callback is held, and erased is set only after Erase returns,
    // which must come after the callback has finished.
    map.Erase("k");
    erased = true;
  });
  erasing.WaitForNotification();
  // The callback is released once the eraser thread is about to call Erase.
  release.Notify();
  eraser.join();
  printer.join();
  EXPECT_FALSE(erased_early) << "Erase deleted the callback while it ran";
  EXPECT_EQ(map.Size(), 0u);
}

}  // namespace
