/*
 * Tests for the query entry points, run against real variables registered with ExportedVariable
 * and exporters that stay registered for the scope of each test. They check the order in which
 * registered variables and exporter output appear, and how missing names are reported. They also
 * cover how request names are canonicalised or reduced to raw names, and what the text, HTML and
 * key-value outputs look like.
 */
#include <atomic>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iobuffer/iobuffer.h"
#include "re2/re2.h"
#include "stats/io/internal/exported_variable.h"
#include "stats/io/internal/exported_variable_list.h"
#include "stats/io/internal/exporter.h"
#include "stats/io/internal/key_value.pb.h"
#include "util/functional/to_callback.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto kValues = ExportedVariableList::kEmitValues;

// Keeps a plain exporter of one integer variable registered for the test.
class IntExporter {
 public:
  // `runs_` is declared before `owner_`, so the counter exists before the exporter is registered.
  // It is also destroyed only after `owner_` has unregistered it.
  IntExporter(std::string name, int64_t value)
      : owner_(ToPermanentCallback([this, name, value](expvar::ListProto* list) {
                 ++runs_;
                 expvar::AddInt(name, value, list);
               }),
               true) {}
  int runs() const { return runs_; }

 private:
  std::atomic<int> runs_{0};
  RegisterVariableExporter owner_;
};

// Returns the text of PrintSelected. The found flag is written only when `found` is given.
std::string Selected(const std::vector<absl::string_view>& names, bool* found = nullptr) {
  IOBuffer out;
  const bool result = ExportedVariableList::PrintSelected(names, &out, kValues);
  if (found != nullptr) *found = result;
  return out.ToString();
}

TEST(SelectedQueryTest, MissingNames) {
  bool found = true;
  // Each missing name becomes its own "(Variable not found)" line.
  EXPECT_EQ(Selected({"q_missing"}, &found), "q_missing (Variable not found)\n");
  EXPECT_FALSE(found);
  found = true;
  // ignore_missing_vars silences the notice for q_missing, but because it is never found itself,
  // the result stays false.
  EXPECT_EQ(Selected({"q_missing", "ignore_missing_vars"}, &found), "");
  EXPECT_FALSE(found) << "the pseudo-name itself is never found";
}

TEST(SelectedQueryTest, CanonicalRequestNames) {
  const int value = 9;
  // The variable is registered under its canonical name, so the request must be canonicalised to
  // find it: q_rpc{a=b}x becomes q_rpcx{a=b}.
  ExportedVariable<int> labelled("q_rpcx{a=b}", nullptr, &value);
  bool found = false;
  EXPECT_EQ(Selected({"q_rpc{a=b}x"}, &found), "q_rpcx{a=b} 9\n");
  EXPECT_TRUE(found);
}

