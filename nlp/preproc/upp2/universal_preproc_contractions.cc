/*
 * Splits contractions and clitics into fixed pieces. A token found, ignoring ASCII case, in the
 * contraction map is cut at the map entry's space, and both pieces are fixed. Otherwise a token
 * holding an apostrophe is tried against two RE2 rules: one detaches a leading d' or l', the other
 * a final 's, and each fixes the piece it detaches. Initialize parses the options, compiles both
 * expressions and loads the built-in list unless told to skip it. It must run before Tokenize,
 * which dereferences the compiled expressions.
 */
#include "nlp/preproc/upp2/universal_preproc_contractions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

namespace {

// Language, unsplit token and split form of each English contraction.
constexpr absl::string_view kContractionList =
    "ENGLISH\ti'm\ti 'm\n"
    "ENGLISH\tyou're\tyou 're\n"
    "ENGLISH\twe're\twe 're\n"
    "ENGLISH\ti'd\ti 'd\n"
    "ENGLISH\the'd\the 'd\n"
    "ENGLISH\tshe'd\tshe 'd\n"
    "ENGLISH\tthey'd\tthey 'd\n"
    "ENGLISH\twe'd\twe 'd\n"
    "ENGLISH\tyou'd\tyou 'd\n"
    "ENGLISH\ti've\ti 've\n"
    "ENGLISH\tyou've\tyou 've\n"
    "ENGLISH\tcould've\tcould 've\n"
    "ENGLISH\tmight've\tmight 've\n"
    "ENGLISH\tmightn't\tmight n't\n"
    "ENGLISH\tshould've\tshould 've\n"
    "ENGLISH\tthey're\tthey 're\n"
    "ENGLISH\twe've\twe 've\n"
    "ENGLISH\tthey've\tthey 've\n"
    "ENGLISH\twho've\twho 've\n"
    "ENGLISH\ti'll\ti 'll\n"
    "ENGLISH\tyou'll\tyou 'll\n"
    "ENGLISH\the'll\the 'll\n"
    "ENGLISH\tshe'll\tshe 'll\n"
    "ENGLISH\tit'll\tit 'll\n"
    "ENGLISH\twe'll\twe 'll\n"
    "ENGLISH\tthey'll\tthey 'll\n"
    "ENGLISH\twhat'll\twhat 'll\n"
    "ENGLISH\tthat'll\tthat 'll\n"
    "ENGLISH\tthis'll\tthis 'll\n"
    "ENGLISH\twho'll\twho 'll\n"
    "ENGLISH\taren't\tare n't\n"
    "ENGLISH\tarent\tare nt\n"
    "ENGLISH\tcan't\tca n't\n"
    "ENGLISH\tcannot\tcan not\n"
    "ENGLISH\tcouldn't\tcould n't\n"
    "ENGLISH\tdidn't\tdid n't\n"
    "ENGLISH\tdidnt\tdid nt\n"
    "ENGLISH\tdon't\tdo n't\n"
    "ENGLISH\tdont\tdo nt\n"
    "ENGLISH\tdoesn't\tdoes n't\n"
    "ENGLISH\tdoesnt\tdoes nt\n"
    "ENGLISH\thadn't\thad n't\n"
    "ENGLISH\thadnt\thad nt\n"
    "ENGLISH\thasn't\thas n't\n"
    "ENGLISH\thasnt\thas nt\n"
    "ENGLISH\thaven't\thave n't\n"
    "ENGLISH\thavent\thave nt\n"
    "ENGLISH\tisn't\tis n't\n"
    "ENGLISH\tisnt\tis nt\n"
    "ENGLISH\tneedn't\tneed n't\n"
    "ENGLISH\tneednt\tneed nt\n"
    "ENGLISH\tain't\tai n't\n"
    "ENGLISH\taint\tai nt\n"
    "ENGLISH\tshouldn't\tshould n't\n"
    "ENGLISH\tshouldnt\tshould nt\n"
    "ENGLISH\twasn't\twas n't\n"
    "ENGLISH\twasnt\twas nt\n"
    "ENGLISH\tweren't\twere n't\n"
    "ENGLISH\twerent\twere nt\n"
    "ENGLISH\twouldn't\twould n't\n"
    "ENGLISH\twouldnt\twould nt\n"
    "ENGLISH\tmustn't\tmust n't\n"
    "ENGLISH\tmustnt\tmust nt\n"
    "ENGLISH\twould've\twould 've\n"
    "ENGLISH\twon't\two n't\n"
    "ENGLISH\tshan't\tsha n't\n"
    "ENGLISH\tthere'll\tthere 'll\n"
    "ENGLISH\tthere're\tthere 're\n"
    "ENGLISH\twho'd\twho 'd\n"
    "ENGLISH\twho're\twho 're\n"
    "ENGLISH\tit'd\tit 'd\n"
    "ENGLISH\tthere'd\tthere 'd\n"
    "ENGLISH\tthere've\tthere 've\n"
    "ENGLISH\tthat'd\tthat 'd\n";

}  // namespace

