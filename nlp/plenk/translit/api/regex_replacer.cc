#include "nlp/plenk/translit/api/regex_replacer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "file/base/filelineiter.h"
#include "strings/bytestream.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/contrib/status_macros/ret_check.h"

namespace translit {
namespace api {
namespace {

using ::nlp_plenk::pipeline::IOMessage;
using ::nlp_plenk::pipeline::IOMessage_Item;

// Line reader settings for rules files: carriage returns removed, "#" comments cut, empty lines
// skipped, the line feed dropped.
constexpr int kRulesLineOptions = FileLineIterator::kRemoveCarriageReturns |
                                  FileLineIterator::kStripComments |
                                  FileLineIterator::kSkipEmptyLines;
constexpr int kMaxRuleLineLength = 500000;
// How much of RE2's error (which quotes the keys) goes into a status.
constexpr size_t kMaxQuotedErrorLength = 200;

// The bytes of a file that has been read whole, as a source for the line reader.
class StringByteSource : public NUVIOx_strings::ByteSource {
 public:
  explicit StringByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t Available() const override { return bytes_.size() - position_; }
  absl::string_view Peek() override { return absl::string_view(bytes_).substr(position_); }
  void Skip(size_t n) override { position_ += n; }

 private:
  const std::string bytes_;
  size_t position_ = 0;
};

// The lines of the rules file; none when it cannot be read (logged).
FileLineIterator OpenRules(absl::string_view path) {
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::podvault::FileUtils::GetInstance()->Read(path);
  if (!bytes.ok()) {
    LOG(ERROR) << "Open file " << path << " failed: " << bytes.status();
    return FileLineIterator();
  }
  return FileLineIterator(std::make_unique<StringByteSource>(
                              std::string(bytes->begin(), bytes->end())),
                          kRulesLineOptions, kMaxRuleLineLength);
}

const RE2& MetaChar() {
  static const RE2* const meta_char =
      new RE2(re2::StringPiece(kMetaCharPattern.data(), kMetaCharPattern.size()));
  return *meta_char;
}

}  // namespace

absl::Status RegexReplacer::Load(absl::string_view path) {
  std::vector<std::string> keys;
  absl::flat_hash_map<std::string, std::string> replacements;
  for (FileLineIterator line = OpenRules(path), end; line != end; ++line) {
    const std::vector<absl::string_view> parts = absl::StrSplit(*line, '\t');
    RET_CHECK(parts.size() >= 1) << "TSV file needs at least one column.";
    RET_CHECK(!parts[0].empty()) << "First column must be non-empty.";
    std::string key(parts[0]);
    replacements.try_emplace(key, parts.size() > 1 ? parts[1] : absl::string_view());
    RE2::GlobalReplace(&key, MetaChar(), R"(\\\0)");
    keys.push_back(std::move(key));
  }

  // Without keys the expression would match the empty string everywhere and find nothing.
  std::unique_ptr<const RE2> pattern;
  if (!keys.empty()) {
    RE2::Options options;
    // The text before a key may hold line feeds.
    options.set_dot_nl(true);
    options.set_log_errors(false);
    pattern = std::make_unique<const RE2>(absl::StrCat("(.*?)(", absl::StrJoin(keys, "|"), ")"),
                                          options);
    RET_CHECK(pattern->ok()) << "Could not compile the rules of " << path << ": "
                             << absl::string_view(pattern->error()).substr(0, kMaxQuotedErrorLength);
  }
  replacements_ = std::move(replacements);
  pattern_ = std::move(pattern);
  return absl::OkStatus();
}

absl::StatusOr<std::string> RegexReplacer::RegexReplace(absl::string_view text) const {
  if (pattern_ == nullptr) return std::string(text);
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece before, key;
  std::string out;
  bool replaced = false;
  while (true) {
    const char* const rest_start = rest.data();
    if (!RE2::FindAndConsume(&rest, *pattern_, &before, &key)) break;
    const auto replacement = replacements_.find(absl::string_view(key.data(), key.size()));
    RET_CHECK(replacement != replacements_.end()) << "The matched text is not a key.";
    // Everything from where the search started up to the key, whatever the first group took.
    out.append(rest_start, key.data());
    out.append(replacement->second);
    replaced = true;
  }
  if (!replaced) return std::string(text);
  out.append(rest.data(), rest.size());
  return out;
}

absl::Status StringReplaceFunction::Load() {
  auto replacer = std::make_unique<RegexReplacer>();
  const absl::Status loaded = replacer->Load(params().string_replace_tsv_file());
  if (!loaded.ok()) return loaded;
  replacer_ = std::move(replacer);
  return absl::OkStatus();
}

absl::StatusOr<IOMessage> StringReplaceFunction::ApplyOnItem(const IOMessage_Item& item) const {
  if (replacer_ == nullptr) {
    return absl::FailedPreconditionError("The string replacer is not loaded.");
  }
  absl::StatusOr<std::string> replaced = replacer_->RegexReplace(item.str());
  if (!replaced.ok()) return replaced.status();
  IOMessage out;
  IOMessage_Item* result = out.add_items();
  result->set_str(*std::move(replaced));
  result->set_score(item.score());
  return out;
}

}  // namespace api
}  // namespace translit
