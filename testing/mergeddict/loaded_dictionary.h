// Merged dictionary files loaded into a `MergedDictState` for tests of the readers: the files are
// copied into aligned memory, pass the five structure checks, and their segments are sorted into
// the state's role lists (encodings, source word lists, target word lists, phrases and n-grams,
// language models, transliterations, translates, the cost map) as the loader's cross-check does.
// Models and rule sets are not built, and an update segment is not applied.
//
//   std::unique_ptr<LoadedDictionary> dict = LoadedDictionary::Load("en", "es", files);
//   ASSERT_NE(dict, nullptr);
//   uint32_t number = LookupSrc(dict->state(), "cat");
#ifndef TESTING_MERGEDDICT_LOADED_DICTIONARY_H_
#define TESTING_MERGEDDICT_LOADED_DICTIONARY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "translating/native_app/dictionary/merged_dict_state.h"

namespace testing_mergeddict {

class LoadedDictionary {
 public:
  // Loads `files` (by name; loaded in name order) for translating `src` into `trg`. Null when a
  // structure check fails.
  static std::unique_ptr<LoadedDictionary> Load(const std::string& src, const std::string& trg,
                                                const std::map<std::string, std::string>& files);

  translating::native_app::mergeddict::MergedDictState& state() { return state_; }

 private:
  LoadedDictionary() = default;

  std::vector<std::vector<uint64_t>> storage_;
  translating::native_app::mergeddict::MergedDictState state_;
};

// Sorts the segments of `state->segments` into the role lists for `state->src_side`.
void AssignSegmentRoles(translating::native_app::mergeddict::MergedDictState* state);

}  // namespace testing_mergeddict

#endif  // TESTING_MERGEDDICT_LOADED_DICTIONARY_H_
