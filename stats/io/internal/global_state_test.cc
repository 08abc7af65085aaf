/*
 * Tests the process-wide registry through real exported variables. Each variable is registered
 * when it is built and unregistered when it is destroyed, so dropping a `unique_ptr` is enough to
 * remove one. The formatters here record what a sweep hands them, and lookups by canonical name,
 * by name without labels and by pattern are checked against those records. Every test shares the
 * one registry, so each test uses names of its own and checks only for those names, never for the
 * full contents of a sweep.
 */
#include "stats/io/internal/global_state.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stats/io/internal/exported_variable.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using expvar::internal::GlobalState;

// Gathers whatever `PrintMe` writes, so a variable's printed value can be compared as text.
class StringSink : public NUVIOx_strings::ByteSink {
 public:
  void Append(const char* data, size_t n) override { text.append(data, n); }
  std::string text;
};

// Collects "name=value" for every variable handed to it.
class Collector : public ExpVarFormatter {
 public:
  Collector() : ExpVarFormatter(ExportedVariableList::kEmitValues) {}
  // Messages from exporters are refused; only registered variables are collected.
  bool Add(const expvar::VariableProto*) override { return false; }
  void AddNotFound(const std::string&) override {}
  // `PrintMe` runs before the lock is taken. The mutex guards only `lines_`, so `lines()` may be
  // read from a thread other than the one sweeping.
  bool Add(ExportedVariableList* variable) override {
    StringSink sink;
    variable->PrintMe(&sink);
    absl::MutexLock lock(&mu_);
    lines_.push_back(variable->name() + "=" + sink.text);
    return true;
  }
  std::vector<std::string> lines() {
    absl::MutexLock lock(&mu_);
    return lines_;
  }

 private:
  absl::Mutex mu_;
  std::vector<std::string> lines_;
};

// The variable reads `*value` each time it is printed, so the int must outlive it. Registration
// lasts exactly as long as the returned pointer.
std::unique_ptr<ExportedVariable<int>> Variable(absl::string_view name, const int* value,
                                                const char* docstring = nullptr) {
  return std::make_unique<ExportedVariable<int>>(name, nullptr, value, docstring);
}

// Substitutes a throwaway vector when the caller passes no `missing`, because the sweep always
// writes to that pointer.
std::vector<std::string> FindByName(const std::vector<std::string>& names, bool all,
                                    std::vector<std::string>* missing = nullptr) {
  Collector collector;
  std::vector<std::string> ignored;
  GlobalState::Get()->SweepExportedVariableListNames(&collector, names, all,
                                                     missing != nullptr ? missing : &ignored);
  return collector.lines();
}

TEST(ExportedVariableListTest, CanonicalNames) {
  // Labels move to the end of the name: "rpc{a=b}count" becomes "rpccount{a=b}". "a}b{c" has its
  // braces in the wrong order and stays as it is.
  EXPECT_EQ(ExportedVariableList::CanonicalizeName("rpc{a=b}count"), "rpccount{a=b}");
  EXPECT_EQ(ExportedVariableList::CanonicalizeName("rpc{a=b}"), "rpc{a=b}");
  EXPECT_EQ(ExportedVariableList::CanonicalizeName("a}b{c"), "a}b{c");
  EXPECT_EQ(ExportedVariableList::CanonicalizeName("plain"), "plain");

  const int one = 1;
  auto labelled = Variable("gs_rpc{a=b}count", &one);
  EXPECT_EQ(labelled->name(), "gs_rpccount{a=b}");
  EXPECT_EQ(labelled->name_without_labels(), "gs_rpccount");
  EXPECT_THAT(FindByName({"gs_rpccount{a=b}"}, false), ElementsAre("gs_rpccount{a=b}=1"));

  Collector raw;
  std::vector<std::string> missing;
  // Only "gs_rpccount" matches the name without labels, so the count is 1 and the unknown name
  // goes to `missing`.
  EXPECT_EQ(GlobalState::Get()->SweepExportedVariableListRawNames(
                &raw, {"gs_rpccount", "gs_nothing"}, &missing),
            1);
  EXPECT_THAT(raw.lines(), ElementsAre("gs_rpccount{a=b}=1"));
  EXPECT_THAT(missing, ElementsAre("gs_nothing"));

  Collector pattern;
  EXPECT_EQ(GlobalState::Get()->SweepExportedVariableListRE(&pattern, RE2("gs_rpc.*")), 1);
  // The pattern must match the whole canonical name, so a bare prefix finds nothing.
  EXPECT_EQ(GlobalState::Get()->SweepExportedVariableListRE(&pattern, RE2("gs_rpc")), 0);
}

