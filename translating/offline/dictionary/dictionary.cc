/*
 * Loads a bilingual lexicon flatbuffer in place and answers phrase lookups. Create opens or takes
 * a file handle and runs Load. Load verifies the buffer, matches the requested pair to the file's
 * x/y pair in either order, maps the two marisa tries over the buffer and checks the chosen
 * mapping's vectors. Lookup finds the phrase's key id in the source trie, reads its run of content
 * entries through the index, groups the target ids by part of speech and turns each id back into
 * text with the target trie. The tries and mapping_ point into the handle's bytes.
 */
#include "translating/offline/dictionary/dictionary.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "flatbuffers/flatbuffers.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/exception.h"
#include "nlp/nmt/data/public/language_util.h"
#include "translating/offline/dictionary/bi_direction_dictionary_generated.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"
#include "translating/offline/podvault/file_handle.h"
#include "util/task/status_builder.h"

namespace translating {
namespace offline {
namespace dictionary {
namespace {

constexpr char kCorrupted[] = "Dictionary flatbuffer corrupted.";
// At most this many phrases of a group are shown in verbose logs.
constexpr size_t kMaxLoggedPhrases = 100;

template <typename T>
std::string JoinFirst(const std::vector<T>& items) {
  // Caps the count of joined items at kMaxLoggedPhrases, so a group of 250 ids logs only its first
  // 100.
  const size_t n = std::min(items.size(), kMaxLoggedPhrases);
  return absl::StrJoin(items.begin(), items.begin() + n, " ");
}

// Maps `image` into `trie`; false when the store refuses the image.
bool MapTrie(const flatbuffers::Vector<uint8_t>* image, marisa::Trie* trie) {
  try {
    // map does not copy the image: the trie reads from the flatbuffer bytes, so those bytes must
    // stay alive as long as the trie.
    trie->map(image->data(), image->size());
  } catch (const marisa::Exception& e) {
    VLOG(1) << "Lexicon trie image refused: " << e.what();
    return false;
  }
  return true;
}

}  // namespace

absl::StatusOr<std::unique_ptr<Dictionary>> Dictionary::Create(absl::string_view source_lang,
                                                               absl::string_view target_lang,
                                                               absl::string_view path) {
  absl::StatusOr<std::shared_ptr<const podvault::FileHandle>> handle =
      podvault::FileHandle::Create(path);
  // A path that cannot be opened or mapped ends here with its own status; no Dictionary is built.
  if (!handle.ok()) return util::StatusBuilder(handle.status());
  return Create(source_lang, target_lang, *std::move(handle));
}

absl::StatusOr<std::unique_ptr<Dictionary>> Dictionary::Create(
    absl::string_view source_lang, absl::string_view target_lang,
    std::shared_ptr<const FileHandle> file_handle) {
  if (file_handle == nullptr) return absl::InvalidArgumentError("No lexicon file handle.");
  std::unique_ptr<Dictionary> dictionary(
      new Dictionary(source_lang, target_lang, std::move(file_handle)));
  // On a failed Load, the unique_ptr frees the half-built object when this function returns.
  const absl::Status status = dictionary->Load();
  if (!status.ok()) return util::StatusBuilder(status);
  return dictionary;
}

Dictionary::Dictionary(absl::string_view source_lang, absl::string_view target_lang,
                       std::shared_ptr<const FileHandle> file_handle)
    : file_handle_(std::move(file_handle)),
      source_lang_code_(nlp::nmt::data::NormalizeLanguageCode(source_lang)),
      target_lang_code_(nlp::nmt::data::NormalizeLanguageCode(target_lang)) {}

Dictionary::~Dictionary() = default;

absl::Status Dictionary::Load() {
  const auto* data = reinterpret_cast<const uint8_t*>(file_handle_->data());
  const size_t length = file_handle_->length();
  // A null mapping or an oversized length is rejected before the verifier runs. An empty or
  // truncated file fails either here or in the verifier, with kCorrupted in both cases.
  if (data == nullptr || length >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    return absl::InternalError(kCorrupted);
  }
  flatbuffers::Verifier::Options options;
  // These options limit how deep and how many tables the verifier walks. check_alignment fails
  // misaligned fields, which matters because every field is later read in place.
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  flatbuffers::Verifier verifier(data, length, options);
  // Verification includes the file identifier, so a buffer tagged "BD01" fails here.
  if (!VerifyBiDirectionDictionaryFbBuffer(verifier)) return absl::InternalError(kCorrupted);
  const BiDirectionDictionaryFb* root = GetBiDirectionDictionaryFb(data);
  // Fields the format requires; a file without them is not a lexicon.
  if (root->x_lang_code() == nullptr || root->y_lang_code() == nullptr ||
      root->build_date() == nullptr) {
    return absl::InternalError(kCorrupted);
  }
  // The file's codes go through the same normalisation as the requested codes, so the comparisons
  // below are between normal forms.
  const std::string x = nlp::nmt::data::NormalizeLanguageCode(
      absl::string_view(root->x_lang_code()->c_str(), root->x_lang_code()->size()));
  const std::string y = nlp::nmt::data::NormalizeLanguageCode(
      absl::string_view(root->y_lang_code()->c_str(), root->y_lang_code()->size()));
  if (root->x_trie() == nullptr || root->y_trie() == nullptr) {
    return absl::InternalError("Empty trie(s).");
  }

  const flatbuffers::Vector<uint8_t>* source_image;
  const flatbuffers::Vector<uint8_t>* target_image;
  // The requested pair (x, y) reads x_trie as source and x_to_y as the mapping. The pair (y, x)
  // swaps the tries and uses y_to_x. Only the chosen mapping is checked, so a file that lacks the
  // other one still opens.
  if (source_lang_code_ == x && target_lang_code_ == y) {
    source_image = root->x_trie();
    target_image = root->y_trie();
    mapping_ = root->x_to_y();
  } else if (source_lang_code_ == y && target_lang_code_ == x) {
    source_image = root->y_trie();
    target_image = root->x_trie();
    mapping_ = root->y_to_x();
  } else {
    return absl::InvalidArgumentError(absl::StrCat(
        "source or target lang codes are not valid. source_lang_code: ", source_lang_code_,
        " target_lang_code: ", target_lang_code_, " x_lang_code: ", x, " y_lang_code: ", y));
  }
  // Both tries are mapped before mapping_ is checked. A bad image and a missing mapping each end
  // the load with an error.
  if (!MapTrie(source_image, &source_trie_) || !MapTrie(target_image, &target_trie_)) {
    return absl::InternalError(kCorrupted);
  }
  if (mapping_ == nullptr) return absl::InternalError("source to target mapping doesn't exist.");
  const IndexVectorFb* index = mapping_->index();
  const ContentVectorFb* content = mapping_->content();
  // Every vector that Lookup reads is checked for presence here, which is why Lookup dereferences
  // them without checks.
  if (index == nullptr || content == nullptr || index->offsets() == nullptr ||
      index->counts() == nullptr || content->phrase_encodings() == nullptr ||
      content->parts_of_speech() == nullptr) {
    return absl::InternalError(kCorrupted);
  }
  // With equal lengths, one bound check on an id against offsets also covers counts. Likewise, one
  // check against phrase_encodings covers parts_of_speech.
  if (index->offsets()->size() != index->counts()->size()) {
    return absl::InternalError("index vector size mismatch.");
  }
  if (content->phrase_encodings()->size() != content->parts_of_speech()->size()) {
    return absl::InternalError("content vector size mismatch.");
  }
  // build_date_ is set only after every check has passed.
  build_date_ = root->build_date()->str();
  return absl::OkStatus();
}

absl::StatusOr<Dictionary::LookupResult> Dictionary::Lookup(absl::string_view text) const {
  LookupResult result;
  // The local Agent holds the query and the found key for this call only. It serves first the
  // forward lookup, then every reverse lookup.
  marisa::Agent agent;
  int64_t id;
  try {
    agent.set_query(text.data(), text.size());
    // A phrase absent from the source trie gives an OK status with an empty map. Matching is byte
    // for byte, so "House" does not find "house".
    if (!source_trie_.lookup(agent)) return result;
    id = static_cast<int64_t>(agent.key().id());
  } catch (const marisa::Exception& e) {
    return absl::InternalError(absl::StrCat(kCorrupted, " ", e.what()));
  }
  VLOG(1) << "source_text: " << text << " encoding: " << id;

  const IndexVectorFb* index = mapping_->index();
  const ContentVectorFb* content = mapping_->content();
  // A valid trie key can still lie past a short index. That case is reported as InvalidArgument,
  // not read.
  if (id < 0 || id >= static_cast<int64_t>(index->offsets()->size())) {
    return absl::InvalidArgumentError(absl::StrCat("Source encoding: ", id, " is not valid."));
  }
  const int64_t start = index->offsets()->Get(static_cast<flatbuffers::uoffset_t>(id));
  const int64_t n = index->counts()->Get(static_cast<flatbuffers::uoffset_t>(id));
  const int64_t content_size = content->phrase_encodings()->size();
  // The arithmetic is done in int64 so sums of 32-bit fields cannot wrap. A zero count skips the
  // check and yields no entries. Otherwise the last slot must lie inside content: start 5 with n 3
  // reads slots 5 to 7 and needs a content size of at least 8.
  if (n != 0 && (start < 0 || start + n - 1 >= content_size)) {
    return absl::OutOfRangeError("Looking up index greater or equal to content vector size.");
  }

  // Part of speech -> target key ids, in content order.
  std::map<int, std::vector<int32_t>> groups;
  for (int64_t i = start; i < start + n; ++i) {
    const auto at = static_cast<flatbuffers::uoffset_t>(i);
    groups[content->parts_of_speech()->Get(at)].push_back(content->phrase_encodings()->Get(at));
  }
  if (VLOG_IS_ON(1)) {
    for (const auto& group : groups) {
      VLOG(1) << "pos: " << group.first << " phrases: " << JoinFirst(group.second);
    }
  }

  const int64_t target_size = static_cast<int64_t>(target_trie_.size());
  for (const auto& group : groups) {
    const std::string& name =
        nlp_lex::PartOfSpeech_Name(static_cast<nlp_lex::PartOfSpeech>(group.first));
    // A number without a proto name, such as 0 or 24, fails the whole lookup with NotFound rather
    // than skipping that group.
    if (name.empty()) {
      return absl::NotFoundError(
          absl::StrCat("Cannot convert: ", group.first, " to its Part of Speech Name"));
    }
    // The key is the lower-cased enum name, so NOUN becomes "noun".
    std::vector<std::string>& phrases = result[absl::AsciiStrToLower(name)];
    for (const int32_t phrase_encoding : group.second) {
      // Each target id is bound-checked against the target trie before reverse_lookup. A single
      // bad id fails the whole call.
      if (phrase_encoding < 0 || phrase_encoding >= target_size) {
        LOG(ERROR) << "Check failed: "
                   << (phrase_encoding < 0 ? "phrase_encoding >= 0"
                                           : "phrase_encoding < target_trie_.size()");
        return absl::InternalError("Invalid target phrase encoding.");
      }
      try {
        // Setting an id query replaces the earlier text query on the same agent.
        agent.set_query(static_cast<size_t>(phrase_encoding));
        target_trie_.reverse_lookup(agent);
      } catch (const marisa::Exception& e) {
        return absl::InternalError(absl::StrCat(kCorrupted, " ", e.what()));
      }
      // The key's bytes are copied into a std::string now, because the next query on `agent`
      // replaces the key.
      phrases.emplace_back(agent.key().ptr(), agent.key().length());
    }
  }
  if (VLOG_IS_ON(1)) {
    for (const auto& group : result) {
      VLOG(1) << "pos: " << group.first << " phrases: " << JoinFirst(group.second);
    }
  }
  return result;
}

}  // namespace dictionary
}  // namespace offline
}  // namespace translating
