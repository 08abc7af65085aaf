/*
 * Tests SpmProcessor with a small SentencePiece model, either served from memory through a
 * StringFileHandle or written into temporary directories. Every test but the last skips when
 * SentencePiece cannot be loaded, and the last runs only then, so in any one build exactly one
 * side runs. The tests check that encodings end with the end-of-sentence id, that decoding turns
 * id 0 into "<unk>" and rejects ids past the vocabulary, how the directory form resolves file
 * names, and that both Create forms report the same status for bytes that are not a model.
 */
#include "translating/offline/prepostprocessor/spm_processor.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/sentencepiece/test_models.h"
#include "testing/podvault/temp_directory.h"
#include "testing/string_file_handle.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expands to a bare if whose body is GTEST_SKIP(), which returns from the test body. Use it as a
// statement of its own at the top of a test, before anything that should not run without the
// library.
#define SKIP_WITHOUT_SENTENCEPIECE()                  \
  if (nlp::testing_spm::SkipSentencePieceTests()) \
  GTEST_SKIP() << "SentencePiece is not available"

using ::model_file_testing::StringFileHandle;

// Only the model file name is set. The directory form of Create resolves this name below the
// directory, while the handle form gets the bytes from the handle instead.
SentencePieceModelParams Params(const std::string& name) {
  SentencePieceModelParams params;
  params.set_model_filename(name);
  return params;
}

// A failed Create is recorded as a non-fatal expectation, and the function then returns nullptr,
// so callers can ASSERT_NE on the result rather than dereference an error.
std::unique_ptr<SpmProcessor> HelloWorld() {
  absl::StatusOr<std::unique_ptr<SpmProcessor>> processor =
      SpmProcessor::Create(Params("spm.model"), std::make_shared<const StringFileHandle>(
                                                    nlp::testing_spm::HelloWorldModel()));
  EXPECT_TRUE(processor.ok()) << processor.status();
  return processor.ok() ? *std::move(processor) : nullptr;
}

TEST(SpmProcessorTest, EncodingsEndWithTheEndOfSentencePiece) {
  SKIP_WITHOUT_SENTENCEPIECE();
  const std::unique_ptr<SpmProcessor> processor = HelloWorld();
  ASSERT_NE(processor, nullptr);
  // For this model the end-of-sentence id is 2.
  EXPECT_EQ(processor->EosId(), 2);
  // The empty text is included to show that even empty input yields at least one id, the
  // end-of-sentence id.
  for (const char* text : {"hello world", "", "hello"}) {
    absl::StatusOr<SpmProcessor::EncodeOutput> encoded = processor->Encode(text);
    ASSERT_TRUE(encoded.ok()) << encoded.status();
    ASSERT_FALSE(encoded->ids.empty()) << text;
    EXPECT_EQ(encoded->ids.back(), processor->EosId()) << text;
    // Ids and tokens are parallel vectors, one token per id.
    EXPECT_EQ(encoded->ids.size(), encoded->tokens.size()) << text;
  }
  absl::StatusOr<SpmProcessor::EncodeOutput> encoded = processor->Encode("hello world");
  ASSERT_TRUE(encoded.ok());
  // "hello world" gives three pieces and then id 2. The space stays at the front of " wor", and
  // the end-of-sentence token is the empty string.
  EXPECT_THAT(encoded->ids, ElementsAre(3, 4, 5, 2));
  EXPECT_THAT(encoded->tokens, ElementsAre("hello", " wor", "ld", ""));
}

TEST(SpmProcessorTest, DecodesIdsWithUnkAsItsLiteral) {
  SKIP_WITHOUT_SENTENCEPIECE();
  const std::unique_ptr<SpmProcessor> processor = HelloWorld();
  ASSERT_NE(processor, nullptr);
  // Id 0 decodes to the literal "<unk>" rather than failing. Each id gives one string, so four ids
  // give four strings.
  absl::StatusOr<std::vector<std::string>> decoded = processor->Decode({3, 0, 4, 5});
  ASSERT_TRUE(decoded.ok()) << decoded.status();
  EXPECT_THAT(*decoded, ElementsAre("hello", "<unk>", " wor", "ld"));
  // An empty id list is OK and decodes to nothing.
  decoded = processor->Decode({});
  ASSERT_TRUE(decoded.ok());
  EXPECT_THAT(*decoded, IsEmpty());
  // An id past the vocabulary, here 1000, fails with OUT_OF_RANGE instead of yielding a string.
  EXPECT_EQ(processor->Decode({1000}).status().code(), absl::StatusCode::kOutOfRange);
}

// A second directory is used so that the absolute-name case proves the first directory is ignored:
// abs.model exists only in `other`.
TEST(SpmProcessorTest, DirectoryFormJoinsTheFileName) {
  SKIP_WITHOUT_SENTENCEPIECE();
  podvault_testing::TempDirectory dir;
  podvault_testing::TempDirectory other;
  podvault_testing::WriteFileOrDie(dir.Join("spm.model"), nlp::testing_spm::HelloWorldModel());
  podvault_testing::WriteFileOrDie(other.Join("abs.model"), nlp::testing_spm::HelloWorldModel());
  EXPECT_TRUE(SpmProcessor::Create(Params("spm.model"), dir.path()).ok());
  // A trailing '/' on the directory still resolves to the same file.
  EXPECT_TRUE(SpmProcessor::Create(Params("spm.model"), dir.path() + "/").ok());
  // A file name that begins with '/' ignores the directory.
  EXPECT_TRUE(SpmProcessor::Create(Params(other.Join("abs.model")), dir.path()).ok());
  // A model name with no file below the directory gives NOT_FOUND.
  EXPECT_EQ(SpmProcessor::Create(Params("missing.model"), dir.path()).status().code(),
            absl::StatusCode::kNotFound);
}

// The same bad bytes go through the file form and the handle form. Equal codes and equal,
// non-empty messages show that both paths report the same library status.
TEST(SpmProcessorTest, NonModelBytesFailBothCreateFormsWithTheLibraryStatus) {
  SKIP_WITHOUT_SENTENCEPIECE();
  podvault_testing::TempDirectory dir;
  podvault_testing::WriteFileOrDie(dir.Join("bad.model"), "this is not a model");
  const absl::Status from_file = SpmProcessor::Create(Params("bad.model"), dir.path()).status();
  const absl::Status from_handle =
      SpmProcessor::Create(Params("bad.model"),
                           std::make_shared<const StringFileHandle>("this is not a model"))
          .status();
  EXPECT_FALSE(from_file.ok());
  EXPECT_FALSE(from_handle.ok());
  EXPECT_EQ(from_file.code(), from_handle.code());
  EXPECT_EQ(from_file.message(), from_handle.message());
  EXPECT_FALSE(from_file.message().empty());
}

TEST(SpmProcessorTest, UnavailableLibraryFailsCreate) {
  // The inverse guard: this test runs only where SentencePiece is unavailable. There Create fails
  // with UNAVAILABLE even for a valid model.
  if (!nlp::testing_spm::SkipSentencePieceTests()) GTEST_SKIP() << "SentencePiece is available";
  EXPECT_EQ(SpmProcessor::Create(Params("spm.model"), std::make_shared<const StringFileHandle>(
                                                          nlp::testing_spm::HelloWorldModel()))
                .status()
                .code(),
            absl::StatusCode::kUnavailable);
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
