// Example program: translates text with the translator object, over the model packages of a
// root directory, writing small demo packages where it has none.
//
//   nvo_translate [--root DIR] [--verbose] [--LOGGING_FLAG=VALUE...] [SRC TRG [TEXT...]]
//
// The platform's places (application support, resources, temporary files) go under DIR (made
// absolute; the platform defaults without it). For each language of the pair other than English
// the program uses the package where that language's model loader keeps its model:
//   DIR/support/com.vorpex.nuvio.nl.translate/<pair>___DEFAULT__/dict.<pair>_25/
// (<pair> is the language paired with English as the library names the pair, "en_es" or "de_en";
// "__DEFAULT__" is the default context's name).
// Only where no package is there does it create the directory and write its demo package, with a
// marker file that tells it apart from any other package; a package put there otherwise (copied,
// or built by a tool) is used and never changed. The demo's sentence rules go into the
// rapid-response defaults resource, for the languages whose package is a demo package only:
// the translator writes the rules of that resource into the packages, and the rules would change
// what another package answers. The program writes that resource where it is missing or is its
// own (a second marker file beside it), and leaves any other resource alone. Then it creates a
// translator for SRC to TRG (default Spanish to English) and translates each TEXT, else each line
// of standard input, else a default text.
//
// Standard output gets one line per text: its translation, or an empty line when it failed, whose
// error goes to standard error. Logging shows errors only; --verbose shows every log line and
// verbosity 1, and the logging flags (--stderrthreshold=0 ...) are passed to start-up. The exit
// status is 0 when every text was translated, 1 when one failed or the demo files cannot be
// written, 2 for wrong arguments.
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
#include "absl/log/globals.h"
#include "absl/strings/match.h"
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