TEST(ExportedVariableListTest, HiddenNamesAndDocstrings) {
  const int zero = 0;
  // `hidden()` is decided from the name alone: "hiddenfoo" is hidden, while "hidde" is not.
  EXPECT_TRUE(Variable("hiddenfoo", &zero)->hidden());
  EXPECT_FALSE(Variable("hidde", &zero)->hidden());
  EXPECT_EQ(Variable("gs_doc1", &zero, EV_DOC("Text."))->docstring(), std::string("Text."));
  // An empty docstring and a null one both read back as null.
  EXPECT_EQ(Variable("gs_doc2", &zero, "")->docstring(), nullptr);
  EXPECT_EQ(Variable("gs_doc3", &zero, nullptr)->docstring(), nullptr);

  // A docstring not built with `EV_DOC` is dropped, and an error naming the variable is logged.
  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "/varz docstrings should be created with the EV_DOC macro.  Ignoring "
                       "gs_doc4: \"plain\""));
  log.StartCapturingLogs();
  EXPECT_EQ(Variable("gs_doc4", &zero, "plain")->docstring(), nullptr);
}

TEST(ExportedVariableListTest, SameCanonicalNameNewestFirst) {
  const int old_value = 1, new_value = 2;
  // Both variables stay registered under the same canonical name. The one built last answers
  // first.
  auto older = Variable("gs_same", &old_value);
  auto newer = Variable("gs_same", &new_value);
  EXPECT_THAT(FindByName({"gs_same"}, false), ElementsAre("gs_same=2"));
  EXPECT_THAT(FindByName({"gs_same"}, true), ElementsAre("gs_same=2", "gs_same=1"));
  newer.reset();
  EXPECT_THAT(FindByName({"gs_same"}, false), ElementsAre("gs_same=1"));
  std::vector<std::string> missing;
  older.reset();
  // Once the last variable of a name is gone, the name is reported missing instead of matching
  // nothing quietly.
  EXPECT_THAT(FindByName({"gs_same"}, false, &missing), IsEmpty());
  EXPECT_THAT(missing, ElementsAre("gs_same"));
}

TEST(ExportedVariableListTest, DestroyingTheKeyOwnerKeepsTheNameReachable) {
  const int a = 1, b = 2, c = 3;
  auto first = Variable("gs_key{x=1}", &a);  // the index keys view this variable's names
  auto second = Variable("gs_key{x=1}", &b);
  auto third = Variable("gs_key{x=1}", &c);
  // The index keys view the first variable's names, so destroying it must re-key them to a
  // survivor. Both lookups below would fail if a key kept viewing freed memory.
  first.reset();
  EXPECT_THAT(FindByName({"gs_key{x=1}"}, true), ElementsAre("gs_key{x=1}=3", "gs_key{x=1}=2"));
  second.reset();
  Collector raw;
  std::vector<std::string> missing;
  EXPECT_EQ(GlobalState::Get()->SweepExportedVariableListRawNames(&raw, {"gs_key"}, &missing), 1);
  EXPECT_THAT(raw.lines(), ElementsAre("gs_key{x=1}=3"));
}

TEST(ExportedVariableListTest, FreedIdsAreReusedFirstAndSweepsGoInIdOrder) {
  const int a = 1, b = 2, c = 3;
  auto variable_a = Variable("gs_id_a", &a);
  auto variable_b = Variable("gs_id_b", &b);
  const int32_t id_a = variable_a->id();
  EXPECT_NE(variable_b->id(), id_a);
  // The freed id is handed out again before any new id, so the next variable gets it.
  variable_a.reset();
  auto variable_c = Variable("gs_id_c", &c);
  EXPECT_EQ(variable_c->id(), id_a);

  Collector all;
  GlobalState::Get()->SweepExportedVariableList(&all);
  const std::vector<std::string> lines = all.lines();
  const auto c_at = std::find(lines.begin(), lines.end(), "gs_id_c=3");
  const auto b_at = std::find(lines.begin(), lines.end(), "gs_id_b=2");
  ASSERT_NE(c_at, lines.end());
  ASSERT_NE(b_at, lines.end());
  // Sweeps visit in id order, so the position of each line follows whichever id is lower.
  EXPECT_EQ(c_at < b_at, variable_c->id() < variable_b->id());
}

