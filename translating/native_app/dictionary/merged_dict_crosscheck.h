// The cross-check that turns a dictionary state with loaded files into a working one, the model
// sanity checks it runs, and a legacy loader that reads dictionary files by name.
//
//   MergedDictState state;
//   InitMergedDict("es", "en", "", "", "", "", "", "/models/es_en", &state);
//   state.files.push_back({file_bytes, file_size});     // memory the caller keeps alive
//   if (!InitAndCrosscheckLoadedDict(&state)) ...        // the state must not translate
//
// `InitAndCrosscheckLoadedDict` checks the files and their segments, sorts the segments by role
// (applying an update segment to a copy of the translates), checks the language model, reorder
// model and decoder options (which must also pass `LexiscopDecoder::CheckOptions` with the
// package's language model), builds the preprocessor, the phrase decoders and a neural decoder or
// translator, reads the rule sets, the lexicon and the transliteration models
// (merged_dict_setup.h) and decides whether the result is a usable dictionary. Every run rebuilds
// all members derived from the files; models and rules of the set-up steps are replaced when their
// step runs again and kept otherwise.
//
// Package files are outside data: every problem fails the run with an ERROR or WARNING line and
// never stops the process or reads outside a file. A failed state keeps what it built so far and
// must not be used for translation until the next `InitMergedDict`.
//
// Objects of other subsystems come from the state's model factory (merged_dict_model_factory.h).
// No lock of its own: runs under the dictionary manager's lock.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_CROSSCHECK_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_CROSSCHECK_H_

#include <string>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "translating/native_app/dictionary/merged_dict_state.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Checks `state->files` and builds the working state; false (with its log lines) on any failure.
bool InitAndCrosscheckLoadedDict(MergedDictState* state);

// The language-model payload: 8-byte aligned, version 1.0 or 1.1, a well-formed image that uses
// all but at most 15 of its bytes, and the "Thumbprint" word fingerprint. Creates
// `language_model`, which stays in the state whatever the outcome.
bool LangModelSanityCheck(MergedDictState* state);
// The reorder model is 8-byte aligned.
bool ReorderModelSanityCheck(MergedDictState* state);
// Parses the decoder options for `src` into `trg` into `*out`. Version 1.0 options get every
// "upp" element of a mode's preprocessing todo replaced by "upp_noseg".
bool DecoderOptionsSanityCheck(const MergedDictState* state, i18n::languages::Language src,
                               i18n::languages::Language trg, DecoderOptions* out);
// Whether the compound-splitter model parses as compound vocabularies. The load does not call it.
bool CompoundSplitterModelSanityCheck(MergedDictState* state);

// The legacy loader. Reads path_prefix + "_" + L1 + "_" + L2 + "_" + version + "_both.bin",
// "_from_<src>.bin" (and, for `LoadDictionaryAll`, "_from_<trg>.bin"), "_update.bin" and the
// optional "_ocrfrom_" files with `DictionaryUtil::ReadDictFile`, where L1 and L2 are the two codes
// in byte order, and runs the cross-check. The byte arrays in `files` then belong to the state
// until `UnloadDictionary`; call it before loading into the same state again.
// `LoadDictionary` returns whether every required file was read and the cross-check passed (and
// unloads otherwise); `LoadDictionaryAll` keeps whatever it read and always returns true.
bool LoadDictionary(absl::string_view path_prefix, const std::string& src, const std::string& trg,
                    absl::string_view version, MergedDictState* state);
bool LoadDictionaryAll(absl::string_view path_prefix, const std::string& src,
                       const std::string& trg, absl::string_view version, MergedDictState* state);
bool LoadDictionaryInternal(absl::string_view path_prefix, const std::string& src,
                            const std::string& trg, absl::string_view version, bool all,
                            MergedDictState* state);
// Frees the legacy loader's byte arrays in `files` and the patched translates, then
// `ReInitMergedDict`. Only for states filled by the legacy loader.
void UnloadDictionary(MergedDictState* state);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_CROSSCHECK_H_
