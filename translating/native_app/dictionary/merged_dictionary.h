// One loaded language direction of the merged dictionary: names the pair's package files, reads
// them through the model file facade (with an optional SHA-256 check), cross-checks them into a
// dictionary state and answers translate requests.
//
//   DictSpec spec;
//   spec.set_source_language("es");
//   spec.set_target_language("en");
//   spec.set_dictionary_dir("/models/es_en");
//   MergedDictionary dictionary(spec);
//   if (dictionary.Load() == DICT_OK) TranslateResponse response = dictionary.DoTranslate(request);
//
// Package files are outside data: every problem is a load code and ERROR lines, never a stop.
// Not thread-safe: the dictionary manager serialises every use.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICTIONARY_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/merged_dict_state.h"
#include "translating/offline/service/offline_service.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {

class DecoderWorkerOption;

// The result of a load or an unpacking.
enum DictErr {
  DICT_OK = 0,
  DICT_FILE_NOT_FOUND = 1,
  DICT_CORRUPTED = 2,
  DICT_DIR_NOT_FOUND = 10,
};

// The slot of a package file; also its index in the merged dictionary's file list.
enum PackageFileType {
  PKG_FILE_BOTH = 0,
  PKG_FILE_FROM = 1,
  PKG_FILE_NONE = 2,
  PKG_FILE_UPDATE = 3,
};

// The names a downloaded package's directory gives.
struct ExtractedDictionaryInfo {
  std::string lang1;
  std::string lang2;
  std::string version;
  std::string dictionary_dir;
};

// The byte-wise smaller and larger of two codes.
std::string GetLang1(const std::string& a, const std::string& b);
std::string GetLang2(const std::string& a, const std::string& b);

// prefix + smaller code + "_" + larger code + "_" + version + suffix.
std::string GetPackageFileBaseName(const std::string& prefix, const std::string& lang_a,
                                   const std::string& lang_b, const std::string& version,
                                   const std::string& suffix);

// dir + "/" + base_name.
std::string GetPackageFileName(const std::string& dir, const std::string& base_name);

// One package file and its bytes once read.
class PackageFile {
 public:
  // `sha256` is the expected checksum in lower-case hexadecimal, or empty when none is known.
  PackageFile(PackageFileType type, const std::string& path, bool optional,
              const std::string& sha256);

  // Reads the whole file. 1 when it cannot be read, 2 when it is empty or fails its checksum (the
  // bytes are then dropped so that a later load reads and checks it again), else 0.
  DictErr Load();
  // Drops the bytes; always 0.
  DictErr Unload();

  bool IsEmpty() const { return data_.empty(); }
  bool IsOptional() const { return optional_; }
  // True when the path names an existing file that is not a directory.
  bool FileExists() const;

  const std::vector<uint8_t>& data() const { return data_; }
  PackageFileType type() const { return type_; }
  const std::string& path() const { return path_; }

 private:
  std::vector<uint8_t> data_;
  PackageFileType type_;
  std::string path_;
  bool optional_;
  std::string sha256_;
};

class MergedDictionary {
 public:
  using DictSpec = translating::offline::service::DictSpec;
  using TranslateRequest = translating::offline::service::TranslateRequest;
  using TranslateResponse = translating::offline::service::TranslateResponse;

  // Names the package files; reads nothing.
  explicit MergedDictionary(const DictSpec& spec);
  MergedDictionary(const MergedDictionary&) = delete;
  MergedDictionary& operator=(const MergedDictionary&) = delete;

  // Reads the files not read yet and rebuilds the state from all of them.
  DictErr Load();
  DictErr LoadExistingFiles();

  bool IsFullyLoaded() const { return fully_loaded_; }
  // True when loaded for the pair in either direction; an empty code stands for the loaded one.
  bool IsFullyLoaded(const std::string& source, const std::string& target) const;

  // The build date read from the lexicon or the first file's Encoding segment; 0 when none.
  uint32_t GetBuildDateCarefully();

  PackageFile* GetPackageFile(PackageFileType type) const;

  // Drops the files' bytes; a later Load() reads them again. Always 0.
  DictErr Unload();

  TranslateResponse DoTranslate(const TranslateRequest& request) const;
  bool DoTranslate(const std::vector<absl::string_view>& inputs, const DecoderWorkerOption& option,
                   std::vector<std::string>* outputs) const;

  // Hands the listed files that hold data to the state and cross-checks it: 0, or 2 on failure.
  DictErr InitAndCrosscheckLoadedDictForPkgFileIds(std::vector<size_t> ids);

  const std::string& source_language() const { return source_language_; }
  const std::string& target_language() const { return target_language_; }
  const DictSpec& dict_spec() const { return dict_spec_; }
  // For tests: lets them install a model factory, which survives every load.
  MergedDictState* mutable_state() { return &state_; }

 private:
  std::vector<std::unique_ptr<PackageFile>> package_files_;
  MergedDictState state_;
  std::string lang1_;
  std::string lang2_;
  std::string source_language_;
  std::string target_language_;
  DictSpec dict_spec_;
  bool fully_loaded_ = false;
};

// Unpacks a downloaded dictionary zip into `destination_dir` and finds its dictionary directory.
// 10 when the destination does not exist, 1 when the zip does not, 2 when unpacking fails or no
// entry is a "_both" file of the directory it lies in. `info` may be null.
DictErr ExtractDictionaryZipFile(const std::string& destination_dir, const std::string& zip_path,
                                 ExtractedDictionaryInfo* info);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICTIONARY_H_
