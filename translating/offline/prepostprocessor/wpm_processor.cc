/*
 * Implements WpmProcessor. Both Load forms first set params_, then build the WordPiece
 * preprocessor from the model bytes, then build the vocabulary. One form reads files below a
 * directory; the other takes handles from a map keyed by file name. ConvertTokensToSequence cleans
 * each token, cuts it into pieces, maps the pieces to ids and appends the end-of-sentence id.
 * ConvertSequenceToTokens maps ids back to pieces and regroups them wherever a piece starts with
 * the word-begin marker. Both conversions dereference word_piece_preprocessor_ and vocab_, so a
 * successful Load must come first.
 */
#include "translating/offline/prepostprocessor/wpm_processor.h"

#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "file/base/path.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicode_text_utils.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::quillmere::device::ops::WpmProcessorParams;

// CleanToken strips these markers from the ends of tokens, and decoding compares whole pieces
// against kEos.
constexpr absl::string_view kBos = "<s>";
constexpr absl::string_view kEos = "</s>";

// The word-begin marker U+2581, made once.
const std::string& BowString() {
  // The string is built on the first call and never deleted, so it stays valid even during static
  // destruction.
  static const std::string* const bow =
      new std::string(nlp::UnicodeCharToUTF8(nlp::WordPiecePreprocessor::BOWCHAR));
  return *bow;
}