// Blocks inside Add until released, to hold a sweep inside one variable's formatting.
class BlockingFormatter : public ExpVarFormatter {
 public:
  BlockingFormatter() : ExpVarFormatter(ExportedVariableList::kEmitValues) {}
  bool Add(const expvar::VariableProto*) override { return false; }
  void AddNotFound(const std::string&) override {}
  // Holds the sweep inside this variable's formatting until the test releases it.
  bool Add(ExportedVariableList*) override {
    entered.Notify();
    release.WaitForNotification();
    return true;
  }
  absl::Notification entered;
  absl::Notification release;
};

TEST(ExportedVariableListTest, DestroyWaitsForARunningSweep) {
  const int value = 1;
  auto variable = Variable("gs_blocking", &value);
  BlockingFormatter formatter;
  std::thread sweep([&] {
    std::vector<std::string> missing;
    GlobalState::Get()->SweepExportedVariableListNames(&formatter, {"gs_blocking"}, false,
                                                       &missing);
  });
  formatter.entered.WaitForNotification();
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    variable.reset();
    destroyed = true;
  });
  // The sleep leaves the destroyer time to return early. The check can only catch an early return;
  // it cannot prove that destruction waited.
  absl::SleepFor(absl::Milliseconds(50));
  EXPECT_FALSE(destroyed) << "Destroy returned while a sweep was printing the variable";
  // Letting the sweep finish is what lets the destroyer return; in the other order both joins
  // would hang.
  formatter.release.Notify();
  destroyer.join();
  sweep.join();
  EXPECT_TRUE(destroyed);
}

// Two threads sweep without stopping while three threads each build and destroy 300 pairs of
// variables. Every variable lives for just one loop turn.
TEST(ExportedVariableListTest, VariablesComeAndGoWhileOthersSweep) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> sweepers;
  for (int i = 0; i < 2; ++i) {
    sweepers.emplace_back([&] {
      while (!stop) {
        Collector all;
        GlobalState::Get()->SweepExportedVariableList(&all);
        Collector named;
        std::vector<std::string> missing;
        GlobalState::Get()->SweepExportedVariableListNames(&named, {"gs_churn"}, true, &missing);
      }
    });
  }
  std::vector<std::thread> churners;
  for (int t = 0; t < 3; ++t) {
    churners.emplace_back([t] {
      for (int i = 0; i < 300; ++i) {
        std::string text = std::to_string(t * 1000 + i);
        // Many short-lived variables under one canonical name churn the name index. The uniquely
        // named twin churns ids and free slots.
        ExportedVariable<std::string> variable("gs_churn", nullptr, &text);
        ExportedVariable<std::string> unique("gs_churn_" + text, nullptr, &text);
      }
    });
  }
  for (std::thread& churner : churners) churner.join();
  stop = true;
  for (std::thread& sweeper : sweepers) sweeper.join();
  // Every churned variable is gone once the churners have joined, so none may still be found.
  EXPECT_THAT(FindByName({"gs_churn"}, true), IsEmpty());
}

TEST(ExportedVariableListDeathTest, DestroyingTwiceDies) {
  class Twice : public ExportedVariableList {
   public:
    // The constructor registers the variable. `DestroyNow` and then the destructor unregister it
    // twice, and the second unregistration must be fatal with the quoted message.
    Twice() : ExportedVariableList("gs_twice", nullptr, nullptr) { Initialize(); }
    ~Twice() override { Destroy(); }
    void PrintMe(NUVIOx_strings::ByteSink*) override {}
    void DestroyNow() { Destroy(); }
  };
  EXPECT_DEATH(
      {
        Twice twice;
        twice.DestroyNow();
      },
      "Destroy\\(\\) called twice, maybe an ODR problem");
}

}  // namespace