bool UniversalPreprocContractions::ContractionComparator::operator()(const std::string& a,
                                                                     const std::string& b) const {
  // Compares byte by byte after ASCII lowercasing. When one key is a prefix of the other, the
  // shorter sorts first: "do" < "don't". "Can't" and "can't" compare equal both ways, so the map
  // treats them as one key.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char ca = absl::ascii_tolower(static_cast<unsigned char>(a[i]));
    const char cb = absl::ascii_tolower(static_cast<unsigned char>(b[i]));
    // The bytes are compared as unsigned, so bytes from 0x80 up sort after ASCII.
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
  }
  return a.size() < b.size();
}

absl::Status UniversalPreprocContractions::Initialize(absl::string_view options) {
  auto items = rule_internal::ParseOptions(options);
  if (!items.ok()) return items.status();
  bool skip_contraction_list = false;
  for (const auto& [key, value] : *items) {
    // skip_contraction_list is the only key; any other key fails. If the key is repeated, the last
    // value wins, and empty options load the list.
    if (key != "skip_contraction_list") {
      return absl::InvalidArgumentError(absl::StrCat("unknown argument: '", key, "'"));
    }
    // SimpleAtob takes words such as true/false, yes/no and 1/0.
    if (!absl::SimpleAtob(value, &skip_contraction_list)) {
      return absl::InvalidArgumentError(absl::StrCat("Could not parse bool '", value, "'"));
    }
  }
  // Matches a whitespace, then d or l with an apostrophe, then a run without hyphen or space. The
  // replacement "\1 \2" drops the whitespace and puts a space after the apostrophe.
  auto prefix = rule_internal::Compile("\\s([dDlL]')([^- ]+)");
  if (!prefix.ok()) return prefix.status();
  // Matches a run without hyphen or space followed by 's or 'S and a whitespace; the whitespace
  // stays inside group 2.
  auto suffix = rule_internal::Compile("([^- ]+)('[sS]\\s)");
  if (!suffix.ok()) return suffix.status();
  // Both expressions compile before either member is assigned, so a compile failure leaves the
  // members unchanged.
  prefix_ = *std::move(prefix);
  suffix_ = *std::move(suffix);
  // This clear covers the skip case, where LoadContractionList, which clears on its own, is not
  // called.
  contractions_.clear();
  if (!skip_contraction_list) return LoadContractionList();
  return absl::OkStatus();
}

absl::Status UniversalPreprocContractions::LoadContractionList() {
  return LoadContractionList(kContractionList);
}

absl::Status UniversalPreprocContractions::LoadContractionList(absl::string_view list_text) {
  contractions_.clear();
  for (absl::string_view line : absl::StrSplit(list_text, '\n', absl::SkipEmpty())) {
    // SkipEmpty ensures every line has at least one byte, so line[0] exists.
    if (line[0] == '#') continue;
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    // An extra tab gives four fields, and the line is refused.
    if (fields.size() != 3) {
      return absl::InvalidArgumentError(absl::StrCat("Expected exactly 3 entries in '", line, "'"));
    }
    i18n::languages::Language language;
    if (!::LanguageFromCodeOrName(fields[0], &language)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Unable to parse language code: '", fields[0], "'"));
    }
    // Removing the spaces from the split form must give the unsplit token byte for byte, including
    // case: "ca n't" gives "can't", which matches.
    const std::string joined = absl::StrReplaceAll(fields[2], {{" ", ""}});
    if (joined != fields[1]) {
      return absl::InvalidArgumentError(absl::StrCat(
          "The expanded contraction must be identical to the original aside from the added "
          "space: '",
          fields[1], "' != '", joined, "'"));
    }
    const std::vector<absl::string_view> pieces =
        absl::StrSplit(fields[2], ' ', absl::SkipEmpty());
    // After the check above, a split form such as "a b c" still yields three pieces and is
    // refused.
    if (pieces.size() != 2) {
      return absl::InvalidArgumentError(absl::StrCat(
          "The expanded contraction can only contain one space: '", fields[2], "'"));
    }
    // The case-insensitive comparator makes "Can't" a duplicate of an existing "can't".
    const bool inserted =
        contractions_
            .emplace(std::string(fields[1]), ContractionEntry{language, std::string(fields[2])})
            .second;
    if (!inserted) {
      return absl::InvalidArgumentError(absl::StrCat("Duplicate entry found: '", line, "'"));
    }
  }
  return absl::OkStatus();
}

