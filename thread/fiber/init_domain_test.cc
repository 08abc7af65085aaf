/*
 * Tests the domain set-up in three layers. The pure limit and concurrency rules are checked first,
 * then IncreaseThreadLimit and CreateCustomDomain run against the FakeSystem table that the
 * InitDomainTest fixture installs. Last come the domain-kind factories and DefaultDomain. LOG
 * output is checked with ScopedMockLog, and ABSL_RAW_LOG output with captured stderr. The fixture
 * restores the real calls in its destructor, and FlagSaver restores the flags, so flag writes do
 * not leak between tests.
 */
#include "thread/fiber/init_domain.h"

#include <errno.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/scoped_mock_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "thread/fiber/pthread_domain.h"

namespace thread {
namespace {

using ::testing::HasSubstr;

TEST(RaisedProcessSoftLimitTest, RaisesBelowTheWantedLimitUpToTheHardLimit) {
  struct Case {
    rlim_t soft, hard, expected;
  };
  // Covers each branch: raise to 131072 when hard is unlimited or above it, cap at a hard limit of
  // 4096, keep soft when it equals hard, and keep soft at or above 131072.
  for (const Case& c : std::vector<Case>{{2048, RLIM_INFINITY, 131072},
                                         {2048, 4096, 4096},
                                         {2048, 200000, 131072},
                                         {4096, 4096, 4096},
                                         {131072, RLIM_INFINITY, 131072},
                                         {200000, RLIM_INFINITY, 200000}}) {
    EXPECT_EQ(internal::RaisedProcessSoftLimit(c.soft, c.hard), c.expected)
        << "soft " << c.soft << " hard " << c.hard;
  }
}

TEST(DefaultConcurrencyTest, AddsATenthOfTheCpus) {
  // 1 and 8 CPUs add nothing because n / 10 rounds down to 0; 20 CPUs add 2.
  EXPECT_EQ(internal::DefaultConcurrencyForCpus(1), 1);
  EXPECT_EQ(internal::DefaultConcurrencyForCpus(8), 8);
  EXPECT_EQ(internal::DefaultConcurrencyForCpus(20), 22);
}

// Fake system calls: a fixed CPU count and process limits, recording what is set.
struct FakeSystem {
  static int cpus;
  static struct rlimit limit;
  static int getrlimit_error;
  static int setrlimit_error;
  static std::vector<rlim_t> set_soft_limits;

  static int NumCpus() { return cpus; }
  static int GetRlimit(int resource, struct rlimit* out) {
    EXPECT_EQ(resource, RLIMIT_NPROC);
    // Fails as the real call does, returning -1 with errno set, which the code under test prints
    // through strerror(errno).
    if (getrlimit_error != 0) {
      errno = getrlimit_error;
      return -1;
    }
    *out = limit;
    return 0;
  }
  static int SetRlimit(int resource, const struct rlimit* in) {
    EXPECT_EQ(resource, RLIMIT_NPROC);
    if (setrlimit_error != 0) {
      errno = setrlimit_error;
      return -1;
    }
    set_soft_limits.push_back(in->rlim_cur);
    // Stores the new limit so a following getrlimit reads it back, letting a second
    // IncreaseThreadLimit call see the raised value.
    limit = *in;
    return 0;
  }
};
int FakeSystem::cpus = 8;
struct rlimit FakeSystem::limit = {2048, RLIM_INFINITY};
int FakeSystem::getrlimit_error = 0;
int FakeSystem::setrlimit_error = 0;
std::vector<rlim_t> FakeSystem::set_soft_limits;

class InitDomainTest : public ::testing::Test {
 protected:
  // Each test starts from 8 CPUs and limits of 2048 / unlimited; the local table is copied when it
  // is installed.
  InitDomainTest() {
    FakeSystem::cpus = 8;
    FakeSystem::limit = {2048, RLIM_INFINITY};
    FakeSystem::getrlimit_error = 0;
    FakeSystem::setrlimit_error = 0;
    FakeSystem::set_soft_limits.clear();
    const internal::DomainSystemCalls fake = {&FakeSystem::NumCpus, &FakeSystem::GetRlimit,
                                              &FakeSystem::SetRlimit};
    internal::SetDomainSystemCallsForTesting(&fake);
  }
  ~InitDomainTest() override { internal::SetDomainSystemCallsForTesting(nullptr); }

  absl::FlagSaver flag_saver_;
};

TEST_F(InitDomainTest, IncreaseThreadLimitSetsTheRaisedSoftLimit) {
  FakeSystem::limit = {2048, 4096};
  // A soft limit of 2048 below a hard limit of 4096 is raised to min(4096, 131072) = 4096, and the
  // hard limit is written back unchanged.
  internal::IncreaseThreadLimit();
  EXPECT_THAT(FakeSystem::set_soft_limits, ::testing::ElementsAre(4096));
  EXPECT_EQ(FakeSystem::limit.rlim_max, 4096u);

  FakeSystem::set_soft_limits.clear();
  internal::IncreaseThreadLimit();  // now equal: nothing to set
  EXPECT_TRUE(FakeSystem::set_soft_limits.empty());
}

TEST_F(InitDomainTest, IncreaseThreadLimitLogsFailures) {
  // kDisallowUnexpected fails the test on any other log line, so each failing call must log only
  // its own message.
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, ::testing::_,
                       HasSubstr("Unexpected getrlimit() failure")));
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, ::testing::_,
                       HasSubstr("Unexpected setrlimit() failure")));
  log.StartCapturingLogs();
  FakeSystem::getrlimit_error = EPERM;
  // getrlimit fails, so the function returns before trying setrlimit. The second call reads 2048 /
  // unlimited, wants 131072, and hits the setrlimit failure.
  internal::IncreaseThreadLimit();
  FakeSystem::getrlimit_error = 0;
  FakeSystem::setrlimit_error = EPERM;
  internal::IncreaseThreadLimit();
}

