/*
 * Pins down how ComponentWorkerSpec, ComponentClientSpec and ComponentServiceSpec read spec texts:
 * the name, short name, id, options and normalised spec of each text, how reserved keys are kept
 * apart from the options, how binary payloads pass through, and how faults are reported. It also
 * covers value replacement, the spellings that is_sequential accepts, the start, end and final
 * conditions that follow from an itinerary and iteration, and the service names of a client. Every
 * expectation is on an object built from one text, since each spec parses in its constructor.
 */
#include "nlp/components/component_spec.h"

#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;

// Each case gives a text and its expected parts. A lone "T" gets "T" as its short name and "T/T"
// as its id. Reserved keys such as iteration, is_sequential, cell and itinerary are left out of
// the options but appear in the normalised form after them, in an order that need not follow the
// input. A reserved "cell=" comes back as a bare "cell".
TEST(ComponentBaseSpecTest, Parts) {
  struct Case {
    std::string text, name, short_name, id, options, normalised;
  };
  for (const Case& c : std::vector<Case>{
           {"PreprocUpp2Light/upp", "PreprocUpp2Light", "upp", "PreprocUpp2Light/upp", "",
            "PreprocUpp2Light/upp"},
           {"T", "T", "T", "T/T", "", "T/T"},
           {"T/:a=1", "T", "T", "T/T", "a=1", "T/T:a=1"},
           {"/", "", "", "", "", ""},
           {"", "", "", "", "", ""},
           {"T/s:iteration=1:is_sequential:mode=annotate", "T", "s", "T/s", "mode=annotate",
            "T/s:mode=annotate:is_sequential:iteration=1"},
           {"T/s:k=\"a,b\":itinerary=\"x:s\":cell=", "T", "s", "T/s", "k=\"a,b\"",
            "T/s:k=\"a,b\":cell:itinerary=\"x:s\""},
       }) {
    ComponentWorkerSpec spec(c.text);
    EXPECT_EQ(spec.GetName(), c.name) << c.text;
    EXPECT_EQ(spec.GetShortName(), c.short_name) << c.text;
    EXPECT_EQ(spec.GetId(), c.id) << c.text;
    EXPECT_EQ(spec.GetOptions(), c.options) << c.text;
    EXPECT_EQ(spec.GetSpec(), c.normalised) << c.text;
    // Even "" and "/" are expected to give empty parts with an ok status.
    EXPECT_TRUE(spec.status().ok()) << c.text;
    // The normalised form reads back as itself.
    EXPECT_EQ(ComponentWorkerSpec(c.normalised).GetSpec(), c.normalised) << c.text;
  }
}

// iteration appears twice, and the expected reserved value is the later "2". The quoted x value
// reads back unquoted through GetValue but stays quoted in GetOptions. HasValue and GetValue see
// only the option keys; reserved keys are read through GetReservedValue.
TEST(ComponentBaseSpecTest, ReservedValuesStayOutOfTheOptions) {
  ComponentWorkerSpec spec("T/s:mode=annotate:client_name=c1:iteration=1:iteration=2:x=\"a:b\"");
  EXPECT_EQ(spec.GetOptions(), "mode=annotate:x=\"a:b\"");
  EXPECT_EQ(spec.GetValue("x"), "a:b");
  EXPECT_TRUE(spec.HasValue("mode"));
  EXPECT_FALSE(spec.HasValue("client_name"));
  EXPECT_EQ(spec.GetValue("client_name"), "");
  EXPECT_EQ(spec.GetReservedValue("client_name"), "c1");
  EXPECT_EQ(spec.GetReservedValue("iteration"), "2");
  EXPECT_FALSE(spec.HasReservedValue("mode"));
  // The count of reserved keys is pinned, so adding or removing one must update this number.
  EXPECT_EQ(ComponentBaseSpec::reserved_keys().size(), 15u);
}

TEST(ComponentBaseSpecTest, PayloadsSurvive) {
  // The explicit length keeps the NUL byte, which the C-string constructor would cut off.
  const std::string payload("a:b,\"c\0d", 8);
  // The payload holds a separator, a comma, a quote and a NUL. Its declared length of 8 makes the
  // parser take those bytes as they are, and GetSpec must write them back byte for byte.
  const std::string text = "PreprocDecompounder/decomp_src:model_spec=#BINDATA#8:" + payload;
  ComponentWorkerSpec spec(text);
  EXPECT_EQ(spec.GetValue("model_spec"), payload);
  EXPECT_EQ(spec.GetSpec(), text);
}

// Each malformed text must set InvalidArgument with exactly this message and log the same message
// at ERROR, and the name must still read "T". The first message quotes the spec in normalised
// order, with mode before iteration. In the third case, 5 bytes are declared but only "ab"
// follows.
TEST(ComponentBaseSpecTest, FaultsAreReportedAndDoNotStopTheProcess) {
  struct Case {
    std::string text, message;
  };
  for (const Case& c : std::vector<Case>{
           {"T/s:iteration=abc:mode=x",
            "Could not parse iteration 'abc' in spec T/s:mode=x:iteration=abc"},
           {"T/s:=x", "Found empty key in '=x'"},
           {"T/s:m=#BINDATA#5:ab", "Length encoding exceeds actual string '#BINDATA#5:ab'"},
       }) {
    testing_util::ScopedLogCollector log;
    ComponentWorkerSpec spec(c.text);
    EXPECT_EQ(spec.status(), absl::InvalidArgumentError(c.message)) << c.text;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ::testing::Contains(c.message));
    EXPECT_EQ(spec.GetName(), "T");
  }
}

