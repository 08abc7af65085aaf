// Runs in a binary whose main does not start the process: the first call here is the first.
#include "nlp/plenk/translit/api/portable_init_vorpex.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/init_vorpex.h"
#include "base/vorpex_initializer.h"
#include "gtest/gtest.h"
#include "nlp/plenk/translit/api/model_builder.h"

namespace {

std::atomic<int> initializer_runs{0};

}  // namespace

REGISTER_MODULE_INITIALIZER(CountPortableInitRuns, { initializer_runs.fetch_add(1); });

namespace {

TEST(PortableInitVorpexTest, ConcurrentFirstCallsStartTheProcessOnce) {
  ASSERT_FALSE(nlp_plenk::utils::kInitVorpexDone.load());
  std::vector<std::thread> threads;
  std::atomic<int> configs_read{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&configs_read] {
      nlp_plenk::utils::PortableInitVorpex();
      translit::api::ModelBuilder builder;
      builder.SetLanguage("hi").SetService("translate_ondevice");
      if (builder.Instance()->GetConfig().ok()) configs_read.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(initializer_runs.load(), 1);
  EXPECT_TRUE(nlp_plenk::utils::kInitVorpexDone.load());
  EXPECT_TRUE(base::InitVorpexState::IsDone());
  EXPECT_EQ(configs_read.load(), 8);

  // Later calls see the flag and do nothing.
  nlp_plenk::utils::PortableInitVorpex();
  EXPECT_EQ(initializer_runs.load(), 1);
}

}  // namespace
