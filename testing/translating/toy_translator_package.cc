/*
 * Builds a toy translator package in a directory by training one SentencePiece model per language
 * and assembling the toy hybrid model and two spec files around them. For each side, Train writes
 * a corpus from Corpus, runs spm_train through TrainSentencePiece, reads back the model and
 * indexes its pieces by id. WriteToyTranslatorPackage then turns those ids into the toy
 * dictionary, generates the three model files and fills the model and processor specs. Every file
 * is written to disk, and the model files are also kept in memory as handles.
 */
#include "testing/translating/toy_translator_package.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/sentencepiece/sentencepiece_model.pb.h"

extern char** environ;

namespace translating_testing {
namespace {

namespace fs = std::filesystem;

// The SentencePiece word-boundary mark; prefixed to a word it names that word's whole-word piece,
// e.g. "▁el".
constexpr char kWordBoundary[] = "\u2581";

absl::Status WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The state is checked only after close, so a failed open, write or flush all end up here as one
  // failure.
  if (!out) return absl::InternalError(absl::StrCat("Could not write ", path.string()));
  return absl::OkStatus();
}

absl::StatusOr<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return absl::InternalError(absl::StrCat("Could not read ", path.string()));
  // Reads in binary mode so the model bytes reach the proto parser unchanged.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `spm_train` over `corpus` into `prefix`.model (and `prefix`.vocab), without a shell and
// with its output discarded. BPE with a soft vocabulary limit merges until every word of the
// corpus is one piece.
absl::Status TrainSentencePiece(const fs::path& corpus, const fs::path& prefix) {
  // character_coverage=1.0 keeps every character of the corpus, such as the "ñ" in "ñu", as a
  // regular piece instead of folding rare ones into unk.
  std::vector<std::string> args = {
      "spm_train",
      "--input=" + corpus.string(),
      "--model_prefix=" + prefix.string(),
      "--model_type=bpe",
      "--vocab_size=1000",
      "--hard_vocab_limit=false",
      "--character_coverage=1.0",
      "--num_threads=1",
      "--minloglevel=2",
  };
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change until the spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr are reopened on /dev/null, so spm_train's logging never reaches
  // the test output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number instead of setting errno, which is why
  // spawned goes to strerror.
  const int spawned = posix_spawnp(&pid, "spm_train", &actions, nullptr, argv.data(), environ);
  // The child holds its own copy of the file actions, so they can be destroyed as soon as the
  // spawn returns.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return absl::FailedPreconditionError(
        absl::StrCat("Could not run spm_train: ", std::strerror(spawned)));
  }
  int wait_status = 0;
  // A signal can interrupt waitpid, so it is retried on EINTR; any other error gives up.
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return absl::InternalError("Could not wait for spm_train");
  }
  // Both a nonzero exit and death by a signal count as failure; the raw wait status goes into the
  // message.
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    return absl::InternalError(
        absl::StrCat("spm_train failed on ", corpus.string(), " (wait status ", wait_status, ")"));
  }
  return absl::OkStatus();
}

// The trained model's file bytes, a map from piece text to id, and the ids of the special pieces,
// which stay -1 until they are found.
struct TrainedModel {
  std::string bytes;
  std::map<std::string, int32_t> pieces;
  int32_t unk_id = -1;
  int32_t bos_id = -1;
  int32_t eos_id = -1;
};