TEST_F(InitDomainTest, DefaultOptionsGiveThePthreadDefaultDomain) {
  struct Case {
    int cpus, concurrency;
  };
  for (const Case& c : {Case{8, 8}, Case{20, 22}}) {
    FakeSystem::cpus = c.cpus;
    absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
    EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, ::testing::_,
                         "Fiber init: default domain = pthread, concurrency = " +
                             std::to_string(c.concurrency) + ", prefix = pthread-default"));
    log.StartCapturingLogs();
    // Empty options mean prefix "" and concurrency -1. With the flag at its default of -1, 8 CPUs
    // give 8 and 20 give 22; the unique_ptr deletes each domain.
    std::unique_ptr<base::scheduling::Domain> domain(CreateCustomDomain({}));
    log.StopCapturingLogs();
    ASSERT_NE(dynamic_cast<PthreadDomain*>(domain.get()), nullptr);
    EXPECT_EQ(domain->name(), "pthread-default");
    EXPECT_EQ(domain->concurrency(), c.concurrency);
    EXPECT_NE(domain->MutableCounters(), nullptr);
  }
}

TEST_F(InitDomainTest, PrefixAndConcurrencyComeFromTheOptionsOrTheFlag) {
  std::unique_ptr<base::scheduling::Domain> io(CreateCustomDomain({"io", 3}));
  EXPECT_EQ(io->name(), "pthread-io");
  EXPECT_EQ(io->concurrency(), 3);

  // The flag is read only because the options ask for -1, while the explicit 0 below is kept as it
  // is.
  FLAGS_fibers_default_domain_concurrency = 5;
  std::unique_ptr<base::scheduling::Domain> flagged(CreateCustomDomain({"", -1}));
  EXPECT_EQ(flagged->concurrency(), 5);
  std::unique_ptr<base::scheduling::Domain> zero(CreateCustomDomain({"zero", 0}));
  EXPECT_EQ(zero->concurrency(), 0);
}

TEST_F(InitDomainTest, SeveralKindFlagsAreLoggedAndStillGiveAPthreadDomain) {
  // Two kind flags make the count 2. ABSL_RAW_LOG writes to stderr, so the message is checked in
  // captured stderr rather than through a mock log.
  absl::SetFlag(&FLAGS_fibers_use_futex_domain, true);
  FLAGS_fibers_use_pthread_compatibility_mode = true;
  ::testing::internal::CaptureStderr();
  std::unique_ptr<base::scheduling::Domain> domain(CreateCustomDomain({"both", 2}));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("More than one fiber domain flag set."));
  EXPECT_NE(dynamic_cast<PthreadDomain*>(domain.get()), nullptr);
  EXPECT_EQ(domain->name(), "pthread-both");
}

TEST_F(InitDomainTest, OneKindFlagLogsNothingAboutFlags) {
  // A single kind flag stays below the warning threshold; swg is unavailable, so the domain still
  // comes out as pthread.
  absl::SetFlag(&FLAGS_fibers_experimental_use_swg_domain, true);
  ::testing::internal::CaptureStderr();
  std::unique_ptr<base::scheduling::Domain> domain(CreateCustomDomain({"one", 2}));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::Not(HasSubstr("More than one fiber domain flag set.")));
  EXPECT_EQ(domain->name(), "pthread-one");
}

TEST(DomainKindsTest, OnlyThePthreadKindExists) {
  EXPECT_FALSE(FutexDomainAvailable());
  EXPECT_FALSE(SwgDomainAvailable());
  EXPECT_FALSE(SwitchToDomainAvailable());
  EXPECT_FALSE(UseUmcgDomain());
  // Only NewPthreadDomain yields a domain, and Domain::Iterate must report it while it is alive.
  EXPECT_EQ(NewFutexDomain("futex-x", 1), nullptr);
  EXPECT_EQ(NewSwgDomain("swg-x", 1), nullptr);
  EXPECT_EQ(NewSwitchToDomain("switchto-x", 1), nullptr);
  std::unique_ptr<base::scheduling::Domain> domain(NewPthreadDomain("pthread-x", 2));
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain->name(), "pthread-x");
  EXPECT_EQ(domain->concurrency(), 2);
  bool listed = false;
  base::scheduling::Domain::Iterate(
      [&](const base::scheduling::Domain* d) { listed |= d == domain.get(); });
  EXPECT_TRUE(listed);
}

TEST(DomainKindsDeathTest, UmcgDies) {
  // The FATAL raw log ends the process, and the death test matches its message.
  EXPECT_DEATH(NewUmcgDomain("umcg-x", 1), "UMCG domain unavailable.");
}

TEST_F(InitDomainTest, DefaultDomainIsMadeOnceWithARootScheduler) {
  // Nothing resets the once state, so the default domain is made at most once per process. The
  // checks pin no exact concurrency: only a positive value, the same pointer on the second call,
  // and one scheduler slot per unit of concurrency.
  base::scheduling::Domain* domain = DefaultDomain();
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain, DefaultDomain());
  EXPECT_EQ(domain->name(), "pthread-default");
  EXPECT_GT(domain->concurrency(), 0);
  ASSERT_NE(domain->root_scheduler(), nullptr);
  EXPECT_EQ(domain->root_scheduler()->domain(), domain);
  EXPECT_EQ(domain->root_scheduler()->num_slots(), domain->concurrency());
}

}  // namespace
}  // namespace thread