void UniversalPreprocContractions::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  // The lookup ignores ASCII case. A token that is not in the map and has no apostrophe is left
  // unchanged.
  const auto found = contractions_.find(text);
  if (found != contractions_.end()) {
    SplitByList(text, found->second, new_tokens);
  } else if (text.find('\'') != std::string::npos) {
    SplitClitics(text, new_tokens);
  }
}

void UniversalPreprocContractions::SplitByList(const std::string& text,
                                               const ContractionEntry& entry,
                                               std::vector<Token>* new_tokens) const {
  // The key equals `text` but for case, and the expanded form is the key with spaces added, so
  // the first space lies within the text.
  const size_t split = std::min(entry.expanded.find(' '), text.size());
  std::string spaced = text;
  spaced.insert(split, " ");
  TextToTokens(spaced, new_tokens);
  // new_tokens arrives empty, so the loop fixes just the two pieces of this split.
  for (Token& token : *new_tokens) token.set_is_fixed(true);
}

void UniversalPreprocContractions::SplitClitics(const std::string& text,
                                                std::vector<Token>* new_tokens) const {
  // In a text without white space the expressions' "\\s" is only the blank put before (prefix_)
  // or after (suffix_) it, so "d'", "l'" must start the text and "'s" end it.
  const bool blanks = text.find_first_of(" \t\n\v\f\r") != std::string::npos;
  // Three bytes at least: the letter, the apostrophe and one byte for the run. "l'homme" passes
  // with text[0] = 'l' and text[1] = '\''.
  const bool prefix_can_match = blanks || (text.size() >= 3 && text[1] == '\'' &&
                                           std::strchr("dDlL", text[0]) != nullptr);
  std::string with_prefix;
  // The leading blank supplies the "\s" the prefix expression needs: " l'homme" becomes "l'
  // homme", which yields [l'] and [homme].
  if (prefix_can_match) with_prefix = absl::StrCat(" ", text);
  if (prefix_can_match && rule_internal::ReplaceFirst(*prefix_, "\\1 \\2", &with_prefix)) {
    TextToTokens(with_prefix, new_tokens);
    // Only the detached d' or l' is fixed; the rest stays open for the suffix step and for later
    // components.
    if (!new_tokens->empty()) new_tokens->front().set_is_fixed(true);
  }
  // The suffix rule works on the last piece of the prefix split, or on the whole text if no prefix
  // split happened.
  const std::string& last = new_tokens->empty() ? text : new_tokens->back().text();
  if (!blanks && !absl::EndsWith(last, "'s") && !absl::EndsWith(last, "'S")) return;
  // The trailing blank gives the suffix expression its "\s". "John's " becomes "John 's ", which
  // yields [John] and ['s]. The copy is made before pop_back destroys the token `last` may refer
  // to.
  std::string with_suffix = absl::StrCat(last, " ");
  if (!rule_internal::ReplaceFirst(*suffix_, "\\1 \\2", &with_suffix)) return;
  // The last prefix piece is replaced by its own split.
  if (!new_tokens->empty()) new_tokens->pop_back();
  // Remembers where this step's pieces start, so that only its final piece, the 's, is fixed.
  const size_t first_new = new_tokens->size();
  TextToTokens(with_suffix, new_tokens);
  if (new_tokens->size() > first_new) new_tokens->back().set_is_fixed(true);
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocContractions);

}  // namespace universal_preprocessor
}  // namespace nlp
