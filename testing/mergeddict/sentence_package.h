// Small dictionary packages that answer whole sentences, for tests and the example program: the
// merged dictionary files of one language paired with English, whose words are whole-input
// entries in both directions, and sentence rule files (the exact-sentence rapid-response rules)
// with the defaults resource that delivers them through remote configuration.
//
//   SentencePackage package{"es", {{"gato", "cat"}}};
//   for (const auto& [name, bytes] : WriteSentencePackage(package)) Write(dir + "/" + name, bytes);
//   spec.set_stt_rapid_response_file(rules_path);  // bytes from SentenceRules({{"Hola.", "Hi."}})
//
// The package has no decoder options and no neural model, so a sentence that neither its entries
// nor the rules cover has no path that answers it.
#ifndef TESTING_MERGEDDICT_SENTENCE_PACKAGE_H_
#define TESTING_MERGEDDICT_SENTENCE_PACKAGE_H_

#include <map>
#include <string>

namespace testing_mergeddict {

struct SentencePackage {
  // The language paired with English.
  std::string language;
  // One-word sentences of `language` and their one-word English translations; each also
  // translates back. Words are lower case, in the Basic Multilingual Plane.
  std::map<std::string, std::string> words;
  // Transliterations of words of either language, kept in the package's transliteration tables.
  std::map<std::string, std::string> transliterations;
  std::string variant = "25";
};

// The package's files by name: "_both.bin" (encodings, words, entries, translates both ways,
// transliterations), "_from_<language>.bin", "_from_en.bin" and "_update.bin".
std::map<std::string, std::string> WriteSentencePackage(const SentencePackage& package);

// A serialized sentence rule set: each source sentence (as the router sees it, before
// normalisation) gives its translation.
std::string SentenceRules(const std::map<std::string, std::string>& sentences);

// The rapid-response defaults resource ("generated_rapid_response_client_defaults.json") that
// gives, for each direction ("es_en", "en_es"; engine codes), its sentence rules.
std::string RapidResponseDefaultsJson(
    const std::map<std::string, std::map<std::string, std::string>>& rules_by_direction);

}  // namespace testing_mergeddict

#endif  // TESTING_MERGEDDICT_SENTENCE_PACKAGE_H_
