// The OpenFst wrapper must leave the project's logging and checks in force.
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "compat/nlp_fst/openfst.h"

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "absl/base/log_severity.h"
#include "absl/log/scoped_mock_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

// OpenFst's flag macros must not leak out of the wrapper.
#if defined(DEFINE_int32) || defined(DEFINE_bool) || defined(DECLARE_int32) || \
    defined(DECLARE_bool) || defined(DEFINE_VAR)
#error "the OpenFst wrapper leaked OpenFst's flag macros"
#endif

namespace {

using ::testing::_;
using ::testing::HasSubstr;

TEST(OpenFstWrapperTest, LogStillReachesTheProjectsSinks) {
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _, "after the wrapper"));
  log.StartCapturingLogs();
  LOG(ERROR) << "after the wrapper";
}

TEST(OpenFstWrapperTest, ChecksAreTheProjectsStreamingChecks) {
  // OpenFst's CHECK is a void call that takes no streamed text and prints no comparison values.
  EXPECT_DEATH(CHECK(1 + 1 == 3) << "streamed", "Check failed: 1 \\+ 1 == 3 streamed");
  EXPECT_DEATH(CHECK_EQ(1, 2) << "streamed", "1 == 2 \\(1 vs\\. 2\\) streamed");
  EXPECT_DEATH(DCHECK_LT(2, 1) << "debug", "2 < 1 \\(2 vs\\. 1\\) debug");
}

TEST(OpenFstWrapperTest, NamesComeFromOpenFst) {
  static_assert(std::is_same_v<nlp_fst::MappedFile, fst::MappedFile>);
  std::unique_ptr<nlp_fst::MappedFile> region(nlp_fst::MappedFile::Allocate(24, 8));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(region->data()) % 8, 0u);

  std::stringstream stream;
  stream.write("abc", 3);
  ASSERT_TRUE(nlp_fst::AlignOutput(stream));
  EXPECT_EQ(stream.str(), std::string("abc") + std::string(13, '\0'));
  char first[3];
  stream.read(first, 3);
  ASSERT_TRUE(nlp_fst::AlignInput(stream));
  EXPECT_EQ(stream.tellg(), 16);
}

}  // namespace
