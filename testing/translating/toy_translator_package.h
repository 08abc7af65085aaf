// A toy second-generation translator package for tests and the example program: the toy hybrid
// model (hybrid_toy_model.h) with SentencePiece tokenizers on both sides, trained with
// `spm_train` so that every word is one piece, and the two spec files that the translator reads.
//
//   ASSIGN_OR_RETURN(translating_testing::ToyTranslatorPackage package,
//                    translating_testing::WriteToyTranslatorPackage(directory));
//   ... Translator::Create(package.model_spec, package.processor_spec, package.files, "", 1) ...
//
// With the default options the package translates Spanish into English word for word:
// "el perro ve el gato" gives the pieces of "the dog sees the cat", and "ñu", which has no
// translation, decodes to the target's unk id. Files written into the directory:
// - "es.spm.model" and "en.spm.model": SentencePiece models (BPE) whose pieces hold each word
//   with its word-boundary mark, "▁." and ".";
// - "encoder.tflite", "decoder_init.tflite", "decoder_step.tflite": the toy hybrid model, with
//   the SentencePiece ids as its vocabularies;
// - "translation_model.pb": a `TranslationModelSpec` with the language codes, hybrid model
//   parameters (SentencePiece on both sides, step multiplier 2, beam width 2, dynamic shapes,
//   batches of up to 4 sentences of up to 32 ids) and metadata;
// - "processor_spec.pb": a `PrePostProcessorSpec` for the pair with the component
//   "PreprocAddPeriod/add_period:max_sent_len=30" and the todo "add_period".
//
// Training needs the `spm_train` program on the PATH (Debian package sentencepiece).
#ifndef TESTING_TRANSLATING_TOY_TRANSLATOR_PACKAGE_H_
#define TESTING_TRANSLATING_TOY_TRANSLATOR_PACKAGE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "testing/translating/hybrid_toy_model.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace translating_testing {

inline constexpr char kToyModelSpecFile[] = "translation_model.pb";
inline constexpr char kToyProcessorSpecFile[] = "processor_spec.pb";

struct ToyTranslatorPackageOptions {
  std::string source_language = "es";
  std::string target_language = "en";
  // Source word and its translation, one word each.
  std::vector<std::pair<std::string, std::string>> words = {
      {"el", "the"}, {"perro", "dog"}, {"ve", "sees"}, {"gato", "cat"}};
  // Source words without a translation.
  std::vector<std::string> untranslated_words = {"ñu"};
};

struct ToyTranslatorPackage {
  std::string directory;
  quillmere::device::mt::embedded::TranslationModelSpec model_spec;
  translating::offline::prepostprocessor::PrePostProcessorSpec processor_spec;
  // The toy model's options: vocabulary sizes, ids and the dictionary in SentencePiece ids.
  HybridToyOptions toy;
  // Piece ("▁" + word, "▁.", ".") to id, per side.
  std::map<std::string, int32_t> source_pieces;
  std::map<std::string, int32_t> target_pieces;
  // Every model file (the two SentencePiece models and the three models) under its name, as
  // the translator's file-handle form takes them.
  FileHandleMap files;
};

// Writes the package into `directory` (created when missing; files of the same names are
// replaced). Fails when a directory or file cannot be written, when `spm_train` cannot be run
// or fails, or when its models lack a whole-word piece.
absl::StatusOr<ToyTranslatorPackage> WriteToyTranslatorPackage(
    const std::string& directory,
    const ToyTranslatorPackageOptions& options = ToyTranslatorPackageOptions());

}  // namespace translating_testing

#endif  // TESTING_TRANSLATING_TOY_TRANSLATOR_PACKAGE_H_
