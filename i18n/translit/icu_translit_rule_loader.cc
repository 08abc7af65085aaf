/*
 * Loads ICU transform rules by ID while holding one process-wide lock. If ICU already lists the
 * ID, the load succeeds at once. Otherwise the file is read with comment lines dropped, screened
 * by CheckRuleText, compiled in the requested direction and handed to ICU's registry. Each failure
 * branch asks IsBuiltIn first: a path under "/memfile" stops the process, and any other path is
 * logged at ERROR and returns false. The module initializer mounts the embedded table that the
 * built-in paths open.
 */
#include "i18n/translit/icu_translit_rule_loader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "base/singleton.h"
#include "base/vorpex_initializer.h"
#include "file/base/inputbuffer.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "file/base/path.h"
#include "file/util/embedded_memfiles.h"
#include "i18n/icu/error_code.h"
#include "i18n/translit/embedded_transliteration_data.h"
#include "i18n/translit/rule_text_check.h"
#include "i18n/utils/internal/icu_util.h"
#include "unicode/parseerr.h"
#include "unicode/strenum.h"
#include "unicode/translit.h"
#include "unicode/unistr.h"

ABSL_FLAG(std::string, translit_rules_dir, "/memfile/vorpexdata/i18n/translit",
          "Directory of the ICU transliteration rule files.");