// The directory and name are joined, and a name starting with '/' is used as it stands. The joined
// path is written out before reading so that Load can name it in its errors.
absl::StatusOr<std::string> ReadBelow(absl::string_view directory, absl::string_view name,
                                      std::string* path) {
  *path = file::internal::JoinPathImpl(true, {directory, name});
  absl::StatusOr<std::vector<uint8_t>> bytes =
      podvault::FileUtils::GetInstance()->Read(*path);
  // A read failure is passed on with its code and message kept.
  if (!bytes.ok()) return util::StatusBuilder(bytes.status());
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

WpmProcessor::WpmProcessor() = default;
WpmProcessor::~WpmProcessor() = default;

absl::Status WpmProcessor::Load(const WpmProcessorParams& params, absl::string_view directory) {
  // params_ is replaced before any step can fail. A Load that fails part way can therefore leave
  // new params_, a newly built preprocessor and the previous vocab_ together.
  params_ = params;
  std::string path;
  ASSIGN_OR_RETURN(const std::string model, ReadBelow(directory, params.wpm_filename(), &path));
  word_piece_preprocessor_ = std::make_unique<nlp::WordPiecePreprocessor>();
  if (!word_piece_preprocessor_->LoadFromPbStr(model)) {
    return util::InvalidArgumentErrorBuilder() << "Failed to initialize WPM from file: " << path;
  }
  // `path` now holds the vocabulary path, so the errors that follow name that file.
  ASSIGN_OR_RETURN(const std::string vocab, ReadBelow(directory, params.vocab_filename(), &path));
  absl::StatusOr<std::unique_ptr<varok_nmt::Vocab>> created =
      varok_nmt::Vocab::Create(vocab.data(), vocab.size());
  // The vocabulary's own status is kept, with "vocabulary <path>" added. A vocabulary without
  // "</s>", for example, fails with a message containing "-1 != eos_id_".
  if (!created.ok()) return util::StatusBuilder(created.status()) << "vocabulary " << path;
  vocab_ = *std::move(created);
  return absl::OkStatus();
}

absl::Status WpmProcessor::Load(const WpmProcessorParams& params,
                                const FileHandleMap& file_handles) {
  params_ = params;
  const auto model = file_handles.find(params.wpm_filename());
  // A missing key and a null handle both give NOT_FOUND, naming the model file.
  if (model == file_handles.end() || model->second == nullptr) {
    return util::NotFoundErrorBuilder()
           << "Failed to find file handle for the file: " << params.wpm_filename();
  }
  const std::string model_bytes(model->second->data(), model->second->length());
  word_piece_preprocessor_ = std::make_unique<nlp::WordPiecePreprocessor>();
  if (!word_piece_preprocessor_->LoadFromPbStr(model_bytes)) {
    return util::InvalidArgumentErrorBuilder() << "Failed to initialize WPM from memory region.";
  }
  // The vocabulary is looked up only after the model has loaded. A map lacking both files
  // therefore reports the model file.
  const auto vocab = file_handles.find(params.vocab_filename());
  if (vocab == file_handles.end() || vocab->second == nullptr) {
    return util::NotFoundErrorBuilder()
           << "Failed to find file handle for the file: " << params.vocab_filename();
  }
  absl::StatusOr<std::unique_ptr<varok_nmt::Vocab>> created =
      varok_nmt::Vocab::Create(vocab->second->data(), vocab->second->length());
  if (!created.ok()) {
    return util::StatusBuilder(created.status()) << "vocabulary " << params.vocab_filename();
  }
  vocab_ = *std::move(created);
  return absl::OkStatus();
}

std::string WpmProcessor::CleanToken(absl::string_view token) const {
  // Exactly one "</s>" is removed from the end, then one "<s>" from the start. "<s>hello</s>"
  // becomes "hello", while "</s>hello" and "hello<s>" keep their markers.
  if (token.size() >= kEos.size() && absl::EndsWith(token, kEos)) {
    token.remove_suffix(kEos.size());
  }
  if (token.size() >= kBos.size() && absl::StartsWith(token, kBos)) {
    token.remove_prefix(kBos.size());
  }
  std::string word(token);
  // Runs of ASCII white space collapse to one space and the ends are trimmed, so "  new   york "
  // becomes "new york".
  absl::RemoveExtraAsciiWhitespace(&word);
  // Every step except LOWERCASE is ignored, and each LOWERCASE entry lower-cases the word again.
  for (const int step : params_.normalization_steps()) {
    if (step != WpmProcessorParams::LOWERCASE) continue;
    UnicodeText text;
    // `text` only points into `word`. `lower` is built in full before `word` is overwritten from
    // it.
    text.PointToUTF8(word.data(), static_cast<int>(word.size()));
    const UnicodeText lower = UnicodeToLower(text);
    word.assign(lower.utf8_data(), lower.utf8_length());
  }
  return word;
}

absl::Status WpmProcessor::ConvertTokensToSequence(absl::Span<const std::string> tokens,
                                                   std::vector<int>* ids,
                                                   std::vector<int>* token_starts) const {
  // Both outputs are cleared first, so earlier contents never remain. After a failure they hold
  // what the tokens before the failing one produced.
  ids->clear();
  if (token_starts != nullptr) token_starts->clear();
  std::vector<std::string> pieces;
  for (const std::string& token : tokens) {
    const std::string word = CleanToken(token);
    pieces.clear();
    if (!word_piece_preprocessor_->Encode(word, &pieces)) {
      return util::InvalidArgumentErrorBuilder() << "Could not encode word with WPM";
    }
    word_piece_preprocessor_->JoinUnkChars(&pieces);
    // The start is taken before the token's ids are appended. {"newyork", "abcdef"} gives ids 4 5
    // 7 8 9 2 and starts 0 2.
    const int start = static_cast<int>(ids->size());
    for (const int32_t id : vocab_->WordsToIds(pieces)) ids->push_back(id);
    if (token_starts != nullptr) token_starts->push_back(start);
  }
  // The end-of-sentence id is appended even for no tokens, which leaves ids equal to just that id.
  ids->push_back(vocab_->eos_id());
  return absl::OkStatus();
}

absl::Status WpmProcessor::ConvertSequenceToTokens(absl::Span<const int> ids,
                                                   std::vector<std::string>* words,
                                                   std::vector<int>* token_starts) const {
  words->clear();
  if (token_starts != nullptr) token_starts->clear();
  const std::string& bow = BowString();
  const size_t bow_length = bow.size();
  for (size_t i = 0; i < ids.size(); ++i) {
    // An id outside the vocabulary reads as an empty piece. In {99, 5}, id 99 gives "" and starts
    // a word at 0, then "york" is appended to it.
    const std::string piece = vocab_->IdToWord(ids[i]);
    // "</s>" is skipped wherever it stands, so {4, 2, 5} still joins into "newyork".
    if (piece == kEos) continue;
    const bool begins_word = absl::StartsWith(piece, bow);
    // A continuation piece with no word before it starts a word as it is. {2, 5} gives "york" with
    // start 1.
    if (!begins_word && !words->empty()) {
      words->back().append(piece);
      continue;
    }
    // The marker is cut off by its UTF-8 byte length.
    words->push_back(begins_word ? piece.substr(bow_length) : piece);
    if (token_starts != nullptr) token_starts->push_back(static_cast<int>(i));
  }
  return absl::OkStatus();
}

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