// Trains a model named `name` in `directory` on `lines` and checks that each of `required` is a
// piece of it. Only the model file stays behind.
absl::StatusOr<TrainedModel> Train(const fs::path& directory, const std::string& name,
                                   const std::vector<std::string>& lines,
                                   const std::vector<std::string>& required) {
  // For name "es.spm", the corpus is "es.spm.corpus.txt", and spm_train writes "es.spm.model" and
  // "es.spm.vocab".
  const fs::path corpus = directory / (name + ".corpus.txt");
  const fs::path prefix = directory / name;
  absl::Status status = WriteFile(corpus, absl::StrJoin(lines, "\n") + "\n");
  // spm_train runs only if the corpus was written.
  if (status.ok()) status = TrainSentencePiece(corpus, prefix);
  // Cleanup runs whatever the status and ignores removal errors; the .vocab file is not used.
  std::error_code ignored;
  fs::remove(corpus, ignored);
  fs::remove(fs::path(prefix.string() + ".vocab"), ignored);
  if (!status.ok()) return status;

  TrainedModel model;
  absl::StatusOr<std::string> bytes = ReadFile(prefix.string() + ".model");
  if (!bytes.ok()) return bytes.status();
  model.bytes = *std::move(bytes);
  nvo_spm::ModelProto proto;
  if (!proto.ParseFromString(model.bytes)) {
    return absl::InternalError(absl::StrCat("spm_train wrote no model for ", name));
  }
  // A piece's SentencePiece id is its index in the proto, so the loop counter is recorded as the
  // id.
  for (int id = 0; id < proto.pieces_size(); ++id) {
    const nvo_spm::ModelProto::SentencePiece& piece = proto.pieces(id);
    model.pieces.emplace(piece.piece(), id);
    // unk is found by its piece type, while the begin and end pieces are found by their text.
    if (piece.type() == nvo_spm::ModelProto::SentencePiece::UNKNOWN) model.unk_id = id;
    if (piece.piece() == "<s>") model.bos_id = id;
    if (piece.piece() == "</s>") model.eos_id = id;
  }
  // A missing "<s>" is allowed because the start id falls back to the end id.
  if (model.unk_id < 0 || model.eos_id < 0) {
    return absl::InternalError(absl::StrCat("The model for ", name, " has no unk or end piece"));
  }
  // These checks ensure that every .at() lookup on these pieces in WriteToyTranslatorPackage finds
  // its key.
  for (const std::string& piece : required) {
    if (!model.pieces.count(piece)) {
      return absl::InternalError(
          absl::StrCat("spm_train made no whole-word piece \"", piece, "\" for ", name));
    }
  }
  return model;
}

// Training lines: every word, then a full stop attached to the last word and one standing alone,
// so that both "▁." and "." become pieces.
std::vector<std::string> Corpus(const std::vector<std::string>& words) {
  // For words {"el", "gato"} this gives "el gato." and "el gato .", which yield "." and "▁."
  // respectively.
  const std::string sentence = absl::StrJoin(words, " ");
  return {sentence + ".", sentence + " ."};
}

}  // namespace

