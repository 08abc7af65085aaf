// The translator over the toy Spanish-to-English package: real SentencePiece tokenizers, the
// hybrid back-end and the pre/post-processor with the period trick.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"
#include "testing/translating/toy_translator_package.h"
#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::translating::offline::translator::base::TranslateInstance;
using ::translating::offline::translator::base::TranslationResult;

// Each suite writes the toy package once into a temporary directory and shares it through static
// pointers. Every test is skipped where SentencePiece is unavailable.
class ToyTranslatorTest : public ::testing::Test {
 protected:
  // Without SentencePiece this returns before anything is created, so `package_` and `directory_`
  // stay null and `SetUp` skips each test. If writing the package fails, the ASSERT leaves only
  // this function; `package_` stays null and each test then fails at `SetUp`'s ASSERT_NE.
  static void SetUpTestSuite() {
    if (!nlp::SentencePieceProcessor::IsAvailable()) return;
    // CTest runs each test in a process of its own, several at once.
    directory_ = new std::string(
        absl::StrCat(::testing::TempDir(), "/toy_translator_", getpid()));
    // The package is written under `*directory_`, and `TearDownTestSuite` removes that whole tree.
    absl::StatusOr<translating_testing::ToyTranslatorPackage> package =
        translating_testing::WriteToyTranslatorPackage(*directory_);
    ASSERT_TRUE(package.ok()) << package.status();
    package_ = new translating_testing::ToyTranslatorPackage(*std::move(package));
  }

  // A failed `remove_all` is reported through `ignored` rather than thrown, so cleanup never
  // aborts the suite. The null check covers the case where set-up returned early without
  // SentencePiece.
  static void TearDownTestSuite() {
    delete package_;
    package_ = nullptr;
    if (directory_ != nullptr) {
      std::error_code ignored;
      std::filesystem::remove_all(*directory_, ignored);
    }
    delete directory_;
    directory_ = nullptr;
  }

  void SetUp() override {
    // The skip must come before the ASSERT, because on such a machine `package_` is null by
    // design.
    if (!nlp::SentencePieceProcessor::IsAvailable()) GTEST_SKIP() << "no SentencePiece here";
    ASSERT_NE(package_, nullptr);
  }

  // `from_directory` picks between two ways of building the same translator: from the package
  // directory, or from a map of file handles copied from `package_->files`. EXPECT is used instead
  // of ASSERT because ASSERT only works in functions returning void. On failure this returns
  // nullptr, so callers must ASSERT_NE before using the result.
  static std::unique_ptr<Translator> CreateOrDie(bool from_directory) {
    absl::StatusOr<std::unique_ptr<Translator>> translator =
        from_directory ? Translator::Create(package_->model_spec, package_->processor_spec,
                                            package_->directory, "", 1)
                       : Translator::Create(package_->model_spec, package_->processor_spec,
                                            Translator::FileHandleMap(package_->files.begin(),
                                                                      package_->files.end()),
                                            "", 1);
    EXPECT_TRUE(translator.ok()) << translator.status();
    return translator.ok() ? *std::move(translator) : nullptr;
  }

  // On an error, or on a result count other than one, this returns an empty `TranslationResult`.
  // The caller's checks then fail on empty fields instead of indexing out of range.
  static TranslationResult TranslateOne(const Translator& translator, absl::string_view text) {
    absl::StatusOr<std::vector<TranslationResult>> results =
        translator.Translate("es", "en", {text});
    EXPECT_TRUE(results.ok()) << results.status();
    if (!results.ok() || results->size() != 1) return TranslationResult();
    return std::move((*results)[0]);
  }

  // Heap-allocated in `SetUpTestSuite` and deleted in `TearDownTestSuite`, so they live for the
  // whole suite.
  static std::string* directory_;
  static translating_testing::ToyTranslatorPackage* package_;
};

std::string* ToyTranslatorTest::directory_ = nullptr;
translating_testing::ToyTranslatorPackage* ToyTranslatorTest::package_ = nullptr;

TEST_F(ToyTranslatorTest, TranslatesWordForWordAndRemovesThePeriodTrick) {
  // Both creation paths must give the same translation. Streaming `from_directory` shows which
  // path failed.
  for (bool from_directory : {false, true}) {
    std::unique_ptr<Translator> translator = CreateOrDie(from_directory);
    ASSERT_NE(translator, nullptr);
    const TranslationResult result = TranslateOne(*translator, "el perro ve el gato");
    EXPECT_EQ(result.full_translation, "the dog sees the cat") << from_directory;
    EXPECT_TRUE(result.has_period_trick);
    ASSERT_THAT(result.instances, SizeIs(1));
    // The model translated the period that preprocessing added; postprocessing took it away.
    EXPECT_THAT(result.instances[0].postprocessor_input_text, testing::EndsWith("."));
  }
}

TEST_F(ToyTranslatorTest, UnknownWordIsReplacedByTheSourceWordItIsAlignedTo) {
  std::unique_ptr<Translator> translator = CreateOrDie(/*from_directory=*/false);
  ASSERT_NE(translator, nullptr);
  const TranslationResult result = TranslateOne(*translator, "el perro ve el ñu");
  EXPECT_EQ(result.full_translation, "the dog sees the ñu");
  ASSERT_THAT(result.instances, SizeIs(1));
  const TranslateInstance& instance = result.instances[0];
  // The model answered the unknown marker for "ñu".
  EXPECT_THAT(instance.model_output_ids, testing::Contains(package_->toy.target_unk_id));
  EXPECT_THAT(instance.detokenizer_output_tokens, testing::Not(testing::Contains("<unk>")));
  // The alignment has one row per source piece and one entry per target piece, without the end.
  ASSERT_THAT(instance.detokenizer_output_alignment_prob,
              SizeIs(instance.tokenizer_output_ids.size() - 1));
  for (const std::vector<float>& row : instance.detokenizer_output_alignment_prob) {
    EXPECT_THAT(row, SizeIs(instance.model_output_attention_prob.size() - 1));
  }
}

// One result comes back per input text, in input order. An empty text yields an empty translation,
// not an error. The pair is supported in one direction only.
TEST_F(ToyTranslatorTest, SeveralTextsAndAnUnsupportedPair) {
  std::unique_ptr<Translator> translator = CreateOrDie(/*from_directory=*/false);
  ASSERT_NE(translator, nullptr);
  EXPECT_TRUE(translator->IsLanguagePairSupported("es", "en"));
  EXPECT_FALSE(translator->IsLanguagePairSupported("en", "es"));
  absl::StatusOr<std::vector<TranslationResult>> results =
      translator->Translate("es", "en", {"el gato", "el perro ve el gato", ""});
  ASSERT_TRUE(results.ok()) << results.status();
  ASSERT_THAT(*results, SizeIs(3));
  EXPECT_EQ((*results)[0].full_translation, "the cat");
  EXPECT_EQ((*results)[1].full_translation, "the dog sees the cat");
  EXPECT_EQ((*results)[2].full_translation, "");
}

}  // namespace
}  // namespace translator
}  // namespace offline
}  // namespace translating