TEST(ComponentBaseSpecTest, ReplaceValues) {
  ComponentWorkerSpec spec("T/s:a=1:b:iteration=0:itinerary=x:s");
  // A value holding a comma comes back quoted, and an empty value is written as "b=" rather than
  // "b". The reserved iteration is replaced too, and a key that is absent is not added.
  spec.ReplaceValues({{"a", "2,3"}, {"b", ""}, {"iteration", "1"}, {"missing", "m"}});
  EXPECT_EQ(spec.GetOptions(), "a=\"2,3\":b=:s");
  EXPECT_EQ(spec.GetValue("a"), "2,3");
  EXPECT_EQ(spec.GetReservedValue("iteration"), "1");
  EXPECT_FALSE(spec.HasValue("missing"));
  EXPECT_EQ(spec.GetSpec(), "T/s:a=\"2,3\":b=:s:iteration=1:itinerary=x");

  // ReplaceValue on a key that the spec lacks leaves the text as it was.
  ComponentWorkerSpec unchanged("T/s:a=1");
  unchanged.ReplaceValue("zzz", "1");
  EXPECT_EQ(unchanged.GetSpec(), "T/s:a=1");
}

TEST(ComponentWorkerSpecTest, IsSequentialValues) {
  struct Case {
    std::string value;
    bool want;
  };
  // A bare is_sequential counts as true. The listed spellings of no and false turn it off, yet the
  // single letter "f" is expected to count as true, unlike "n".
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"=0", false},
                                         {"=n", false},
                                         {"=N", false},
                                         {"=no", false},
                                         {"=FALSE", false},
                                         {"=1", true},
                                         {"=Y", true},
                                         {"=yes", true},
                                         {"=True", true},
                                         {"=f", true},
                                         {"=t", true}}) {
    ComponentWorkerSpec spec("T/s:is_sequential" + c.value);
    EXPECT_EQ(spec.IsSequentialComponent(), c.want) << c.value;
  }
  EXPECT_FALSE(ComponentWorkerSpec("T/s").IsSequentialComponent());
  EXPECT_TRUE(ComponentWorkerSpec("T/s:is_final_itinerary").IsFinalItinerary());
  EXPECT_FALSE(ComponentWorkerSpec("T/s:is_final_itinerary=no").IsFinalItinerary());
}

// The itinerary has five steps: "s" sits at index 1 and "T/s" at index 3. So iteration 1 is the
// start, 3 is the end, and 4 is the final iteration because it is the last index.
TEST(ComponentWorkerSpecTest, ItineraryConditions) {
  // The component "s" runs at steps 1 and 3 of five.
  const std::string base = "T/s:is_sequential:itinerary=\"a:s:b:T/s:c\":iteration=";
  struct Case {
    int iteration;
    bool start, end, final_iteration;
  };
  for (const Case& c : std::vector<Case>{{0, false, false, false},
                                         {1, true, false, false},
                                         {3, false, true, false},
                                         {4, false, false, true}}) {
    ComponentWorkerSpec spec(base + std::to_string(c.iteration));
    EXPECT_EQ(spec.IsStartCondition(), c.start) << c.iteration;
    EXPECT_EQ(spec.IsEndCondition(), c.end) << c.iteration;
    EXPECT_EQ(spec.IsFinalIteration(), c.final_iteration) << c.iteration;
  }
  // Without is_sequential, iteration 0 reports neither start nor final, even though "s" is the
  // only step.
  ComponentWorkerSpec not_sequential("T/s:itinerary=s:iteration=0");
  EXPECT_FALSE(not_sequential.IsStartCondition());
  EXPECT_FALSE(not_sequential.IsFinalIteration());
}

TEST(ComponentClientSpecTest, ServiceNames) {
  // With no service_name, or with NONE, the result is ["NONE"]. A numbered key alone gives its
  // value. NONE together with service_name5 gives both, in that order.
  EXPECT_THAT(ComponentClientSpec("C/c").GetServiceNames(), ElementsAre("NONE"));
  EXPECT_THAT(ComponentClientSpec("C/c:service_name=NONE").GetServiceNames(),
              ElementsAre("NONE"));
  EXPECT_THAT(ComponentClientSpec("C/c:service_name2=svc").GetServiceNames(),
              ElementsAre("svc"));
  EXPECT_THAT(ComponentClientSpec("C/c:service_name=NONE:service_name5=b").GetServiceNames(),
              ElementsAre("NONE", "b"));
  // For a client, the test expects is_sequential=no still to count as sequential and iteration 0
  // to be a start, while iteration "00" is not a start.
  ComponentClientSpec sequential("C/c:is_sequential=no:iteration=0");
  EXPECT_TRUE(sequential.IsSequentialClient());
  EXPECT_TRUE(sequential.IsStartCondition());
  EXPECT_FALSE(ComponentClientSpec("C/c:is_sequential:iteration=00").IsStartCondition());
  EXPECT_TRUE(ComponentServiceSpec("S/s:is_sequential").IsSequentialService());
  EXPECT_FALSE(ComponentServiceSpec("S/s").IsSequentialService());
}

}  // namespace
}  // namespace nlp
