/*
 * Detaches a trailing emoticon from a token and fixes it. Initialize gathers every byte of the
 * emoticon list into a byte set. Tokenize uses that set to skip tokens holding none of those
 * bytes, then tests each emoticon, in list order, as a suffix.
 */
#include "nlp/preproc/upp2/universal_preproc_emoticons.h"

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"

namespace nlp {
namespace universal_preprocessor {

const std::vector<std::string>& UniversalPreprocEmoticons::kEmoticonStrings() {
  // The vector is allocated once and never destroyed, so the reference stays valid for the life of
  // the process.
  static const std::vector<std::string>* const emoticons = new std::vector<std::string>{
      ":-)", ":-(", ":-p", ":-P", ";-)", ";-(", ";-p", ";-P", ";-D", ":)", ":(", "(^_^)",
      "(^_^;)"};
  return *emoticons;
}

absl::Status UniversalPreprocEmoticons::Initialize(absl::string_view /*options*/) {
  std::string bytes;
  for (const std::string& emoticon : kEmoticonStrings()) bytes += emoticon;
  emoticon_bytes_ = rule_internal::ByteSet(bytes);
  return absl::OkStatus();
}

void UniversalPreprocEmoticons::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (!emoticon_bytes_.ContainsAnyOf(text)) return;
  for (const std::string& emoticon : kEmoticonStrings()) {
    if (!absl::EndsWith(text, emoticon)) continue;
    const absl::string_view before(text.data(), text.size() - emoticon.size());
    // Example "great:-)": `before` is "great", so "great :-)" yields [great] and [:-)]. A token
    // that is only ":-)" gives " :-)", a single piece, which the next line fixes.
    TextToTokens(absl::StrCat(before, " ", emoticon), new_tokens);
    new_tokens->back().set_is_fixed(true);
    return;
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocEmoticons);

}  // namespace universal_preprocessor
}  // namespace nlp
