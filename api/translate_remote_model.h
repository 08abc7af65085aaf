// The downloadable model of one language. Every model pairs a language with English, so a model is
// named by one language: its translate model name is the pair name ("de_en", "en_es", "en_iw")
// and its remote model name, the kit model's name, is "translate:" followed by the pair name.
//
//   auto model = NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de");
//   model->name();  // "translate:de_en"
//
// Immutable, so shared freely between threads.
#ifndef API_TRANSLATE_REMOTE_MODEL_H_
#define API_TRANSLATE_REMOTE_MODEL_H_

#include <memory>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "platform/remote_model.h"

// The protocol that the model manager routes download, delete and is-downloaded requests of
// translate models to.
extern const char NVOTranslateModelManagerInterop[];

class NVOTranslateRemoteModel : public NVORemoteModel {
 public:
  static std::shared_ptr<NVOTranslateRemoteModel> translateRemoteModelWithLanguage(
      absl::string_view language);

  // Normalises `language`; an unsupported tag gives a model with no language, named after the tag
  // as given (callers reject unsupported languages before they need the model).
  explicit NVOTranslateRemoteModel(absl::string_view language);

  // The pair name of a language: its engine code and "en" in ascending order, joined by "_".
  static std::string translateModelNameForLanguage(absl::string_view language);
  // "translate:" followed by the pair name.
  static std::string remoteModelNameForLanguage(absl::string_view language);
  // The pair name inside a remote model name: the second of exactly two ":"-separated parts whose
  // first is "translate"; otherwise no value.
  static std::optional<std::string> translateModelNameFromRemoteModelName(absl::string_view name);

  // The normalised tag; no value when the tag was not supported.
  const std::optional<std::string>& language() const { return language_; }
  const std::optional<std::string>& languageTag() const { return language_; }

  // "NVOTranslateRemoteModel Language: <tag>", "(null)" for an unsupported tag.
  std::string description() const;

 private:
  const std::optional<std::string> language_;
};

// A kit model whose download conditions may be replaced. Thread-safe: the getter and the setter
// hold the model's own lock.
class NVOMutableRemoteModel : public NVORemoteModel {
 public:
  using NVORemoteModel::NVORemoteModel;

  std::shared_ptr<NVOModelDownloadConditions> initialConditions() const;
  void setInitialConditions(std::shared_ptr<NVOModelDownloadConditions> conditions);

 private:
  mutable absl::Mutex mutex_;
  std::shared_ptr<NVOModelDownloadConditions> initial_conditions_ ABSL_GUARDED_BY(mutex_);
};

#endif  // API_TRANSLATE_REMOTE_MODEL_H_
