/*
 * Loads a merged bilingual dictionary from package files and serves translations from it. The
 * constructor builds one PackageFile per package type from the DictSpec, taking each path from a
 * directory or a URI map and attaching any expected SHA-256. Load then initializes the shared
 * state_, reads each present file into memory, appends the buffers to state_.files and
 * cross-checks them, setting fully_loaded_ only when every step succeeds. Both DoTranslate
 * overloads refuse to run until fully_loaded_ is set. Because language pairs are stored in sorted
 * order, one dictionary serves both directions.
 */
#include "translating/native_app/dictionary/merged_dictionary.h"

#include <cstring>
#include <map>
#include <regex>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "i18n/languages/lexiscop_languages.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/merged_dict_crosscheck.h"
#include "translating/native_app/dictionary/merged_dict_format.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"
#include "translating/offline/podvault/file_utils.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::translating::offline::podvault::FileUtils;
using ::translating::offline::service::DictSpec;
using ::translating::offline::service::TranslateResponse;

// The dictionary's own folding of script variants: only the simplified Chinese and Cyrillic
// Serbian codes lose their script.
std::string NormalizeLanguageCode(absl::string_view code) {
  if (code == "zh-Hans") return "zh";
  if (code == "sr-Cyrl") return "sr";
  return std::string(code);
}

// Converts one optional package entry into a PackageFileInfo. An absent entry yields a default
// result, and a package directory takes precedence over a URI map, so the map is copied only when
// no directory is set.
PackageFileInfo ToPackageFileInfo(bool present, const DictSpec::PackageInfo& info) {
  PackageFileInfo result;
  if (!present) return result;
  if (info.has_package_dir()) {
    result.package_dir = info.package_dir();
  } else if (info.has_podvault_file_uri_map()) {
    for (const auto& entry : info.podvault_file_uri_map().file_uris()) {
      result.file_uri_map[entry.first] = entry.second;
    }
  }
  return result;
}

// Assembles little-endian values byte by byte, so the result does not depend on host byte order or
// alignment; for example, bytes 0x34, 0x12 give 0x1234.
uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Bytes 0x78, 0x56, 0x34, 0x12 give 0x12345678.
uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Fixed offsets into the raw header of the _both file, used only when the build date is read
// without the parsed offline dictionary.
constexpr size_t kMinBuildDateFileSize = 2416;
constexpr size_t kFirstSegmentOffset = 48;
constexpr size_t kBuildDateOffset = 76;

}  // namespace

// GetLang1 and GetLang2 order a pair lexicographically, so ("fr", "de") and ("de", "fr") both give
// lang1 "de" and lang2 "fr".
std::string GetLang1(const std::string& a, const std::string& b) { return a < b ? a : b; }

std::string GetLang2(const std::string& a, const std::string& b) { return a < b ? b : a; }

// With prefix "merged_dict_", languages "fr" and "de", version "x" and suffix "_both.bin", this
// gives "merged_dict_de_fr_x_both.bin", the same name for either argument order.
std::string GetPackageFileBaseName(const std::string& prefix, const std::string& lang_a,
                                   const std::string& lang_b, const std::string& version,
                                   const std::string& suffix) {
  return prefix + GetLang1(lang_a, lang_b) + "_" + GetLang2(lang_a, lang_b) + "_" + version +
         suffix;
}

std::string GetPackageFileName(const std::string& dir, const std::string& base_name) {
  return dir + "/" + base_name;
}

// ---- PackageFile ----

PackageFile::PackageFile(PackageFileType type, const std::string& path, bool optional,
                         const std::string& sha256)
    : type_(type), path_(path), optional_(optional), sha256_(sha256) {}

