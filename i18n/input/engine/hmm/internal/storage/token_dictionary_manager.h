// TokenDictionaryManager: the token dictionaries of one engine presented as one token dictionary.
// It follows a setting that names any number of token dictionaries (a TokenDictionaryDataSetting),
// fetches them as shared models from the data manager, routes token-level questions to the right
// member, and merges the members' depth-first and breadth-first iterators into one of each kind.
//
//   TokenDictionaryManager manager(&data_manager, &setting_manager, engine_id, user_id,
//                                  /*forward_order=*/false);
//   if (manager.RefreshData()) ...          // reloaded: hand the manager to the decoders again
//   std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
//       manager.GetIterator());             // null while no member offers one
//
// Members are kept in a map keyed by (category, language), ascending; of two members with one
// key the first named wins, though both count towards the merged category and language. The
// manager's category is the members' common category, -1 when they differ and -2 when none is
// loaded; its language is their common language, 26 when they differ or none is loaded.
//
// Merged depth-first iterator: a push goes to every member iterator whose dictionary passes the
// push's category and language filters (-1 and 26 match anything) and keeps those that still
// match; matches come member by member in map order. After a target push, a match whose
// (category, encoded string) an earlier member already gave is dropped.
//
// Merged breadth-first iterator: inputs go to the members their category and language pass;
// entries come member by member in map order. Character tokens (bit 24) are given once per
// (path start vertex, category, encoded string) between two PrepareEntries. Status ids carry the
// member's index in their top 16 bits, so member status ids must fit in 48 bits. Adding an input
// that does not end after the prepared vertex makes the merge done until the next PrepareEntries.
//
// Errors: setting problems are logged at error severity and never stop the engine; a data id
// that names no model, or a model that is not a token dictionary, is skipped. Thread-safety:
// none; a manager and its iterators belong to one engine thread. Iterators hold member iterators
// of the dictionaries loaded when they were made: make new ones after a reload.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The setting type a manager follows: the forward-order one, or the plain one.
extern const proto::SettingType kTokenDictionaryManagerForwardOrderDataSettingTypes[1];
extern const proto::SettingType kTokenDictionaryManagerDataSettingTypes[1];

class TokenDictionaryManager : public SettingDelegate, public TokenDictionaryInterface {
 public:
  // Follows FORWARD_TOKEN_DICTIONARY_DATA_SETTING when `forward_order` is set, else
  // TOKEN_DICTIONARY_DATA_SETTING, of the engine for the user. Loads nothing: the first load
  // comes with the first RefreshData or ResetUserId. Both managers must outlive this one.
  TokenDictionaryManager(DataManagerInterface* data_manager,
                         SettingManagerInterface* setting_manager, const std::string& engine_id,
                         const std::string& user_id, bool forward_order);
  ~TokenDictionaryManager() override;
  TokenDictionaryManager(const TokenDictionaryManager&) = delete;
  TokenDictionaryManager& operator=(const TokenDictionaryManager&) = delete;

  // Reloads from the new setting text, whatever the type.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;
  // Re-reads the setting, or reloads when a member became obsolete. True when the dictionaries
  // were reloaded, which tells the owner to hand the manager to its decoders again.
  bool RefreshData();
  // Moves to another user (re-reading the setting, which reloads on a change), then reloads if a
  // member is obsolete; answers whether that last check reloaded.
  bool ResetUserId(const std::string& user_id);
  // Drops every member.
  void ReleaseTokenDictionaries();
  // The members' meta data, in map order, for the members that have some.
  std::vector<const proto::TokenDictionaryMetaData*> GetTokenDictionaryMetaDatas() const;

  // The merged dictionary.
  std::string GetClassName() const override { return "TokenDictionaryManager"; }
  bool Persist(StoragePersisterInterface* /*persister*/) const override { return false; }
  size_t GetSerializedSizeInBytes() const override { return 0; }
  int32_t GetCategory() const override { return category_; }
  int32_t GetLanguage() const override { return language_; }
  // A merged iterator owned by the caller; null when no member offers one.
  TokenDictionaryIterator* GetIterator() const override;
  // A merged iterator owned by the caller; null when no member offers one. Each member is asked
  // with the iterator options the setting gives it, or with its defaults.
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  // Forwarded to the member the value belongs to; false when there is none.
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // Decodes with every member of `category` in turn, walking the members again while a walk
  // makes progress; true once one of them reaches the end. False at once for category -1 or -2.
  // Texts and languages of a walk that did not finish stay in the lists.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;
  bool IsTokenStringReversed() const override { return token_string_reversed_; }

 private:
  using ModelHandle = refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>;
  struct Member {
    ModelHandle handle;
    const TokenDictionaryInterface* dictionary;
  };

  void ReloadTokenDictionaryData(const std::string& setting);
  void ReadIteratorOptions(const proto::TokenDictionaryDataSetting& setting);
  void ReadDictionaries(const proto::TokenDictionaryDataSetting& setting);
  void ReadTokenStringReversed();
  bool RefreshTokenDictionaryDataIfObsoleted();
  // The member a token value belongs to, or null.
  const TokenDictionaryInterface* GetTokenDictionary(const TokenValue& value) const;
  // The token dictionary `data_id` names, with one reference in `*handle`; null when the id names
  // no model or a model of another kind.
  const TokenDictionaryInterface* FetchTokenDictionary(const std::string& data_id,
                                                       ModelHandle* handle) const;
  proto::SettingType setting_type() const;

  std::string engine_id_;
  std::string user_id_;
  bool forward_order_;
  DataManagerInterface* data_manager_;
  SettingClient setting_client_;
  int32_t category_ = -2;
  int32_t language_ = 26;
  bool token_string_reversed_ = true;
  std::map<std::pair<int32_t, int32_t>, Member> dictionaries_;
  absl::flat_hash_map<const TokenDictionaryInterface*, DictionaryIteratorOptions>
      iterator_options_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_MANAGER_H_