absl::StatusOr<ToyTranslatorPackage> WriteToyTranslatorPackage(
    const std::string& directory, const ToyTranslatorPackageOptions& options) {
  std::error_code error;
  // Fails when a path component exists as a regular file, which the error test relies on.
  fs::create_directories(directory, error);
  if (error) {
    return absl::InternalError(
        absl::StrCat("Could not create ", directory, ": ", error.message()));
  }
  const fs::path root(directory);

  std::vector<std::string> source_words, target_words;
  // Both sides need the two full-stop pieces because the dictionary maps each of them onto the
  // target's.
  std::vector<std::string> source_required = {absl::StrCat(kWordBoundary, "."), "."};
  std::vector<std::string> target_required = source_required;
  for (const auto& [source, target] : options.words) {
    source_words.push_back(source);
    target_words.push_back(target);
    source_required.push_back(kWordBoundary + source);
    target_required.push_back(kWordBoundary + target);
  }
  // Untranslated words are required only as source pieces and get no dictionary entry.
  for (const std::string& word : options.untranslated_words) {
    source_words.push_back(word);
    source_required.push_back(kWordBoundary + word);
  }
  const std::string source_model_file = options.source_language + ".spm.model";
  const std::string target_model_file = options.target_language + ".spm.model";
  // The source side is trained first; if it fails, the target is never trained.
  absl::StatusOr<TrainedModel> source =
      Train(root, options.source_language + ".spm", Corpus(source_words), source_required);
  if (!source.ok()) return source.status();
  absl::StatusOr<TrainedModel> target =
      Train(root, options.target_language + ".spm", Corpus(target_words), target_required);
  if (!target.ok()) return target.status();

  ToyTranslatorPackage package;
  package.directory = directory;
  package.source_pieces = source->pieces;
  package.target_pieces = target->pieces;

  HybridToyOptions& toy = package.toy;
  toy.source_vocabulary_size = static_cast<int>(source->pieces.size());
  toy.target_vocabulary_size = static_cast<int>(target->pieces.size());
  toy.target_unk_id = target->unk_id;
  toy.end_id = target->eos_id;
  // When the target model has no "<s>" piece, the end id also serves as the start id.
  toy.start_id = target->bos_id >= 0 ? target->bos_id : target->eos_id;
  // The default dictionary in HybridToyOptions is dropped, so only SentencePiece ids appear as
  // keys.
  toy.dictionary.clear();
  // Source end-of-sentence maps to target end-of-sentence, so a translated sentence ends with
  // end_id.
  toy.dictionary[source->eos_id] = target->eos_id;
  for (const std::string& stop : {absl::StrCat(kWordBoundary, "."), std::string(".")}) {
    toy.dictionary[source->pieces.at(stop)] = target->pieces.at(stop);
  }
  // If a source word is listed twice, the later pair's translation overwrites the earlier one.
  for (const auto& [source_word, target_word] : options.words) {
    toy.dictionary[source->pieces.at(kWordBoundary + source_word)] =
        target->pieces.at(kWordBoundary + target_word);
  }

  // The map writes files in name order, and each name comes from the options or from toy's file
  // fields.
  std::map<std::string, std::string> files = {
      {source_model_file, source->bytes},
      {target_model_file, target->bytes},
      {toy.encoder_file, HybridToyEncoder(toy)},
      {toy.decoder_init_file, HybridToyDecoderInit(toy)},
      {toy.decoder_step_file, HybridToyDecoderStep(toy)},
  };

  quillmere::device::mt::embedded::TranslationModelSpec& spec = package.model_spec;
  spec.add_aux_strings_1(options.source_language);
  spec.add_aux_strings_2(options.target_language);
  *spec.mutable_hybrid_model_params() = HybridToyParams(toy);
  spec.mutable_hybrid_model_params()->mutable_source_spm_params()->set_model_filename(
      source_model_file);
  spec.mutable_hybrid_model_params()->mutable_target_spm_params()->set_model_filename(
      target_model_file);
  quillmere::device::mt::embedded::Metadata* metadata = spec.mutable_metadata();
  metadata->set_name(
      absl::StrCat("toy_", options.source_language, "_", options.target_language));
  // The build date is a fixed value rather than the current date.
  metadata->mutable_build_date()->set_year(2026);
  metadata->mutable_build_date()->set_month(1);
  metadata->mutable_build_date()->set_day(1);

  translating::offline::prepostprocessor::PrePostProcessorSpec& processor =
      package.processor_spec;
  processor.add_source_languages(options.source_language);
  processor.add_target_languages(options.target_language);
  processor.add_preproc_components("PreprocAddPeriod/add_period:max_sent_len=30");
  translating::offline::prepostprocessor::PrePostProcessorSpec::Config* config =
      processor.add_configs();
  config->set_source_language(options.source_language);
  config->set_target_language(options.target_language);
  config->add_preproc_source_todos("add_period");

  for (const auto& [name, bytes] : files) {
    // The handle is built from the same bytes that were written, so the disk and memory copies
    // match.
    if (absl::Status status = WriteFile(root / name, bytes); !status.ok()) return status;
    package.files[name] = MakeStringFileHandle(bytes);
  }
  // The two spec files are written only to disk and are not added to package.files.
  if (absl::Status status = WriteFile(root / kToyModelSpecFile, spec.SerializeAsString());
      !status.ok()) {
    return status;
  }
  if (absl::Status status =
          WriteFile(root / kToyProcessorSpecFile, processor.SerializeAsString());
      !status.ok()) {
    return status;
  }
  return package;
}

}  // namespace translating_testing
