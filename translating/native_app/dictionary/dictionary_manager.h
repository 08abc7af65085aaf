// The engine's entry object: holds the merged dictionaries of one language pair and answers
// translate requests with them.
//
//   DictionaryManager manager;
//   if (manager.LoadDictionary(es_to_en) == DICT_OK) {
//     TranslateResponse response = manager.DoTranslate(request);
//   }
//
// A pair with English on one side (direct) uses one dictionary, in slot 0. A pair of two other
// languages (bridged) uses two: slot 0 translates the source into English and slot 1 English into
// the target; each request then runs through both. Loading a spec equivalent to the one a slot
// already holds (`DictSpecEquivalent`: languages, variant, directory) keeps that dictionary and
// reads nothing, so new rule files are read only with a new dictionary. A failed load leaves its
// slot empty, and no translation ever reaches an empty slot: it is answered with
// `RESULT_ERROR_NOT_READY` instead.
//
// Errors: loads return the merged dictionary's `DictErr` unchanged. Caller mistakes stop the
// process: a slot other than 0 or 1, fewer than one worker, a null `outputs`.
//
// Thread-safety: loads, unloads and translations run entirely under one recursive mutex, so they
// never overlap. The two `FullyLoaded` queries take no lock; the flags they read are atomic, but
// the dictionary they ask may be replaced by a load running at the same time, so callers do not
// query while loading (the translator calls everything from its serial queue).
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_MANAGER_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_MANAGER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/offline/service/offline_service.pb.h"

class ThreadPool;

namespace translating {
namespace native_app {
namespace mergeddict {

class DictionaryManager {
 public:
  using DictSpec = translating::offline::service::DictSpec;
  using TranslateRequest = translating::offline::service::TranslateRequest;
  using TranslateResponse = translating::offline::service::TranslateResponse;

  // Both slots empty; not loaded, not bridged.
  DictionaryManager();
  // Releases both slots.
  ~DictionaryManager();

  DictionaryManager(const DictionaryManager&) = delete;
  DictionaryManager& operator=(const DictionaryManager&) = delete;

  // Loads a direct pair into slot 0. The manager is loaded (direct) exactly when this returns 0;
  // a dictionary a bridged load left in slot 1 stays there unused.
  DictErr LoadDictionary(const DictSpec& spec);

  // Loads `first` (source to English) into slot 0 and, when that succeeded, `second` (English to
  // target) into slot 1; returns the code of the last load tried. Only when both succeed is the
  // manager loaded (bridged). A failure keeps the flags as they were, except that a manager whose
  // loaded pair lost or changed one of its dictionaries is no longer loaded.
  DictErr LoadDictionaryBridged(const DictSpec& first, const DictSpec& second);

  // Loads `spec` into `slot` (0 or 1) unless the slot holds an equivalent dictionary. The caller
  // holds the lock.
  DictErr LoadDictionaryUnsafe(const DictSpec& spec, int slot);

  // Releases slot 0, and slot 1 when bridged; the manager is no longer loaded. Always 0.
  DictErr UnloadDictionary();
  // Releases `slot` (0 or 1). The caller holds the lock and keeps the flags right. Always 0.
  DictErr UnloadDictionaryUnsafe(int slot);

  // Whether the last load succeeded. Takes no lock.
  bool FullyLoaded() const;
  // Whether the loaded dictionaries serve `source` to `target` (either direction; an empty code
  // stands for the language the dictionary was loaded with). Takes no lock.
  bool FullyLoaded(const std::string& source, const std::string& target) const;

  // Translates one request: through slot 0, or slot 0 then slot 1 when bridged. A bridged
  // response carries no lexicon items; its source transliteration (on request) is the first
  // pass's, everything else the second pass's. When the first pass fails its result is the
  // answer. `RESULT_ERROR_NOT_READY` alone when not loaded.
  TranslateResponse DoTranslate(const TranslateRequest& request);

  // Translates each input into `outputs` (one translation per input), handing `pool` (may be
  // null) and `num_workers` to the phrase-based decoding. True at once for no inputs (`outputs`
  // untouched); false when not loaded or a pass failed (after a failed second pass `outputs`
  // holds the English of the first).
  bool DoTranslate(const std::vector<absl::string_view>& inputs, ThreadPool* pool, int num_workers,
                   std::vector<std::string>* outputs);

 private:
  // LoadDictionaryUnsafe; `*kept` tells whether the slot's equivalent dictionary stayed.
  DictErr LoadSlot(const DictSpec& spec, int slot, bool* kept);
  // The dictionaries the loaded pair translates with, or false when one of them is missing.
  bool LoadedDictionaries(const MergedDictionary** first, const MergedDictionary** second) const;

  std::recursive_mutex mutex_;
  std::shared_ptr<MergedDictionary> dictionaries_[2];
  std::atomic<bool> bridged_{false};
  std::atomic<bool> fully_loaded_{false};
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_MANAGER_H_