// Reads the whole file into data_ and, when an expected checksum was given, verifies it. Failures
// leave data_ empty, which callers treat as not loaded.
DictErr PackageFile::Load() {
  absl::StatusOr<std::vector<uint8_t>> bytes = FileUtils::GetInstance()->Read(path_);
  if (!bytes.ok()) {
    // The facade cannot map an empty file and says so with InvalidArgument; an empty package
    // file is corrupted, not missing.
    if (absl::IsInvalidArgument(bytes.status()) && FileExists()) {
      data_.clear();
      LOG(ERROR) << "Load: empty file buffer";
      return DICT_CORRUPTED;
    }
    return DICT_FILE_NOT_FOUND;
  }
  data_ = std::move(*bytes);
  if (data_.empty()) {
    LOG(ERROR) << "Load: empty file buffer";
    return DICT_CORRUPTED;
  }
  // An empty sha256_ means no checksum was configured, and the bytes are accepted as read.
  if (!sha256_.empty()) {
    if (DictionaryUtil::GetSHA256Checksum(data_.data(), static_cast<int>(data_.size())) !=
        sha256_) {
      LOG(ERROR) << "Load: Checksum did not match: " << path_;
      // Dropped so that a later load reads and checks the file again instead of using bad bytes.
      data_.clear();
      return DICT_CORRUPTED;
    }
    LOG(INFO) << "Load: Checksum matched: " << path_;
    return DICT_OK;
  }
  LOG(INFO) << "Load: No checksum: " << path_;
  return DICT_OK;
}

DictErr PackageFile::Unload() {
  data_.clear();
  return DICT_OK;
}

// A path that names a directory, or one whose existence query fails, counts as absent.
bool PackageFile::FileExists() const {
  bool is_directory = false;
  if (!FileUtils::GetInstance()->Exists(path_, &is_directory).ok()) return false;
  return !is_directory;
}

// ---- MergedDictionary ----

MergedDictionary::MergedDictionary(const DictSpec& spec) : dict_spec_(spec) {
  // The codes are normalized before sorting, so lang1_ and lang2_ match the normalized codes that
  // IsFullyLoaded compares against.
  source_language_ = NormalizeLanguageCode(spec.source_language());
  target_language_ = NormalizeLanguageCode(spec.target_language());
  lang1_ = GetLang1(source_language_, target_language_);
  lang2_ = GetLang2(source_language_, target_language_);

  // An explicit dictionary_dir wins. Otherwise the dictionary package supplies either a directory
  // or a map from base file name to URI, which is used below only when no directory is found.
  std::string dir = spec.dictionary_dir();
  std::map<std::string, std::string> uri_map;
  if (dir.empty() && spec.has_packages() && spec.packages().has_dictionary()) {
    const DictSpec::PackageInfo& info = spec.packages().dictionary();
    if (info.has_package_dir()) {
      dir = info.package_dir();
    } else if (info.has_podvault_file_uri_map()) {
      for (const auto& entry : info.podvault_file_uri_map().file_uris()) {
        uri_map[entry.first] = entry.second;
      }
    }
  }
  // One flag applies to every file: when an offline dictionary package is present, any package
  // file may be missing without failing the load.
  const bool optional = spec.has_packages() && spec.packages().has_offline_dictionary();

  const std::string l1 = lexiscop::GetDLCNameForLexiscopLang(lang1_);
  const std::string l2 = lexiscop::GetDLCNameForLexiscopLang(lang2_);
  const std::string& version = spec.variant();
  // Indexed by the loop's type value, so the order of suffixes must follow PackageFileType from
  // PKG_FILE_BOTH to PKG_FILE_UPDATE.
  const std::string suffixes[] = {
      "_both.bin", "_from_" + lexiscop::GetDLCNameForLexiscopLang(source_language_) + ".bin", "",
      "_update.bin"};
  // A slot is pushed for every type, including PKG_FILE_NONE with an empty path, so package_files_
  // is indexed by type value and GetPackageFile can index it directly.
  for (int type = PKG_FILE_BOTH; type <= PKG_FILE_UPDATE; ++type) {
    std::string path;
    std::string sha256;
    if (type != PKG_FILE_NONE) {
      const std::string base_name =
          GetPackageFileBaseName("merged_dict_", l1, l2, version, suffixes[type]);
      // Checksums are keyed by base name, not full path, so they apply whether the file comes from
      // a directory or from a URI.
      auto checksum = spec.package_file_checksums().find(base_name);
      if (checksum != spec.package_file_checksums().end()) sha256 = checksum->second;
      if (!dir.empty()) {
        path = GetPackageFileName(dir, base_name);
      } else {
        // With no directory and no URI entry for this name the path stays empty, and
        // LoadExistingFiles skips the file.
        auto uri = uri_map.find(base_name);
        if (uri != uri_map.end()) path = uri->second;
      }
    }
    package_files_.push_back(std::make_unique<PackageFile>(static_cast<PackageFileType>(type),
                                                           path, optional, sha256));
  }
}

