/*
 * Tests the toy package end to end against a single copy written once per test suite into a
 * per-process temp directory. The tests check the directory listing and the in-memory handles,
 * parse both spec files back and compare them with the returned protos, and encode sample
 * sentences with the trained SentencePiece models. They also run source ids through
 * HybridToyTranslation to confirm that the toy dictionary gives the target sentence's ids. One
 * more test shows that an unusable directory makes the writer fail.
 */
#include "testing/translating/toy_translator_package.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "absl/strings/str_cat.h"
#include "google/protobuf/util/message_differencer.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"

namespace translating_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

// Returns an empty string when the file cannot be opened; callers compare contents instead of
// checking for errors.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ToyTranslatorPackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // CTest runs each test in a process of its own, several at once.
    directory_ = new std::string(
        absl::StrCat(::testing::TempDir(), "/toy_translator_package_", getpid()));
    // Clears anything a previous run with the same process id left behind.
    fs::remove_all(*directory_);
    absl::StatusOr<ToyTranslatorPackage> package = WriteToyTranslatorPackage(*directory_);
    // On failure this returns early with package_ still null, and SetUp then fails every test in
    // the suite.
    ASSERT_TRUE(package.ok()) << package.status();
    package_ = new ToyTranslatorPackage(*std::move(package));
  }
  static void TearDownTestSuite() {
    delete package_;
    package_ = nullptr;
    std::error_code ignored;
    // The package is deleted before the directory it was written to is removed.
    fs::remove_all(*directory_, ignored);
    delete directory_;
    directory_ = nullptr;
  }

  void SetUp() override { ASSERT_NE(package_, nullptr); }

  static std::string* directory_;
  static ToyTranslatorPackage* package_;
};

std::string* ToyTranslatorPackageTest::directory_ = nullptr;
ToyTranslatorPackage* ToyTranslatorPackageTest::package_ = nullptr;

TEST_F(ToyTranslatorPackageTest, WritesTheFilesTheSpecsName) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(*directory_)) {
    names.push_back(entry.path().filename().string());
  }
  // Exactly seven files are written: the five model files plus the two spec files.
  EXPECT_THAT(names, UnorderedElementsAre("es.spm.model", "en.spm.model", "encoder.tflite",
                                          "decoder_init.tflite", "decoder_step.tflite",
                                          "translation_model.pb", "processor_spec.pb"));
  for (const auto& [name, handle] : package_->files) {
    EXPECT_EQ(std::string(handle->data(), handle->length()),
              ReadFile(fs::path(*directory_) / name))
        << name;
  }
  // Only the five model files have handles; the spec files are absent from package.files.
  EXPECT_EQ(package_->files.size(), 5u);
}

TEST_F(ToyTranslatorPackageTest, ModelSpecParses) {
  quillmere::device::mt::embedded::TranslationModelSpec spec;
  ASSERT_TRUE(spec.ParseFromString(ReadFile(fs::path(*directory_) / kToyModelSpecFile)));
  // The file on disk must parse back into exactly the proto returned in the package.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(spec, package_->model_spec));
  EXPECT_THAT(spec.aux_strings_1(), ElementsAre("es"));
  EXPECT_THAT(spec.aux_strings_2(), ElementsAre("en"));
  ASSERT_TRUE(spec.has_hybrid_model_params());
  const auto& params = spec.hybrid_model_params();
  EXPECT_EQ(params.source_spm_params().model_filename(), "es.spm.model");
  EXPECT_EQ(params.target_spm_params().model_filename(), "en.spm.model");
  EXPECT_EQ(params.decoder_params().target_seq_len_multiplier(), 2);
  EXPECT_EQ(params.decoder_params().beam_search_params().hyps_per_beam(), 2);
  // The beam search end id is the target model's "</s>" id, which WriteToyTranslatorPackage copied
  // into toy.end_id.
  EXPECT_EQ(params.decoder_params().beam_search_params().end_id(),
            package_->target_pieces.at("</s>"));
  // Every model path in the spec must name a file that the package holds a handle for.
  for (const auto& [part, file] : params.model_paths()) {
    EXPECT_TRUE(package_->files.contains(file)) << part;
  }
  EXPECT_EQ(params.model_paths().size(), 3u);
  EXPECT_GT(params.inference_params().sequence_length(), 0);
  EXPECT_EQ(spec.metadata().name(), "toy_es_en");
}

TEST_F(ToyTranslatorPackageTest, ProcessorSpecParses) {
  translating::offline::prepostprocessor::PrePostProcessorSpec spec;
  ASSERT_TRUE(spec.ParseFromString(ReadFile(fs::path(*directory_) / kToyProcessorSpecFile)));
  EXPECT_THAT(spec.source_languages(), ElementsAre("es"));
  EXPECT_THAT(spec.target_languages(), ElementsAre("en"));
  EXPECT_THAT(spec.preproc_components(),
              ElementsAre("PreprocAddPeriod/add_period:max_sent_len=30"));
  ASSERT_EQ(spec.configs_size(), 1);
  EXPECT_EQ(spec.configs(0).source_language(), "es");
  EXPECT_EQ(spec.configs(0).target_language(), "en");
  EXPECT_THAT(spec.configs(0).preproc_source_todos(), ElementsAre("add_period"));
}

