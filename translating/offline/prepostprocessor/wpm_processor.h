// Converts between the words of a sentence and the ids of a neural model whose vocabulary is
// made of word pieces: words are cleaned, cut into pieces by the WordPiece model and looked up in
// the vocabulary; ids are looked up and their pieces joined back into words.
//
//   WpmProcessor processor;
//   RETURN_IF_ERROR(processor.Load(params, file_handles));
//   std::vector<int> ids;
//   std::vector<int> starts;
//   RETURN_IF_ERROR(processor.ConvertTokensToSequence(tokens, &ids, &starts));  // ... </s>
//
// A token loses one "</s>" at its end and then one "<s>" at its start, its extra ASCII white
// space, and is lower-cased when the parameters ask for it, before it is cut into pieces. The
// ids of a sentence always end with the vocabulary's end-of-sentence id. Going back, a piece
// that begins with the word-begin marker U+2581 starts a word and others continue the last one;
// "</s>" is skipped wherever it stands.
//
// Errors: Load passes on the file layer's errors with this class's location added and reports
// "Failed to initialize WPM from file: <path>", "Failed to find file handle for the file:
// <name>" (NOT_FOUND), "Failed to initialize WPM from memory region." and a vocabulary that
// breaks its format (INVALID_ARGUMENT). ConvertTokensToSequence fails with "Could not encode word
// with WPM" when the model cannot cut a word; ConvertSequenceToTokens never fails.
//
// Thread-safety: Load must not run concurrently with anything else on the processor; once
// loaded, both conversions only read and may run concurrently.
#ifndef TRANSLATING_OFFLINE_PREPOSTPROCESSOR_WPM_PROCESSOR_H_
#define TRANSLATING_OFFLINE_PREPOSTPROCESSOR_WPM_PROCESSOR_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/lexiscop/nmt_decoder/vocab.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "translating/offline/translator/hybrid/wpm_processor_params.pb.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

class WpmProcessor {
 public:
  using FileHandleMap =
      std::map<std::string, std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>;

  WpmProcessor();
  WpmProcessor(const WpmProcessor&) = delete;
  WpmProcessor& operator=(const WpmProcessor&) = delete;
  ~WpmProcessor();

  // Loads the WordPiece model and the vocabulary named by `params` from files below `directory`
  // (a file name beginning with '/' is used as it stands).
  absl::Status Load(const quillmere::device::ops::WpmProcessorParams& params,
                    absl::string_view directory);
  // Loads them from the handles that `file_handles` holds under their file names.
  absl::Status Load(const quillmere::device::ops::WpmProcessorParams& params,
                    const FileHandleMap& file_handles);

  // Replaces `*ids` by the ids of `tokens` followed by the end-of-sentence id and, when
  // `token_starts` is given, replaces it by the index in `*ids` of each token's first id.
  absl::Status ConvertTokensToSequence(absl::Span<const std::string> tokens, std::vector<int>* ids,
                                       std::vector<int>* token_starts) const;

  // Replaces `*words` by the words that the pieces of `ids` make and, when `token_starts` is
  // given, replaces it by the position in `ids` of each word's first piece. An id outside the
  // vocabulary reads as an empty piece. Always OK.
  absl::Status ConvertSequenceToTokens(absl::Span<const int> ids, std::vector<std::string>* words,
                                       std::vector<int>* token_starts) const;

  const varok_nmt::Vocab* vocab() const { return vocab_.get(); }

 private:
  // The token after the marker, white-space and case clean-up.
  std::string CleanToken(absl::string_view token) const;

  quillmere::device::ops::WpmProcessorParams params_;
  std::unique_ptr<nlp::WordPiecePreprocessor> word_piece_preprocessor_;
  std::unique_ptr<varok_nmt::Vocab> vocab_;
};

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PREPOSTPROCESSOR_WPM_PROCESSOR_H_