// Calling this again is allowed and only logs a warning.
DictErr MergedDictionary::Load() {
  if (fully_loaded_) LOG(WARNING) << "Loading dictionary when it is already fully loaded.";
  return LoadExistingFiles();
}

DictErr MergedDictionary::LoadExistingFiles() {
  const DictSpec& spec = dict_spec_;
  // A dictionary_dir spec uses the directory-based InitMergedDict. Otherwise each package is
  // passed as a PackageFileInfo, with empty info for packages the spec lacks.
  if (!spec.dictionary_dir().empty()) {
    InitMergedDict(source_language_, target_language_, spec.pbmt_fallback_rules_file(),
                   spec.nmt_rapid_response_file(), spec.stt_rapid_response_file(),
                   spec.src_translit_rapid_response_file(),
                   spec.trg_translit_rapid_response_file(), spec.dictionary_dir(), &state_);
  } else {
    const DictSpec::Packages& packages = spec.packages();
    InitMergedDict(source_language_, target_language_,
                   ToPackageFileInfo(packages.has_dictionary(), packages.dictionary()),
                   ToPackageFileInfo(packages.has_nmt_v2(), packages.nmt_v2()),
                   ToPackageFileInfo(packages.has_src_translit(), packages.src_translit()),
                   ToPackageFileInfo(packages.has_trg_translit(), packages.trg_translit()),
                   ToPackageFileInfo(packages.has_offline_dictionary(),
                                     packages.offline_dictionary()),
                   spec.nmt_rapid_response_file(), spec.stt_rapid_response_file(),
                   spec.src_translit_rapid_response_file(),
                   spec.trg_translit_rapid_response_file(), &state_);
  }

  // Collects the indexes of files whose buffers should go into state_.files; an optional missing
  // file is still listed but contributes nothing because its data is empty.
  std::vector<size_t> ids;
  for (size_t i = 0; i < package_files_.size(); ++i) {
    PackageFile& file = *package_files_[i];
    // Data already in memory from an earlier load is kept and not read again.
    if (!file.IsEmpty()) {
      ids.push_back(i);
    } else if (file.path().empty()) {
      continue;
    } else if (file.FileExists()) {
      // A load failure or missing required file returns at once without setting fully_loaded_, and
      // the build date is logged to help diagnose which dictionary was involved.
      const DictErr code = file.Load();
      if (code != DICT_OK) {
        LOG(ERROR) << "Failed to load: " << file.path();
        LOG(ERROR) << "Dictionary build date: " << GetBuildDateCarefully();
        return code;
      }
      ids.push_back(i);
    } else if (file.IsOptional()) {
      ids.push_back(i);
    } else {
      LOG(ERROR) << "Failed to load a new file: " << file.path();
      LOG(ERROR) << "Dictionary build date: " << GetBuildDateCarefully();
      return DICT_FILE_NOT_FOUND;
    }
  }

  // The cross-check runs only after every listed file has been read, because it needs all buffers
  // in state_.files.
  const DictErr code = InitAndCrosscheckLoadedDictForPkgFileIds(std::move(ids));
  if (code != DICT_OK) {
    LOG(ERROR) << "Error when initializing a dictionary: " << static_cast<int>(code);
    return code;
  }
  LOG(INFO) << "Dictionary build date: " << GetBuildDateCarefully();
  fully_loaded_ = true;
  return DICT_OK;
}