// The pieces and ids that `text` encodes to, the end-of-sentence piece last.
void Encode(const std::string& model_file, const std::string& text,
            std::vector<std::string>* pieces, std::vector<int32_t>* ids) {
  nlp::SentencePieceProcessor processor;
  ASSERT_TRUE(processor.Load(model_file).ok());
  // The "eos" extra option appends the end-of-sentence piece, so each result ends with "</s>".
  ASSERT_TRUE(processor.SetEncodeExtraOptions("eos").ok());
  std::vector<nlp::SentencePieceProcessor::Piece> encoded;
  ASSERT_TRUE(processor.Encode(text, &encoded).ok());
  for (const auto& piece : encoded) {
    pieces->push_back(piece.piece);
    ids->push_back(piece.id);
  }
}

TEST_F(ToyTranslatorPackageTest, SentencesEncodeIntoWholeWordPieces) {
  // Skips where SentencePiece cannot load models, since nothing here can encode without it.
  if (!nlp::SentencePieceProcessor::IsAvailable()) GTEST_SKIP() << "no SentencePiece here";
  const std::string source_model = *directory_ + "/es.spm.model";
  const std::string target_model = *directory_ + "/en.spm.model";
  struct Case {
    std::string model;
    std::string text;
    std::vector<std::string> pieces;
  };
  // A full stop after a space encodes as "▁.", and one attached to a word encodes as "."; both
  // forms are checked on each side.
  const std::vector<Case> cases = {
      {source_model, "el perro ve el gato .",
       {"▁el", "▁perro", "▁ve", "▁el", "▁gato", "▁.", "</s>"}},
      {source_model, "el perro ve el ñu.", {"▁el", "▁perro", "▁ve", "▁el", "▁ñu", ".", "</s>"}},
      {target_model, "the dog sees the cat .",
       {"▁the", "▁dog", "▁sees", "▁the", "▁cat", "▁.", "</s>"}},
      {target_model, "the cat.", {"▁the", "▁cat", ".", "</s>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> pieces;
    std::vector<int32_t> ids;
    Encode(c.model, c.text, &pieces, &ids);
    EXPECT_THAT(pieces, ElementsAreArray(c.pieces));
  }
}

TEST_F(ToyTranslatorPackageTest, ToyDictionaryMapsSourceIdsToTheTranslationsIds) {
  if (!nlp::SentencePieceProcessor::IsAvailable()) GTEST_SKIP() << "no SentencePiece here";
  struct Case {
    std::string source;
    std::string target;
    int unknown_position;  // where the target holds the unk id; -1 for none
  };
  // In the third case "ñu" has no translation, so the target is encoded with "cat" in its place,
  // and position 4, which is "▁ñu" in "▁el ▁perro ▁ve ▁el ▁ñu ▁. </s>", is replaced by the unk id.
  const std::vector<Case> cases = {
      {"el perro ve el gato .", "the dog sees the cat .", -1},
      {"el gato ve el perro.", "the cat sees the dog.", -1},
      {"el perro ve el ñu .", "the dog sees the cat .", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> source_pieces, target_pieces;
    std::vector<int32_t> source_ids, target_ids;
    Encode(*directory_ + "/es.spm.model", c.source, &source_pieces, &source_ids);
    Encode(*directory_ + "/en.spm.model", c.target, &target_pieces, &target_ids);
    if (c.unknown_position >= 0) target_ids[c.unknown_position] = package_->toy.target_unk_id;
    std::vector<int32_t> translated;
    // Each source id, including the trailing end-of-sentence id, is translated on its own.
    for (int32_t id : source_ids) translated.push_back(HybridToyTranslation(package_->toy, id));
    EXPECT_THAT(translated, ElementsAreArray(target_ids));
    // The source "</s>" must map to the target end id.
    EXPECT_EQ(translated.back(), package_->toy.end_id);
  }
  // The vocabulary sizes given to the toy model are the piece counts of the trained models.
  EXPECT_EQ(package_->toy.source_vocabulary_size,
            static_cast<int>(package_->source_pieces.size()));
  EXPECT_EQ(package_->toy.target_vocabulary_size,
            static_cast<int>(package_->target_pieces.size()));
}

TEST(ToyTranslatorPackageErrorsTest, UnwritableDirectoryFails) {
  const std::string file =
      absl::StrCat(::testing::TempDir(), "/toy_package_not_a_directory_", getpid());
  // A regular file now sits where the package directory's parent should be, so creating the
  // directory under it fails.
  std::ofstream(file) << "x";
  absl::StatusOr<ToyTranslatorPackage> package = WriteToyTranslatorPackage(file + "/package");
  EXPECT_FALSE(package.ok());
  std::remove(file.c_str());
}

}  // namespace
}  // namespace translating_testing
