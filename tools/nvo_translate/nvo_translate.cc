// Example program: translates text with the translator object, over demo model packages.
//
//   nvo_translate [--root DIR] [SRC TRG [TEXT...]]
//
// The platform's places (application support, resources, temporary files) go under DIR (made
// absolute; the platform defaults without it). For each language of the pair other than English
// the program writes a small demo package where that language's model loader keeps its model,
// and the demo's sentence rules as the rapid-response defaults resource, much as a download and
// the remote configuration would put them there. Then it creates a translator for SRC to TRG
// (default Spanish to English) and translates each TEXT, else each line of standard input, else
// a default text, printing one translation or error text per line. The exit status is 0 unless
// the arguments or the demo files are wrong.
//
// The demo packages answer the sentences of the phrasebook below (and a few words). The Spanish
// package also carries a toy neural model for Spanish to English that translates the sentences
// no rule covers word for word over a small vocabulary ("el perro ve el gato"); any other
// sentence gives "Translator internal model error.".
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/translate_language.h"
#include "api/translate_model_loader.h"
#include "api/translator.h"
#include "base/init_vorpex.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"
#include "platform/context.h"
#include "platform/dispatch_queue.h"
#include "platform/file_manager.h"
#include "platform/settings.h"
#include "testing/mergeddict/sentence_package.h"
#include "testing/translating/toy_translator_package.h"

namespace {

constexpr char kUsage[] = "usage: nvo_translate [--root DIR] [SRC TRG [TEXT...]]";

// English sentences and their translations in the demo languages.
struct PhrasebookEntry {
  std::string english;
  std::map<std::string, std::string> translations;
};

const std::vector<PhrasebookEntry>& Phrasebook() {
  static const auto* const phrasebook = new std::vector<PhrasebookEntry>{
      {"Good morning.", {{"es", "Buenos días."}, {"de", "Guten Morgen."}, {"fr", "Bonjour."}}},
      {"How are you?",
       {{"es", "¿Cómo estás?"}, {"de", "Wie geht es dir?"}, {"fr", "Comment vas-tu ?"}}},
      {"Thank you very much.",
       {{"es", "Muchas gracias."}, {"de", "Vielen Dank."}, {"fr", "Merci beaucoup."}}},
  };
  return *phrasebook;
}

// One-word entries of the demo packages: the word and its English translation.
const std::map<std::string, std::map<std::string, std::string>>& Words() {
  static const auto* const words = new std::map<std::string, std::map<std::string, std::string>>{
      {"es", {{"gato", "cat"}, {"perro", "dog"}}},
      {"de", {{"katze", "cat"}, {"hund", "dog"}}},
      {"fr", {{"chat", "cat"}, {"chien", "dog"}}},
  };
  return *words;
}

// The last sentence has no rule: the toy neural model translates it.
const char kDefaultText[] = "Buenos días. ¿Cómo estás? Muchas gracias. el perro ve el gato.";

struct Arguments {
  std::optional<std::string> root;
  std::string source = "es";
  std::string target = "en";
  std::vector<std::string> texts;
};

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root") {
      if (i + 1 >= argc) return false;
      arguments->root = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() == 1) return false;
  if (positional.size() >= 2) {
    arguments->source = positional[0];
    arguments->target = positional[1];
    arguments->texts.assign(positional.begin() + 2, positional.end());
  }
  return true;
}

// Points the platform at `root`, made absolute: model files are read through "file:" addresses,
// which need absolute paths.
bool UseRoot(const std::string& root) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(root, error);
  if (error) return false;
  NVOPlatformSettings settings = NVOGetPlatformSettings();
  settings.applicationSupportDirectory = (absolute / "support").string();
  settings.resourceDirectory = (absolute / "resources").string();
  settings.temporaryDirectory = (absolute / "tmp").string();
  NVOSetPlatformSettings(settings);
  return NVOFileManager::createDirectoryAtURL(settings.temporaryDirectory, true, nullptr);
}

// The toy Spanish-to-English neural model, where a dictionary in `directory` looks for the
// neural model of that pair.
bool WriteToyNeuralModel(const std::string& directory) {
  auto package_name = [](const char* language) {
    return lexiscop::GetDLCNameForLexiscopLang(NVOTranslateInternalLanguageCodeForLanguage(language));
  };
  const std::string model_directory =
      directory + "/translate_" + package_name("es") + package_name("en");
  const absl::StatusOr<translating_testing::ToyTranslatorPackage> toy =
      translating_testing::WriteToyTranslatorPackage(model_directory);
  if (!toy.ok()) std::cerr << toy.status() << "\n";
  return toy.ok();
}