TEST(SelectedQueryTest, SelectiveExporterAnswersInPlaceOfItsAlternative) {
  std::atomic<int> plain_runs{0};
  expvar::ExporterCallback* plain_callback =
      ToPermanentCallback([&plain_runs](expvar::ListProto* list) {
        ++plain_runs;
        expvar::AddInt("q_sel", 1, list);
      });
  // The plain exporter would report 1. Once the selective exporter is its alternative, it must not
  // run for a selected query.
  const expvar::ExporterHandle plain = expvar::RegisterExporter(plain_callback);
  expvar::SelectiveExporterCallback* selective_callback = ToPermanentCallback(
      [](const std::vector<absl::string_view>& names, expvar::ListProto* list) {
        for (absl::string_view name : names) {
          if (name == "q_sel") expvar::AddInt("q_sel", 2, list);
        }
      });
  const expvar::SelectiveExporterHandle selective =
      expvar::RegisterSelectiveExporterAsAlternative(plain, selective_callback);
  IntExporter other("q_other", 3);

  bool found = false;
  // q_sel is answered by the selective exporter with 2, ahead of q_other from the plain exporter
  // without an alternative, which runs exactly once.
  EXPECT_EQ(Selected({"q_sel", "q_other"}, &found), "q_sel 2\nq_other 3\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(plain_runs, 0);
  EXPECT_EQ(other.runs(), 1);

  // The handles are unregistered before the callbacks they point at are deleted.
  EXPECT_TRUE(expvar::UnregisterSelectiveExporter(selective));
  EXPECT_TRUE(expvar::UnregisterExporter(plain));
  delete selective_callback;
  delete plain_callback;
}

TEST(SelectedQueryTest, AllVariablesWithTheSameName) {
  const int value = 1;
  ExportedVariable<int> registered("q_both", nullptr, &value);
  IntExporter exported("q_both", 2);
  // By default the registered variable wins, and the exporter's variable of the same name is not
  // printed.
  EXPECT_EQ(Selected({"q_both"}), "q_both 1\n");
  // The saver restores the flag when the test ends.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_output_all_variables_with_same_name, true);
  bool found = false;
  EXPECT_EQ(Selected({"q_both"}, &found), "q_both 1\nq_both 2\n");
  EXPECT_TRUE(found);
}

TEST(SelectedQueryTest, HtmlAndKeyValueForms) {
  const std::string value = "<a>";
  ExportedVariable<std::string> tagged("q_html", nullptr, &value);
  IOBuffer html;
  EXPECT_TRUE(ExportedVariableList::PrintSelectedInHTML({"q_html"}, &html, kValues));
  // The value is HTML-escaped, and the fragment is closed because PrintSelectedInHTML finalizes.
  EXPECT_EQ(html.ToString(), "<tt>\n<b>q_html</b> &lt;a&gt;<br>\n</tt>\n");

  IOBuffer pb;
  // One name is missing, so the result is false. The serialized list still holds two pairs: the
  // value of q_html and a pair keyed by the missing name.
  EXPECT_FALSE(ExportedVariableList::PrintSelectedToPB({"q_html", "q_nothing"}, &pb));
  EV_KeyValueList list;
  ASSERT_TRUE(list.ParseFromString(pb.ToString()));
  ASSERT_EQ(list.pair_size(), 2);
  EXPECT_EQ(list.pair(0).value(), "<a>");
  EXPECT_EQ(list.pair(1).key(), "q_nothing");

  IOBuffer pre;
  EXPECT_TRUE(ExportedVariableList::PrintInHTML("q_html", &pre, kValues));
  // Print writes just the value without the name, and PrintInHTML escapes it.
  EXPECT_EQ(pre.ToString(), "&lt;a&gt;\n");
}

TEST(RawNameQueryTest, EveryLabelReducesToTheName) {
  const int one = 1, two = 2;
  ExportedVariable<int> a("q_raw{a=1}", nullptr, &one);
  ExportedVariable<int> b("q_raw{a=2}", nullptr, &two);
  IntExporter labelled("q_raw{c=3}", 3);
  // q_raw{c=3}x reduces to q_rawx, so it must not show up among the q_raw results.
  IntExporter longer("q_raw{c=3}x", 4);
  IOBuffer out;
  EXPECT_TRUE(ExportedVariableList::PrintSelectedRawNames({"q_raw"}, &out, kValues));
  const std::string text = out.ToString();
  EXPECT_THAT(text, HasSubstr("q_raw{a=1} 1\n"));
  EXPECT_THAT(text, HasSubstr("q_raw{a=2} 2\n"));
  EXPECT_THAT(text, HasSubstr("q_raw{c=3} 3\n"));
  EXPECT_THAT(text, Not(HasSubstr("q_raw{c=3}x")));

  IOBuffer missing;
  EXPECT_FALSE(ExportedVariableList::PrintSelectedRawNames({"q_raw", "q_nope"}, &missing, kValues));
  EXPECT_THAT(missing.ToString(), HasSubstr("q_nope (Variable not found)\n"));
}

TEST(MatchedQueryTest, RegisteredAndExported) {
  const int value = 1;
  ExportedVariable<int> registered("q_m_reg", nullptr, &value);
  IntExporter exported("q_m_exp", 2);
  IOBuffer out;
  // The registered variable comes before the exporter's, though both match.
  EXPECT_TRUE(ExportedVariableList::PrintMatched(RE2("q_m_.*"), &out, kValues));
  EXPECT_EQ(out.ToString(), "q_m_reg 1\nq_m_exp 2\n");

  expvar::ListProto list;
  // Nothing matches, so the result is false and the list stays empty.
  EXPECT_FALSE(ExportedVariableList::ExtractMatched(RE2("q_m_none.*"), &list));
  EXPECT_EQ(list.variable_size(), 0);
}

TEST(MatchedQueryTest, InvalidPattern) {
  IOBuffer html;
  // RE2::Quiet keeps the invalid pattern from logging an error.
  EXPECT_FALSE(ExportedVariableList::PrintMatchedInHTML(RE2("q_(", RE2::Quiet), &html, kValues));
  // The sweep stops before Finalize, so only the opening "<tt>" line is in the output.
  EXPECT_EQ(html.ToString(), "<tt>\n") << "the fragment stays without its closing tag";
}

TEST(AllQueryTest, ExportersFollowRegisteredVariables) {
  // The exporter is registered first, yet its variable must still print after the registered one.
  IntExporter exported("q_all_exp", 2);
  const int value = 1;
  ExportedVariable<int> registered("q_all_reg", nullptr, &value);
  IOBuffer out;
  ExportedVariableList::PrintAll(&out, kValues);
  const std::string text = out.ToString();
  const size_t registered_at = text.find("q_all_reg 1\n");
  const size_t exported_at = text.find("q_all_exp 2\n");
  ASSERT_NE(registered_at, std::string::npos);
  ASSERT_NE(exported_at, std::string::npos);
  EXPECT_LT(registered_at, exported_at);

  expvar::ListProto list;
  ExportedVariableList::ExtractAll(&list);
  bool seen = false;
  for (const expvar::VariableProto& variable : list.variable()) {
    if (variable.name() == "q_all_reg") seen = variable.int_value() == 1;
  }
  EXPECT_TRUE(seen);
}

TEST(PrintQueryTest, ValuesAndHiddenNames) {
  const int value = 5;
  // A name beginning with "hidden" makes the variable hidden. Print shows it anyway and writes
  // only its value.
  ExportedVariable<int> hidden("hiddenq", nullptr, &value);
  IntExporter exported("q_print_exp", 6);
  IOBuffer out;
  EXPECT_TRUE(ExportedVariableList::Print("hiddenq", &out, kValues));
  EXPECT_EQ(out.ToString(), "5\n");

  IOBuffer names;
  // The name "hidden" lists the names of every variable, registered and exported, on a single
  // line.
  EXPECT_TRUE(ExportedVariableList::Print("hidden", &names, kValues));
  const std::string text = names.ToString();
  EXPECT_THAT(text, HasSubstr("hiddenq"));
  EXPECT_THAT(text, HasSubstr("q_print_exp"));
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";

  IOBuffer missing;
  // A missing name makes Print return false and write nothing in this format.
  EXPECT_FALSE(ExportedVariableList::Print("q_print_none", &missing, kValues));
  EXPECT_EQ(missing.ToString(), "");
}

}  // namespace
