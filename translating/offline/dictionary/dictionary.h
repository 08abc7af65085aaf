// The offline bilingual lexicon: dictionary translations of a word or phrase, grouped by part of
// speech, from one read-only "BD00" file that serves both directions of a language pair.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Dictionary> lexicon,
//                    Dictionary::Create("en", "de", "/models/en_de/dictionary.bin"));
//   ASSIGN_OR_RETURN(auto groups, lexicon->Lookup("house"));   // {"noun": {"Haus", "Gebäude"}}
//
// Lexicon files are downloaded, so everything read from one is checked: the buffer is verified
// before use, the trie images are checked when mapped, and every index read from the mapping is
// bounds-checked; a bad file gives an error status, never a crash. The file is used in place and
// kept mapped for the object's life. A Dictionary is immutable and serves concurrent lookups.
#ifndef TRANSLATING_OFFLINE_DICTIONARY_DICTIONARY_H_
#define TRANSLATING_OFFLINE_DICTIONARY_DICTIONARY_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/marisa/trie.h"
#include "quillmere/device/mt/embedded/file_handle.h"

namespace translating {
namespace offline {
namespace dictionary {

struct IndexAndContentVectorFb;

class Dictionary {
 public:
  using FileHandle = quillmere::device::mt::embedded::FileHandle;
  // Part-of-speech key (lower-case name) -> target phrases in file order.
  using LookupResult = absl::flat_hash_map<std::string, std::vector<std::string>>;

  // Opens the lexicon at `path` (a path or a "file:"/"fd:" URI) for translating `source_lang`
  // into `target_lang`.
  static absl::StatusOr<std::unique_ptr<Dictionary>> Create(absl::string_view source_lang,
                                                            absl::string_view target_lang,
                                                            absl::string_view path);
  // The same over an opened file; the handle is kept for the object's life.
  static absl::StatusOr<std::unique_ptr<Dictionary>> Create(
      absl::string_view source_lang, absl::string_view target_lang,
      std::shared_ptr<const FileHandle> file_handle);

  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary();

  // The target phrases of `text` (matched byte for byte) by part of speech; an empty map when the
  // phrase is not in the lexicon or has no entries.
  absl::StatusOr<LookupResult> Lookup(absl::string_view text) const;

  absl::StatusOr<std::string> GetBuildDate() const { return build_date_; }
  // The requested codes in normal form.
  absl::string_view GetSourceLanguage() const { return source_lang_code_; }
  absl::string_view GetTargetLanguage() const { return target_lang_code_; }

 private:
  Dictionary(absl::string_view source_lang, absl::string_view target_lang,
             std::shared_ptr<const FileHandle> file_handle);

  absl::Status Load();

  std::shared_ptr<const FileHandle> file_handle_;
  marisa::Trie source_trie_;
  marisa::Trie target_trie_;
  const IndexAndContentVectorFb* mapping_ = nullptr;
  std::string source_lang_code_;
  std::string target_lang_code_;
  std::string build_date_;
};

}  // namespace dictionary
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_DICTIONARY_DICTIONARY_H_