// The demo package of `language` where its model loader keeps its model.
bool WriteDemoPackage(const std::string& language) {
  testing_mergeddict::SentencePackage package;
  package.language = NVOTranslateInternalLanguageCodeForLanguage(language);
  const auto words = Words().find(language);
  package.words = words != Words().end() ? words->second
                                         : std::map<std::string, std::string>{{"ok", "ok"}};
  const std::string directory = NVOTranslateModelLoader::modelDictionaryURLForLanguage(
      language, *NVOContext::defaultContext());
  if (!NVOFileManager::createDirectoryAtURL(directory, true, nullptr)) return false;
  for (const auto& [name, bytes] : testing_mergeddict::WriteSentencePackage(package)) {
    if (!NVOFileManager::writeData(bytes, directory + "/" + name, true, nullptr)) return false;
  }
  // Without SentencePiece (AddressSanitizer builds) a neural model could not load.
  if (language != "es" || !nlp::SentencePieceProcessor::IsAvailable()) return true;
  return WriteToyNeuralModel(directory);
}

// The phrasebook's sentence rules for both directions of every demo language, as the
// rapid-response defaults resource.
bool WriteDemoRules() {
  std::map<std::string, std::map<std::string, std::string>> rules;
  for (const PhrasebookEntry& entry : Phrasebook()) {
    for (const auto& [language, sentence] : entry.translations) {
      rules[language + "_en"][sentence] = entry.english;
      rules["en_" + language][entry.english] = sentence;
    }
  }
  const std::string directory =
      NVOGetPlatformSettings().resourceDirectory + "/NuvioTranslate_resource.bundle";
  return NVOFileManager::createDirectoryAtURL(directory, true, nullptr) &&
         NVOFileManager::writeData(testing_mergeddict::RapidResponseDefaultsJson(rules),
                                   directory + "/generated_rapid_response_client_defaults.json",
                                   true, nullptr);
}

std::vector<std::string> TextsToTranslate(const Arguments& arguments) {
  if (!arguments.texts.empty()) return arguments.texts;
  std::vector<std::string> lines;
  if (!isatty(STDIN_FILENO)) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  if (lines.empty()) lines.push_back(kDefaultText);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, &arguments)) {
    std::cerr << kUsage << "\n";
    return 2;
  }
  // Start-up gets none of the arguments above, which are the program's own; its log shows
  // errors only, so that the translations stand out.
  char threshold[] = "--stderrthreshold=2";
  char* startup_arguments[] = {argv[0], threshold, nullptr};
  int startup_argc = 2;
  char** startup_argv = startup_arguments;
  InitVorpex(kUsage, &startup_argc, &startup_argv, /*remove_flags=*/true);

  if (arguments.root && !UseRoot(*arguments.root)) {
    std::cerr << "cannot use the root directory " << *arguments.root << "\n";
    return 1;
  }
  for (const std::string& language : {arguments.source, arguments.target}) {
    const std::optional<std::string> tag = NVOTranslateNormalizeLanguageTag(language);
    if (tag && *tag != NVOTranslateLanguageEnglish && !WriteDemoPackage(*tag)) {
      std::cerr << "cannot write the demo package of " << *tag << "\n";
      return 1;
    }
  }
  if (!WriteDemoRules()) {
    std::cerr << "cannot write the demo rules\n";
    return 1;
  }

  std::shared_ptr<NVOTranslator> translator = NVOTranslator::translatorWithOptions(
      std::make_shared<NVOTranslatorOptions>(arguments.source, arguments.target));
  const std::vector<std::string> texts = TextsToTranslate(arguments);
  size_t done = 0;
  for (const std::string& text : texts) {
    // Completions run in request order on this thread while it runs the main queue.
    translator->translateText(text, [&](std::optional<std::string> translation,
                                        NVOErrorPtr error) {
      std::cout << (error != nullptr ? error->localizedDescription() : translation.value_or(""))
                << std::endl;
      if (++done == texts.size()) NVOMainQueue::get().stop();
    });
  }
  NVOMainQueue::get().run();
  return 0;
}
