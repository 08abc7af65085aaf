// Static operations over segments and their views: the texts of a segment (raw user input,
// trimmed raw text, tokenised and surface texts), conversion of raw text into segments,
// annotation lookups, user-input consistency, merging, a token's final output surface, and the
// language and script tables.
//
// Terms: the raw text of a segment is its USER_INPUT annotation; the tokenised text is the tokens'
// `raw` texts joined by spaces, the surface text their `surface` texts; "trimmed" leaves out the
// tokens annotated SKIP. Texts of several segments are joined with a tab. Malformed annotations
// are logged and read as an empty text or a (0, 0) byte range.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_UTILITIES_H_
#define NLP_PREPROC_INTERNAL_PREPROC_UTILITIES_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/splittable_segment.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "util/utf8/internal/unicodeproperty.h"
#include "util/utf8/proptables/script_enum.h"

namespace nlp {

// The characters that sanitising removes: soft hyphen, line and paragraph separators, narrow
// no-break space, and the control characters other than tab and line feed.
class ProblematicCharacters : public UnicodeProperty {
 public:
  ProblematicCharacters();
  using UnicodeProperty::HoldsFor;
  bool HoldsFor(int c) const override;

 private:
  std::set<int> extra_;
};

class PreprocUtilities {
 public:
  static constexpr char kTokenSplitChars[] = " \t\n";
  static constexpr char kTokenSeparator[] = " ";
  static constexpr char kSegmentSeparator[] = "\t";
  static constexpr char kSurfaceAnnotationSeparator[] = "~~";

  // Number of tokens.
  static int NumTokens(const Segment& segment) { return segment.token_size(); }
  static int NumTokens(const TokenizableSegment& segment) { return NumTokens(*segment.segment()); }
  static int NumTokens(const AnnotatableSegment& segment) { return NumTokens(*segment.segment()); }
  static int NumTokens(const std::vector<Segment>& segments);
  static int NumTokens(const std::vector<TokenizableSegment*>& segments);
  static int NumTokens(const std::vector<AnnotatableSegment*>& segments);

  // Raw text (user input); concatenated for several segments.
  static std::string GetRawText(const Segment& segment);
  static std::string GetRawText(const TokenizableSegment& s) { return GetRawText(*s.segment()); }
  static std::string GetRawText(const AnnotatableSegment& s) { return GetRawText(*s.segment()); }
  static std::string GetRawText(const SplittableSegment& s) { return s.GetText(); }
  static std::string GetRawText(const std::vector<Segment>& segments);
  static std::string GetRawText(const std::vector<TokenizableSegment*>& segments);
  static std::string GetRawText(const std::vector<AnnotatableSegment*>& segments);
  // The bytes of `text` that the token's byte range covers; empty (logged) when out of range.
  static std::string GetRawText(absl::string_view text, const Token& token);
  static std::string GetRawTextForTokenRange(const Segment& segment, int first, int last);

  // Raw text without the byte ranges of SKIP tokens.
  static std::string GetTrimmedRawText(const Segment& segment);
  static std::string GetTrimmedRawText(const TokenizableSegment& s) {
    return GetTrimmedRawText(*s.segment());
  }
  static std::string GetTrimmedRawText(const SplittableSegment& s) { return s.GetText(); }
  static std::string GetTrimmedRawText(const std::vector<Segment>& segments);
  static std::string GetTrimmedRawText(const std::vector<TokenizableSegment*>& segments);
  static std::string GetTrimmedRawText(const std::vector<AnnotatableSegment*>& segments);

  static std::string GetTokenizedText(const Segment& segment);
  static std::string GetTokenizedText(const TokenizableSegment& s) {
    return GetTokenizedText(*s.segment());
  }
  static std::string GetTokenizedText(const AnnotatableSegment& s) {
    return GetTokenizedText(*s.segment());
  }
  static std::string GetTokenizedText(const SplittableSegment& s) { return s.GetText(); }
  static std::string GetTokenizedText(const std::vector<Segment>& segments);
  static std::string GetTokenizedText(const std::vector<TokenizableSegment*>& segments);
  static std::string GetTokenizedText(const std::vector<AnnotatableSegment*>& segments);
  static std::string GetTokenizedText(const Token& token) { return token.raw(); }

  static std::string GetSurfaceText(const Segment& segment);
  static std::string GetSurfaceText(const TokenizableSegment& s) {
    return GetSurfaceText(*s.segment());
  }
  static std::string GetSurfaceText(const AnnotatableSegment& s) {
    return GetSurfaceText(*s.segment());
  }
  static std::string GetSurfaceText(const SplittableSegment& s) { return s.GetText(); }
  static std::string GetSurfaceText(const std::vector<Segment>& segments);
  static std::string GetSurfaceText(const std::vector<TokenizableSegment*>& segments);
  static std::string GetSurfaceText(const std::vector<AnnotatableSegment*>& segments);
  static std::string GetSurfaceText(const Token& token) { return token.surface(); }

  static std::string GetTrimmedSurfaceText(const Segment& segment);
  static std::string GetTrimmedSurfaceText(const TokenizableSegment& s) {
    return GetTrimmedSurfaceText(*s.segment());
  }
  static std::string GetTrimmedSurfaceText(const AnnotatableSegment& s) {
    return GetTrimmedSurfaceText(*s.segment());
  }
  static std::string GetTrimmedSurfaceText(const std::vector<Segment>& segments);
  static std::string GetTrimmedSurfaceText(const std::vector<TokenizableSegment*>& segments);
  static std::string GetTrimmedSurfaceText(const std::vector<AnnotatableSegment*>& segments);
  static std::string GetTrimmedSurfaceText(const Token& token);