DictErr MergedDictionary::InitAndCrosscheckLoadedDictForPkgFileIds(std::vector<size_t> ids) {
  for (size_t id : ids) {
    // Indexes outside the file list and files with empty data are skipped. The MemoryArea entries
    // point into each PackageFile's data_, so those buffers must stay intact while state_ uses
    // them.
    if (id >= package_files_.size()) continue;
    const std::vector<uint8_t>& data = package_files_[id]->data();
    if (data.empty()) continue;
    state_.files.push_back(MemoryArea{data.data(), static_cast<uint32_t>(data.size())});
  }
  if (!InitAndCrosscheckLoadedDict(&state_)) {
    fully_loaded_ = false;
    LOG(ERROR) << "Failed to cross-check loaded dict.";
    return DICT_CORRUPTED;
  }
  return DICT_OK;
}

// Used only for logging. Without a parsed offline dictionary it reads the date straight from the
// _both file and returns 0 if that file is too short, lacks kFileSignature, or its first segment
// is not kSegEncoding.
uint32_t MergedDictionary::GetBuildDateCarefully() {
  if (state_.offline_dictionary != nullptr) return GetBuildDate(&state_);
  const std::vector<uint8_t>& data = package_files_[PKG_FILE_BOTH]->data();
  if (data.size() < kMinBuildDateFileSize) return 0;
  if (std::memcmp(data.data(), kFileSignature, sizeof(kFileSignature)) != 0) return 0;
  if (ReadLE16(data.data() + kFirstSegmentOffset) != kSegEncoding) return 0;
  return ReadLE32(data.data() + kBuildDateOffset);
}

bool MergedDictionary::IsFullyLoaded(const std::string& source, const std::string& target) const {
  if (!fully_loaded_) {
    LOG(INFO) << source << " -> " << target << " is not fully loaded.";
    return false;
  }
  // An empty language argument stands for the loaded language on that side. Other codes are mapped
  // and normalized before comparison.
  const std::string wanted_source =
      source.empty() ? source_language_
                     : NormalizeLanguageCode(lexiscop::GetLexiscopLangFromBrelLang(source));
  const std::string wanted_target =
      target.empty() ? target_language_
                     : NormalizeLanguageCode(lexiscop::GetLexiscopLangFromBrelLang(target));
  const std::string wanted1 = GetLang1(wanted_source, wanted_target);
  const std::string wanted2 = GetLang2(wanted_source, wanted_target);
  LOG(INFO) << "IsFullyLoaded " << source << " -> " << target << " is called.";
  LOG(INFO) << lang1_ << " -> " << lang2_ << " is loaded.";
  LOG(INFO) << wanted1 << " -> " << wanted2 << " is wanted.";
  // The comparison uses sorted pairs, so a dictionary loaded for en/de also reports true for a de
  // -> en request.
  return lang1_ == wanted1 && lang2_ == wanted2;
}

// No bounds check: the type must lie in the range the constructor filled.
PackageFile* MergedDictionary::GetPackageFile(PackageFileType type) const {
  return package_files_[static_cast<size_t>(type)].get();
}

// Only the file buffers are cleared; clearing fully_loaded_ first makes both DoTranslate overloads
// refuse work from here on.
DictErr MergedDictionary::Unload() {
  fully_loaded_ = false;
  for (auto& file : package_files_) file->Unload();
  return DICT_OK;
}

