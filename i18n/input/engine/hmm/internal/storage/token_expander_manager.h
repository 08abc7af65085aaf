// TokenExpanderManager: the token expanders of one engine. It follows the engine's token-expander
// setting (a list of data ids), fetches the named expanders as shared models from the data
// manager, groups them by expansion type, and hands out iterators that chain every expander of
// the requested types over one token.
//
//   TokenExpanderManager manager(&data_manager, &setting_manager, engine_id, user_id);
//   manager.RefreshData();                                     // the first load happens here
//   const proto::TokenExpansionType kTypes[] = {proto::INITIAL, proto::FUZZY};
//   std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
//       manager.GetIterator(kTypes));
//   it->Reset(token);                                          // always true
//   for (; !it->Done(); it->Next()) it->Get(&expanded, &score);
//
// The chain composes: each expander works on every result of the ones before it. The token
// itself starts with score 0; an expander replaces each token it applies to by its expansions
// (scores add), leaves tokens of other categories or languages as they are, and drops tokens it
// applies to but does not know unless it keeps unmatched tokens. Results come ordered by
// language, then token id, then prefix-matched flag, each once with the best score that reached
// it.
//
// Errors: setting problems are logged at error severity and leave the manager without the
// expanders concerned; nothing stops the engine. Thread-safety: none; a manager and its
// iterators belong to one engine thread. Iterators must be destroyed before the next reload.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_MANAGER_H_

#include <map>
#include <string>
#include <vector>

#include "absl/types/span.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The one setting type a token-expander manager follows.
extern const proto::SettingType kTokenExpanderManagerSettingTypes[1];

class TokenExpanderManager : public SettingDelegate {
 public:
  class ManagerIterator;

  // Follows the engine's token-expander setting for the user; loads nothing yet. Both managers
  // must outlive this one.
  TokenExpanderManager(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                       const std::string& engine_id, const std::string& user_id);
  ~TokenExpanderManager() override;
  TokenExpanderManager(const TokenExpanderManager&) = delete;
  TokenExpanderManager& operator=(const TokenExpanderManager&) = delete;

  // Reloads from the new setting text.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;
  // Re-reads the setting when it changed, then reloads if a held expander became obsolete.
  void RefreshData();
  // Moves to another user (re-reading the setting), then reloads if a held expander is obsolete.
  void ResetUserId(const std::string& user_id);
  // Drops every expander.
  void Reset();

  // Whether an expander of `type` is held.
  bool IsExpanderSupported(proto::TokenExpansionType type) const;
  // A new iterator (owned by the caller, never null) over the expanders of `types`, in the order
  // given, each type's expanders in setting order.
  TokenExpanderInterface::Iterator* GetIterator(
      absl::Span<const proto::TokenExpansionType> types) const;

 private:
  struct HeldExpander {
    refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> handle;
    const TokenExpanderInterface* expander;
  };

  void ReloadTokenExpansionData(const std::string& setting);
  void RefreshTokenExpansionDataIfObsoleted();

  std::map<proto::TokenExpansionType, std::vector<HeldExpander>> expanders_;
  DataManagerInterface* data_manager_;
  SettingClient setting_client_;
  std::string engine_id_;
  std::string user_id_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_EXPANDER_MANAGER_H_