  // The surface words in output order (REORDERING positions when `reorder`), views into the
  // tokens' surfaces.
  static std::vector<absl::string_view> GetSurfaceVector(const Segment& segment, bool reorder);
  static std::vector<absl::string_view> GetSurfaceVector(const TokenizableSegment& s,
                                                         bool reorder) {
    return GetSurfaceVector(*s.segment(), reorder);
  }
  static std::vector<absl::string_view> GetSurfaceVector(const AnnotatableSegment& s,
                                                         bool reorder) {
    return GetSurfaceVector(*s.segment(), reorder);
  }
  static std::vector<absl::string_view> GetTokenVector(const Segment& segment);
  static std::vector<absl::string_view> GetTokenVector(const TokenizableSegment& s) {
    return GetTokenVector(*s.segment());
  }
  static std::vector<absl::string_view> GetTokenVector(const AnnotatableSegment& s) {
    return GetTokenVector(*s.segment());
  }

  static bool IsEmpty(const Segment& segment);
  static bool IsEmpty(const TokenizableSegment& s) { return IsEmpty(*s.segment()); }
  static bool IsEmpty(const AnnotatableSegment& s) { return IsEmpty(*s.segment()); }
  static bool IsEmpty(const SplittableSegment& s) { return s.GetText().empty(); }
  static bool IsEmpty(const std::vector<Segment>& segments);

  // Whether the ordinary tokens cover non-empty, non-overlapping, increasing byte ranges of the
  // raw text (meta and context tokens are skipped).
  static bool IsUserInputConsistent(const Segment& segment);
  static bool IsUserInputConsistent(const TokenizableSegment& s) {
    return IsUserInputConsistent(*s.segment());
  }
  static bool IsUserInputConsistent(const SplittableSegment& segment);
  static bool IsUserInputConsistent(const std::vector<Segment>& segments);
  static bool IsUserInputConsistent(const std::vector<TokenizableSegment*>& segments);

  static std::string GetSurfaceTextForTokenRange(const Segment& segment, int first, int last);
  static std::pair<int, int> GetByteOffsets(const Token& token);
  static std::pair<int, int> GetByteOffsets(const Segment& segment);

  static int GetSegmentAnnotationIndex(const Segment& segment, int type);
  static const SegmentAnnotation* GetSegmentAnnotation(
      const Segment& segment, const SegmentAnnotation_AnnotationTypes& type);
  static bool HasAnnotation(const Segment& segment, SegmentAnnotation_AnnotationTypes type);
  static bool HasAnnotation(const Token& token, TokenAnnotation_AnnotationTypes type);
  static int GetTokenAnnotationIndex(const Token& token,
                                     const TokenAnnotation_AnnotationTypes& type);
  static const TokenAnnotation* GetTokenAnnotation(const Token& token,
                                                   const TokenAnnotation_AnnotationTypes& type);
  static bool IsMetaToken(const Token& token);
  static bool IsContextToken(const Token& token);
  // The int_value of the first label of the token's annotation of `type`, else `default_value`.
  static int GetPosition(int default_value, const Token& token,
                         const TokenAnnotation_AnnotationTypes& type);

  // The token's output text: raw (or surface for meta and context tokens), replaced, annotated
  // with "~~" texts and with left and right insertions.
  static std::string GetRearrangedSurface(const Token& token);
  // Two lines with each token's raw and surface text in brackets, padded to line up.
  static std::pair<std::string, std::string> GetBracketView(const Segment& segment);

  // Structurally valid UTF-8, problematic characters removed, normalised for display, and "፡፡"
  // written as "።".
  static std::string Sanitize(absl::string_view text);

  static Segment ConvertTextToSegment(absl::string_view text, bool tokenized_input,
                                      bool sanitize, absl::string_view token_delimiters);
  static void ConvertTextToSegment(absl::string_view text, Segment* segment,
                                   bool tokenized_input, bool sanitize,
                                   absl::string_view token_delimiters);
  static std::vector<Segment> ConvertTextToSegments(absl::string_view text, bool tokenized_input,
                                                    bool sanitize,
                                                    absl::string_view token_delimiters,
                                                    absl::string_view segment_delimiters);
  static void ConvertTextToSegments(absl::string_view text, std::vector<Segment>* segments,
                                    bool tokenized_input, bool sanitize,
                                    absl::string_view token_delimiters,
                                    absl::string_view segment_delimiters);
  static std::vector<Segment> ConvertTextToSegments(const std::vector<absl::string_view>& texts,
                                                    bool tokenized_input, bool sanitize,
                                                    absl::string_view token_delimiters);

  // Appends a USER_INPUT annotation holding `text`.
  static void SetUserInput(absl::string_view text, Segment* segment);
  // One segment with all tokens (byte ranges shifted) and the concatenated user input.
  static absl::StatusOr<Segment> MergeSegments(const std::vector<Segment>& segments);

  // Removes one space on each side of every tab.
  static std::string RemoveTokenSegmentSeparator(absl::string_view text);
  // Collapses runs of spaces and trims them; texts of at most one byte are returned unchanged.
  static std::string RemoveExtraTokenSeparators(absl::string_view text);

  // Adds the languages of a comma-separated list of codes or names; INVALID_ARGUMENT
  // "Unknown language '<item>'" at the first that does not resolve.
  static absl::Status GetLanguagesFromString(absl::string_view list,
                                             std::set<i18n::languages::Language>* languages);
  static const std::set<i18n::languages::Language>& GetLanguagesFromScript(UnicodeScript script);
  static const std::set<UnicodeScript>& GetScriptsFromLanguage(i18n::languages::Language language);
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_UTILITIES_H_