TranslateResponse MergedDictionary::DoTranslate(const TranslateRequest& request) const {
  TranslateResponse response;
  if (!fully_loaded_) {
    LOG(ERROR) << "Got a translate request without fully loaded dictionary.";
    response.set_result(translating::offline::service::RESULT_ERROR_NOT_READY);
    return response;
  }
  // Lexicon and transliteration outputs are requested only when the request asks for them; null
  // pointers tell the translator to skip them.
  std::unique_ptr<LexiconItems> lexicon;
  if (request.include_lexicon()) lexicon = std::make_unique<LexiconItems>();
  std::string* source_transliteration = nullptr;
  std::string* target_transliteration = nullptr;
  if (request.include_transliteration()) {
    source_transliteration = response.mutable_source_transliteration();
    target_transliteration = response.mutable_target_transliteration();
  }
  const absl::Status status = mergeddict::DoTranslate(
      state_, dict_spec_.source_language(), dict_spec_.target_language(), request.text(),
      request.split_sentences(), source_transliteration, response.mutable_translation(),
      target_transliteration, response.mutable_execution_info(), lexicon.get());

  if (lexicon != nullptr && !lexicon->empty()) {
    TranslateResponse::LexiconItems* items = response.mutable_lexicon_items();
    TranslateResponse::LexiconItem* item = nullptr;
    for (const auto& entry : *lexicon) {
      // Consecutive entries that share a key are gathered under one item. A key that reappears
      // after a different key starts a new item.
      if (item == nullptr || item->key() != entry.first) {
        item = items->add_items();
        item->set_key(entry.first);
      }
      item->add_values(entry.second);
    }
  }

  // Success only when every sentence was answered.
  if (status.ok()) {
    response.set_result(translating::offline::service::RESULT_SUCCESS);
  } else if (absl::IsInvalidArgument(status)) {
    response.set_result(translating::offline::service::RESULT_ERROR_INVALID_ARGUMENT);
  } else {
    // Any error other than InvalidArgument is reported as an unsupported decoder process mode.
    response.set_result(
        translating::offline::service::RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE);
  }
  return response;
}

bool MergedDictionary::DoTranslate(const std::vector<absl::string_view>& inputs,
                                   const DecoderWorkerOption& option,
                                   std::vector<std::string>* outputs) const {
  // Empty input returns true before outputs is checked or the load state is tested, so outputs is
  // left untouched in that case.
  if (inputs.empty()) return true;
  CHECK(outputs != nullptr) << "outputs";
  if (!fully_loaded_) {
    LOG(ERROR) << "Tried to translate inputs without fully loaded dictionary.";
    return false;
  }
  // The result goes into a local vector first, and outputs is then replaced as a whole instead of
  // being appended to.
  std::vector<std::string> translations;
  mergeddict::DoTranslate(state_, option, dict_spec_.source_language(),
                          dict_spec_.target_language(), /*split_sentences=*/true, inputs,
                          &translations);
  *outputs = std::move(translations);
  return true;
}

// ---- Unpacking ----

DictErr ExtractDictionaryZipFile(const std::string& destination_dir, const std::string& zip_path,
                                 ExtractedDictionaryInfo* info) {
  // The destination directory is checked before the archive, so a missing directory is reported
  // even when the zip is also missing.
  FileUtils* files = FileUtils::GetInstance();
  if (!files->Exists(destination_dir, nullptr).ok()) return DICT_DIR_NOT_FOUND;
  if (!files->Exists(zip_path, nullptr).ok()) return DICT_FILE_NOT_FOUND;
  absl::StatusOr<std::vector<std::string>> entries = files->Unzip(zip_path, destination_dir);
  if (!entries.ok()) {
    LOG(ERROR) << "Failed to unzip dictionary";
    return DICT_CORRUPTED;
  }
  // Matches a _both file inside a dict.<lang1>_<lang2>_<version> folder; for example
  // "dict.de_fr_x/merged_dict_de_fr_x_both.bin" yields de, fr and x.
  static const std::regex kBothFile("dict.(.*)_(.*)_(.*)/merged_dict_(.*)_(.*)_(.*)_both.bin");
  for (const std::string& entry : *entries) {
    std::smatch match;
    if (!std::regex_match(entry, match, kBothFile)) continue;
    // The folder name and the file name must agree on all three parts. Otherwise the entry is
    // ignored and the search continues.
    if (match[1] != match[4] || match[2] != match[5] || match[3] != match[6]) continue;
    if (info != nullptr) {
      info->lang1 = match[1];
      info->lang2 = match[2];
      info->version = match[3];
      // The first matching entry decides the result. info is optional, and when it is null the
      // call still reports DICT_OK.
      info->dictionary_dir = destination_dir + "/dict." + info->lang1 + "_" + info->lang2 + "_" +
                             info->version;
    }
    return DICT_OK;
  }
  LOG(ERROR) << "Missing a dictionary file";
  return DICT_CORRUPTED;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
