// TransliteratorFactory: the input engine's transliteration front end. Built once from a list of
// transliterator configurations, it groups the configured models by language pair, has one
// decoder wrapper per decoder type load them, and later hands out transliterators for a pair
// and type.
//
//   std::unique_ptr<TransliteratorFactory> factory =
//       TransliteratorFactory::Create(config, std::move(content_provider));
//   if (factory == nullptr) ...                       // a decoder type has no wrapper (logged)
//   proto::TransliteratorOptions options;             // ("ko", "en", HMM_DECODER)
//   std::unique_ptr<TransliteratorInterface> t = factory->CreateTransliterator(options);
//
// Failures are null results with ERROR lines (a model a wrapper cannot load is only skipped,
// with an INFO line). Ownership: the factory owns its wrappers, and with them every model they
// loaded, and the content provider; a transliterator must be destroyed before its factory.
// Thread-safety: built on one thread; CreateTransliterator only reads and may be called from
// any thread.
#ifndef I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_FACTORY_H_
#define I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_FACTORY_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"

namespace i18n_input {
namespace transliteration {

class DecoderWrapperInterface;

class TransliteratorFactory {
 public:
  ~TransliteratorFactory();
  TransliteratorFactory(const TransliteratorFactory&) = delete;
  TransliteratorFactory& operator=(const TransliteratorFactory&) = delete;

  // A factory from the binary TransliteratorFactoryConfig at `path` (an absolute path or a
  // model-file URI, read through the model file facade), with model files read from disk. Null
  // when the file cannot be read or parsed (one ERROR line naming the path and the status) or
  // the configuration is refused.
  static std::unique_ptr<TransliteratorFactory> Create(absl::string_view path);
  // A factory over `config`, taking `content_provider` (may be null: model files are then read
  // from disk). Null when a configured decoder type has no wrapper: the whole factory fails.
  static std::unique_ptr<TransliteratorFactory> Create(
      proto::TransliteratorFactoryConfig config,
      std::unique_ptr<ContentProviderInterface> content_provider);

  // A new transliterator of the first model loaded for the options' pair whose type matches
  // (UNKNOWN matches any); owned by the caller. Null (logged) when there is none.
  std::unique_ptr<TransliteratorInterface> CreateTransliterator(
      const proto::TransliteratorOptions& options);

 private:
  using LanguagePair = std::pair<std::string, std::string>;
  using TypedWrapper = std::pair<proto::TransliteratorType, DecoderWrapperInterface*>;

  TransliteratorFactory();

  // Loads every configured model in order; false when a wrapper cannot be created.
  bool LoadModels(proto::TransliteratorFactoryConfig config,
                  std::unique_ptr<ContentProviderInterface> content_provider);

  // Declared first, so it is destroyed after the wrappers that refer to it.
  std::unique_ptr<ContentProviderInterface> content_provider_;
  // At most one wrapper per type, shared by every pair of that type.
  std::map<proto::TransliteratorType, std::unique_ptr<DecoderWrapperInterface>> decoder_wrappers_;
  // The wrappers of each pair, in the order their models were loaded.
  std::map<LanguagePair, std::vector<TypedWrapper>> language_pair_wrappers_;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_API_TRANSLITERATOR_FACTORY_H_
