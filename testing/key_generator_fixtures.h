// A small keying world for the tests of the token coding utilities, the key generator and the
// mutable dictionary accessor: a trie token dictionary of romanised syllables and their initials
// (category 0, language 5, token strings stored reversed), a reconversion expander from katakana
// characters to syllables and a reverse-initial expander from syllables to initials, enrolled in
// a real data manager and named by the settings of engine "engine" for user "user".
//
//   KeyingWorld world;
//   world.Enroll();                                     // all three, with their settings
//   TokenDictionaryManager manager(&world.data_manager, &world.setting_manager, "engine", "user",
//                                  /*forward_order=*/false);
//   manager.RefreshData();
//
// Syllables: ka ki ku na ta ga; initials k n t g. Katakana: カ -> ka (-0.1), ga (-2.5);
// キ -> ki; ク -> ku; ナ -> na; タ -> ta; ン has no reconversion (the expander keeps it as it is).
// Reverse initials: ka ki ku -> k, na -> n, ta -> t (-0.5) and ta (-1.0), ga -> g.
#ifndef TESTING_KEY_GENERATOR_FIXTURES_H_
#define TESTING_KEY_GENERATOR_FIXTURES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander.pb.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "testing/token_dictionary_manager_fixtures.h"
#include "testing/token_expander_fixtures.h"

namespace key_generator_testing {

inline constexpr char kEngine[] = "engine";
inline constexpr char kUser[] = "user";
inline constexpr int kLanguage = 5;
inline constexpr uint64_t kInitialBit = uint64_t{1} << 21;

// Token ids of the syllables and initials.
inline constexpr uint64_t kKa = 1, kKi = 2, kKu = 3, kNa = 4, kTa = 5, kGa = 6;
inline constexpr uint64_t kK = 7 | kInitialBit, kN = 8 | kInitialBit, kT = 9 | kInitialBit,
                          kG = 10 | kInitialBit;

// The id of the character token of a katakana character (category 0).
inline uint64_t CharacterId(const std::string& character) {
  return static_cast<uint64_t>(::i18n_input::engine::string_utils::Utf8StringToChar32(character)) |
         (uint64_t{1} << 24);
}

inline const std::map<std::string, uint64_t>& Syllables() {
  static const auto* syllables = new std::map<std::string, uint64_t>{
      {"ka", kKa}, {"ki", kKi}, {"ku", kKu}, {"na", kNa}, {"ta", kTa},
      {"ga", kGa}, {"k", kK},   {"n", kN},   {"t", kT},   {"g", kG}};
  return *syllables;
}

struct KeyingWorld {
  ::i18n_input::engine::hmm::DataManager data_manager;
  ::i18n_input::engine::hmm::SettingManager setting_manager;

  // Enrols the token dictionary and, unless left out, the two expanders, each named by its
  // setting under `engine_id` (versioned engine ids included).
  void Enroll(const std::string& engine_id = kEngine, bool with_reconversion = true,
              bool with_reverse_initial = true) {
    using ::i18n_input::engine::hmm::proto::DataIdList;
    using ::i18n_input::engine::hmm::proto::TokenDictionaryDataSetting;
    std::vector<token_dictionary_testing::TokenEntry> tokens;
    for (const auto& [text, id] : Syllables()) {
      tokens.push_back({::i18n_input::engine::string_utils::ReverseUTF8String(text), id});
    }
    ASSERT_TRUE(token_dictionary_testing::EnrollTrieTokenDictionary(&data_manager, "tokens", tokens,
                                                                    0, kLanguage));
    TokenDictionaryDataSetting dictionaries;
    dictionaries.add_data_id("tokens");
    ASSERT_TRUE(setting_manager.EnrollSetting(
        engine_id, kUser, ::i18n_input::engine::hmm::proto::TOKEN_DICTIONARY_DATA_SETTING,
        dictionaries.SerializeAsString()));
    DataIdList expanders;
    if (with_reconversion) {
      EnrollExpander("reconversion", ::i18n_input::engine::hmm::proto::RECONVERSION,
                     /*keep_unmatched=*/true,
                     {{CharacterId("カ"), {kKa, kGa}, {-0.1f, -2.5f}},
                      {CharacterId("キ"), {kKi}, {-0.2f}},
                      {CharacterId("ク"), {kKu}, {-0.2f}},
                      {CharacterId("ナ"), {kNa}, {-0.1f}},
                      {CharacterId("タ"), {kTa}, {-0.1f}}});
      expanders.add_data_id("reconversion");
    }
    if (with_reverse_initial) {
      EnrollExpander("reverse_initial", ::i18n_input::engine::hmm::proto::REVERSE_INITIAL,
                     /*keep_unmatched=*/false,
                     {{kKa, {kK}, {0.0f}},
                      {kKi, {kK}, {0.0f}},
                      {kKu, {kK}, {0.0f}},
                      {kNa, {kN}, {0.0f}},
                      {kTa, {kT, kTa}, {-0.5f, -1.0f}},
                      {kGa, {kG}, {0.0f}}});
      expanders.add_data_id("reverse_initial");
    }
    ASSERT_TRUE(setting_manager.EnrollSetting(
        engine_id, kUser, ::i18n_input::engine::hmm::proto::TOKEN_EXPANDER_DATA_SETTING,
        expanders.SerializeAsString()));
  }

  void EnrollExpander(
      const std::string& id, ::i18n_input::engine::hmm::proto::TokenExpansionType type,
      bool keep_unmatched,
      const std::vector<::i18n_input::engine::hmm::TokenExpanderBuilderInterface::Entry>& entries) {
    ::i18n_input::engine::hmm::InMemoryTokenExpander expander(type, kLanguage, -1, keep_unmatched,
                                                              entries);
    ASSERT_TRUE(data_manager.EnrollData(
        id, ::i18n_input::engine::hmm::DataInfo(
                ::i18n_input::engine::hmm::proto::TOKEN_EXPANDER_DICTIONARY_DATA,
                token_expander_testing::ChunkOf(token_expander_testing::NamedImageOf(expander)))));
  }
};

}  // namespace key_generator_testing

#endif  // TESTING_KEY_GENERATOR_FIXTURES_H_