namespace i18n_translit {
namespace {

// Rule files under this root are compiled into the library: a fault in one is a fault of the
// library, not of outside data.
bool IsBuiltIn(const std::string& path) {
  // Matches the root itself or a path below it: "/memfile/x" counts, but "/memfilex" does not.
  return path == "/memfile" || absl::StartsWith(path, "/memfile/");
}

// ICU lists an ID without a source ("PreprocessHan") under the source "Any".
bool IsRegisteredWithIcu(const std::string& id) {
  zellicu::ErrorCode err;
  std::unique_ptr<icu::StringEnumeration> ids(icu::Transliterator::getAvailableIDs(err));
  err.assertSuccess();
  const icu::UnicodeString wanted = i18n_utils::UnicodeStringFromStringPiece(id);
  const icu::UnicodeString any_form =
      i18n_utils::UnicodeStringFromStringPiece(absl::StrCat("Any-", id));
  // An ID without '-' has no source, so "PreprocessHan" is also found as "Any-PreprocessHan".
  // "Lao-Latin" has to match exactly.
  const bool has_source = id.find('-') != std::string::npos;
  VLOG(2) << "Available IDs:";
  bool found = false;
  while (const icu::UnicodeString* available = ids->snext(err)) {
    VLOG(2) << "  " << i18n_utils::StringFromUnicodeString(*available);
    if (*available == wanted || (!has_source && *available == any_form)) found = true;
  }
  err.assertSuccess();
  return found;
}

// Reads the rule text: every line but empty ones and those whose first byte is '#', each
// followed by one LF. False, with the failure logged, when a disk file cannot be read.
bool ReadRules(const std::string& path, bool built_in, icu::UnicodeString* rules) {
  File* file = nullptr;
  if (built_in) {
    file = file::OpenOrDie(path, "r", file::Defaults());
  } else {
    const absl::Status opened = file::Open(path, "r", &file, file::Defaults());
    if (!opened.ok()) {
      LOG(ERROR) << "Open of '" << path << "' with mode 'r' failed. " << opened;
      return false;
    }
  }
  InputBuffer input(file);
  input.set_die_on_error(built_in);
  std::string line;
  while (input.ReadLine(&line)) {
    // Only the first byte is tested, so a line of spaces and an indented '#' line are both kept.
    if (line.empty() || line[0] == '#') continue;
    rules->append(i18n_utils::UnicodeStringFromStringPiece(line)).append(u'\n');
  }
  if (!input.status().ok()) {
    // A read failure on a built-in file stops the process here; a disk file goes on to the log and
    // returns false.
    CHECK(!built_in) << "Read of '" << path << "' failed: " << input.status();
    LOG(ERROR) << "Read of '" << path << "' failed: " << input.status();
    return false;
  }
  return true;
}

// ": <ICU error><offset>[<id>]\n<20 characters of rule text from 10 before the offset>".
std::string CompileErrorDetail(const std::string& id, const icu::UnicodeString& rules,
                               const zellicu::ErrorCode& err, const UParseError& parse_error) {
  // With offset 14 the excerpt covers characters 4 to 23; with offset 3 it starts at 0. The error
  // name and offset are joined with no separator, for example "U_..._ERROR14[Lao-Latin]".
  const int32_t start = std::max<int32_t>(0, parse_error.offset - 10);
  return absl::StrCat(": ", err.errorName(), parse_error.offset, "[", id, "]\n",
                      i18n_utils::StringFromUnicodeString(rules.tempSubString(start, 20)));
}

}  // namespace

bool ICUTranslitRuleLoader::load(const std::string& id) {
  // With the default flag, "Lao-Latin" gives "/memfile/vorpexdata/i18n/translit/Lao-Latin.txt",
  // which is a built-in path.
  return LoadRules(id, file::JoinPath(absl::GetFlag(FLAGS_translit_rules_dir), id + ".txt"),
                   FORWARD);
}

bool ICUTranslitRuleLoader::LoadRules(const std::string& id, const std::string& path,
                                      TransDirection direction) {
  static absl::Mutex* const mutex = new absl::Mutex();
  absl::MutexLock lock(mutex);
  VLOG(2) << "Trying to load " << id << " from file " << path;
  // The check and the later registration both happen under the lock, so two threads loading one ID
  // cannot both compile it. A known ID returns true before its file is opened, even when that file
  // is missing.
  if (IsRegisteredWithIcu(id)) {
    LOG(INFO) << "ID " << id << " has already been registered!";
    return true;
  }

  const bool built_in = IsBuiltIn(path);
  icu::UnicodeString rules;
  if (!ReadRules(path, built_in, &rules)) return false;
  const std::string rules_text = i18n_utils::StringFromUnicodeString(rules);
  VLOG(2) << "Done reading rules:\n" << rules_text;
  // Runs on the filtered text that ICU will receive, so a rule inside a first-column comment is
  // never refused.
  const absl::Status checked = CheckRuleText(rules_text);
  if (!checked.ok()) {
    CHECK(!built_in) << "[" << id << "] " << checked;
    LOG(ERROR) << "Rule file '" << path << "' is refused: [" << id << "] " << checked;
    return false;
  }

  UTransDirection icu_direction = UTRANS_FORWARD;
  if (direction != FORWARD) {
    CHECK(REVERSE == direction) << "direction " << static_cast<int>(direction);
    icu_direction = UTRANS_REVERSE;
  }
  zellicu::ErrorCode err;
  UParseError parse_error;
  std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createFromRules(
      i18n_utils::UnicodeStringFromStringPiece(id), rules, icu_direction, parse_error, err));
  if (err.isFailure()) {
    const std::string detail = CompileErrorDetail(id, rules, err, parse_error);
    // The ERROR log repeats the CHECK text "err.isSuccess()", so both outcomes carry the same
    // marker in front of the detail.
    if (built_in) CHECK(err.isSuccess()) << detail;
    LOG(ERROR) << "Rule file '" << path << "' does not compile: err.isSuccess()" << detail;
    err.reset();
    return false;
  }
  // The ID is read before release because registerInstance adopts the object; after that call this
  // code no longer owns it.
  const std::string registered_id = i18n_utils::StringFromUnicodeString(transliterator->getID());
  icu::Transliterator::registerInstance(transliterator.release());
  VLOG(1) << "Registered " << registered_id;
  return true;
}

}  // namespace i18n_translit

// Imports the generated table at "/memfile". Its entry names begin with
// "vorpexdata/i18n/translit/", so the files appear under the flag's default directory. A failed
// import stops the process.
REGISTER_MODULE_INITIALIZER(icutranslitruleloader, {
  LOG(INFO) << "Mounting default icu rules";
  CHECK(Singleton<EmbeddedMemfiles>::get()->Import(embedded_transliteration_data_create(),
                                                   "/memfile"));
});
REGISTER_MODULE_INITIALIZER_SEQUENCE(mem, icutranslitruleloader);