constexpr char kUsage[] =
    "usage: nvo_translate [--root DIR] [--verbose] [--LOGGING_FLAG=VALUE...] [SRC TRG [TEXT...]]";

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
  bool verbose = false;
  // Other flags, for start-up.
  std::vector<std::string> flags;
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
    } else if (arg == "--verbose") {
      arguments->verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      return false;
    } else if (absl::StartsWith(arg, "--") && arg.size() > 2) {
      arguments->flags.push_back(arg);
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

// Marks a package directory that the program created for its demo package.
constexpr char kDemoPackageMarker[] = "nvo_translate_demo_package";
// Marks a rapid-response defaults resource that the program wrote.
constexpr char kDemoRulesMarker[] = "nvo_translate_demo_rules";

// Where the model loader of `language` keeps its package.
std::string PackageDirectory(const std::string& language) {
  return NVOTranslateModelLoader::modelDictionaryURLForLanguage(language,
                                                                *NVOContext::defaultContext());
}

// Whether the package of `language` is one that the program wrote.
bool IsDemoPackage(const std::string& language) {
  return NVOFileManager::isFileReachableAtURL(PackageDirectory(language) + "/" +
                                              kDemoPackageMarker);
}

// The demo package of `language` where its model loader keeps its model, unless a package is
// there already.
bool WriteDemoPackageIfMissing(const std::string& language, bool verbose) {
  const std::string directory = PackageDirectory(language);
  if (NVOTranslateModelLoader::isLanguageModelAvailableForLanguage(
          language, *NVOContext::defaultContext())) {
    if (verbose) {
      std::cerr << "using the " << (IsDemoPackage(language) ? "demo " : "") << "package in "
                << directory << "\n";
    }
    return true;
  }
  if (verbose) std::cerr << "writing the demo package to " << directory << "\n";
  testing_mergeddict::SentencePackage package;
  package.language = NVOTranslateInternalLanguageCodeForLanguage(language);
  const auto words = Words().find(language);
  package.words = words != Words().end() ? words->second
                                         : std::map<std::string, std::string>{{"ok", "ok"}};
  // The marker comes first: a directory left half-written is still known as the program's own.
  if (!NVOFileManager::createDirectoryAtURL(directory, true, nullptr) ||
      !NVOFileManager::writeData("", directory + "/" + kDemoPackageMarker, true, nullptr)) {
    return false;
  }
  for (const auto& [name, bytes] : testing_mergeddict::WriteSentencePackage(package)) {
    if (!NVOFileManager::writeData(bytes, directory + "/" + name, true, nullptr)) return false;
  }
  // Without SentencePiece (AddressSanitizer builds) a neural model could not load.
  if (language != "es" || !nlp::SentencePieceProcessor::IsAvailable()) return true;
  return WriteToyNeuralModel(directory);
}

// The phrasebook's sentence rules for both directions of every language whose package is a demo
// package, as the rapid-response defaults resource. A resource that the program did not write is
// left as it is; its own is rewritten, so that it never holds rules for a package that is no
// longer a demo package.
bool WriteDemoRules() {
  const std::string directory =
      NVOGetPlatformSettings().resourceDirectory + "/NuvioTranslate_resource.bundle";
  const std::string path = directory + "/generated_rapid_response_client_defaults.json";
  const std::string marker = directory + "/" + kDemoRulesMarker;
  const bool ours = NVOFileManager::isFileReachableAtURL(marker);
  if (NVOFileManager::isFileReachableAtURL(path) && !ours) return true;
  std::map<std::string, std::map<std::string, std::string>> rules;
  for (const PhrasebookEntry& entry : Phrasebook()) {
    for (const auto& [language, sentence] : entry.translations) {
      if (!IsDemoPackage(language)) continue;
      rules[language + "_en"][sentence] = entry.english;
      rules["en_" + language][entry.english] = sentence;
    }
  }
  if (rules.empty() && !ours) return true;
  return NVOFileManager::createDirectoryAtURL(directory, true, nullptr) &&
         NVOFileManager::writeData("", marker, true, nullptr) &&
         NVOFileManager::writeData(testing_mergeddict::RapidResponseDefaultsJson(rules), path,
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
  // Start-up gets the logging flags only, not the program's own arguments. Its log shows errors
  // only, unless asked for more, so that the translations stand out.
  std::vector<std::string> startup_flags = {argv[0], "--stderrthreshold=2"};
  if (arguments.verbose) startup_flags.push_back("--stderrthreshold=0");
  startup_flags.insert(startup_flags.end(), arguments.flags.begin(), arguments.flags.end());
  std::vector<char*> startup_arguments;
  for (std::string& flag : startup_flags) startup_arguments.push_back(flag.data());
  startup_arguments.push_back(nullptr);
  int startup_argc = static_cast<int>(startup_flags.size());
  char** startup_argv = startup_arguments.data();
  InitVorpex(kUsage, &startup_argc, &startup_argv, /*remove_flags=*/true);
  if (arguments.verbose) absl::SetGlobalVLogLevel(1);

  if (arguments.root && !UseRoot(*arguments.root)) {
    std::cerr << "cannot use the root directory " << *arguments.root << "\n";
    return 1;
  }
  for (const std::string& language : {arguments.source, arguments.target}) {
    const std::optional<std::string> tag = NVOTranslateNormalizeLanguageTag(language);
    if (tag && *tag != NVOTranslateLanguageEnglish &&
        !WriteDemoPackageIfMissing(*tag, arguments.verbose)) {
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
  bool failed = false;
  for (const std::string& text : texts) {
    // Completions run in request order on this thread while it runs the main queue.
    translator->translateText(text, [&](std::optional<std::string> translation,
                                        NVOErrorPtr error) {
      if (error != nullptr) {
        failed = true;
        std::cerr << "nvo_translate: " << error->localizedDescription() << std::endl;
      }
      std::cout << (error != nullptr ? "" : translation.value_or("")) << std::endl;
      if (++done == texts.size()) NVOMainQueue::get().stop();
    });
  }
  NVOMainQueue::get().run();
  return failed ? 1 : 0;
}
