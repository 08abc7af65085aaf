/*
 * Keeps up to two merged dictionaries in slots and routes translations through one of them or
 * through both in turn. Every load goes through LoadSlot. It keeps a slot's dictionary when the
 * new spec is equivalent; otherwise it empties the slot, builds the new dictionary, and leaves the
 * slot empty if that load fails. The bridged_ and fully_loaded_ flags are set only by the public
 * load and unload calls. Through LoadedDictionaries, they decide which slots a translation or a
 * FullyLoaded query uses. The public loads, unloads and translations hold mutex_ for their whole
 * run, while the Unsafe variants and the FullyLoaded queries take no lock.
 */
#include "translating/native_app/dictionary/dictionary_manager.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"
#include "translating/offline/service/dict_spec_util.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::translating::offline::service::DictSpecEquivalent;
using ::translating::offline::service::RESULT_ERROR_NOT_READY;
using ::translating::offline::service::RESULT_SUCCESS;

// CHECK ends the process on any other value, so no slot index ever goes past the two-element
// array.
void CheckSlot(int slot) { CHECK(slot == 0 || slot == 1) << "slot must be 0 or 1, is " << slot; }

}  // namespace

DictionaryManager::DictionaryManager() = default;

DictionaryManager::~DictionaryManager() = default;

DictErr DictionaryManager::LoadDictionaryUnsafe(const DictSpec& spec, int slot) {
  bool kept = false;
  return LoadSlot(spec, slot, &kept);
}

DictErr DictionaryManager::LoadSlot(const DictSpec& spec, int slot, bool* kept) {
  CheckSlot(slot);
  std::shared_ptr<MergedDictionary>& dictionary = dictionaries_[slot];
  *kept = dictionary != nullptr && DictSpecEquivalent(dictionary->dict_spec(), spec);
  if (*kept) return DICT_OK;
  // The old dictionary goes before the new one is read, so two never sit in memory at once.
  dictionary.reset();
  dictionary = std::make_shared<MergedDictionary>(spec);
  const DictErr code = dictionary->Load();
  // A failed load never leaves a partly read dictionary in the slot, so LoadedDictionaries then
  // sees null.
  if (code != DICT_OK) dictionary.reset();
  return code;
}

DictErr DictionaryManager::LoadDictionary(const DictSpec& spec) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const DictErr code = LoadDictionaryUnsafe(spec, 0);
  // A direct load never uses slot 1, whatever an earlier bridged load left there.
  bridged_ = false;
  fully_loaded_ = code == DICT_OK;
  return code;
}

DictErr DictionaryManager::LoadDictionaryBridged(const DictSpec& first, const DictSpec& second) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bool first_kept = false;
  // This starts true because, when the first load fails, slot 1 is never touched; it becomes false
  // only when a second load actually replaces slot 1.
  bool second_kept = true;
  DictErr code = LoadSlot(first, 0, &first_kept);
  if (code == DICT_OK) code = LoadSlot(second, 1, &second_kept);
  if (code == DICT_OK) {
    bridged_ = true;
    fully_loaded_ = true;
    return code;
  }
  // The pair loaded before keeps working only while its dictionaries are still in place.
  if (!first_kept || (bridged_ && !second_kept)) fully_loaded_ = false;
  return code;
}

DictErr DictionaryManager::UnloadDictionaryUnsafe(int slot) {
  CheckSlot(slot);
  dictionaries_[slot].reset();
  return DICT_OK;
}

DictErr DictionaryManager::UnloadDictionary() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  UnloadDictionaryUnsafe(0);
  // Slot 1 is released only when the last successful load was bridged. bridged_ itself stays set,
  // but with fully_loaded_ false, LoadedDictionaries refuses before reading it.
  if (bridged_) UnloadDictionaryUnsafe(1);
  fully_loaded_ = false;
  return DICT_OK;
}

bool DictionaryManager::FullyLoaded() const { return fully_loaded_; }

bool DictionaryManager::FullyLoaded(const std::string& source, const std::string& target) const {
  const MergedDictionary* first = nullptr;
  const MergedDictionary* second = nullptr;
  if (!LoadedDictionaries(&first, &second)) return false;
  if (second == nullptr) return first->IsFullyLoaded(source, target);
  // When bridged, slot 0 is asked only about the source and slot 1 only about the target, with an
  // empty code for the other side of each.
  return first->IsFullyLoaded(source, "") && second->IsFullyLoaded("", target);
}

bool DictionaryManager::LoadedDictionaries(const MergedDictionary** first,
                                           const MergedDictionary** second) const {
  // The out pointers are left untouched when this returns false here.
  if (!fully_loaded_) return false;
  *first = dictionaries_[0].get();
  *second = bridged_ ? dictionaries_[1].get() : nullptr;
  // A flag set while its slot is empty still yields false, so no translation reaches a null
  // dictionary.
  return *first != nullptr && (!bridged_ || *second != nullptr);
}

DictionaryManager::TranslateResponse DictionaryManager::DoTranslate(
    const TranslateRequest& request) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const MergedDictionary* first = nullptr;
  const MergedDictionary* second = nullptr;
  if (!LoadedDictionaries(&first, &second)) {
    TranslateResponse response;
    response.set_result(RESULT_ERROR_NOT_READY);
    return response;
  }
  if (second == nullptr) return first->DoTranslate(request);

  TranslateRequest first_request = request;
  // Neither pass asks for lexicon items, so a bridged response has none even when the request
  // wanted them.
  first_request.set_include_lexicon(false);
  TranslateResponse first_response = first->DoTranslate(first_request);
  // The second pass would translate whatever part of the text the first one managed and call it
  // a success; the first pass's failure is the answer instead.
  if (first_response.result() > RESULT_SUCCESS) {
    // Any result above RESULT_SUCCESS counts as a failure. The response then carries only that
    // result and the first pass's execution info.
    TranslateResponse response;
    response.set_result(first_response.result());
    *response.mutable_execution_info() = first_response.execution_info();
    return response;
  }

  // This copies the caller's request, so sentence splitting and the transliteration options carry
  // over to the second pass; only the text is swapped for the English.
  TranslateRequest second_request = request;
  second_request.set_include_lexicon(false);
  second_request.set_text(first_response.translation());
  TranslateResponse response = second->DoTranslate(second_request);
  if (request.include_transliteration()) {
    // The second pass's source is English, so the original source transliteration has to come from
    // the first pass.
    response.set_source_transliteration(first_response.source_transliteration());
  }
  return response;
}

bool DictionaryManager::DoTranslate(const std::vector<absl::string_view>& inputs,
                                    ThreadPool* pool, int num_workers,
                                    std::vector<std::string>* outputs) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // This is checked before outputs and before the loaded state, so an empty call succeeds even
  // with a null outputs or nothing loaded.
  if (inputs.empty()) return true;
  CHECK(outputs != nullptr) << "outputs";
  const MergedDictionary* first = nullptr;
  const MergedDictionary* second = nullptr;
  if (!LoadedDictionaries(&first, &second)) return false;
  const DecoderWorkerOption option(pool, num_workers);
  if (!first->DoTranslate(inputs, option, outputs)) return false;
  if (second == nullptr) return true;

  // The views point into the strings held by outputs. The second pass therefore writes into a
  // separate vector, and outputs is replaced only after that pass finishes; on failure, outputs
  // keeps the English.
  const std::vector<absl::string_view> english(outputs->begin(), outputs->end());
  std::vector<std::string> translations;
  if (!second->DoTranslate(english, option, &translations)) return false;
  *outputs = std::move(translations);
  return true;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
