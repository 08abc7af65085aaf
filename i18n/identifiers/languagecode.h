// LanguageCode: one BCP 47 language tag in canonical form ("en", "zh-Hant-TW", "de-CH-1996",
// "en-t-iw-m0-ungegn", "en-u-ca-buddhist-x-foo"), held with the positions of its subtags so that
// the accessors need no parsing.
//
// Parsed values are made only by LanguageCodeConverter (languagecodeconverter.h), which validates
// and canonicalises text. The raw constructor stores text verbatim with no subtag positions.
//
// A value is 16 bytes. Tags without variants, extensions or private use (at most 12 characters:
// language, script, region) are held inline; the others keep their text and extension data in an
// out-of-line record that each value owns alone, so values copy and destroy independently.
// Values carry no lock: concurrent reads are fine, but a value being assigned must not be read.
#ifndef I18N_IDENTIFIERS_LANGUAGECODE_H_
#define I18N_IDENTIFIERS_LANGUAGECODE_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/regioncode.h"
#include "i18n/identifiers/scriptcode.h"

namespace i18n_identifiers {

class LanguageCode {
 public:
  // The root (empty) tag.
  LanguageCode();

  // Stores `text` verbatim without parsing: no language, script or region positions, parent the
  // root. Texts of up to 12 characters without a NUL byte are held inline, others out of line.
  explicit LanguageCode(absl::string_view text);

  LanguageCode(const LanguageCode& other);
  LanguageCode& operator=(const LanguageCode& other);
  // The moved-from value becomes the root.
  LanguageCode(LanguageCode&& other) noexcept;
  LanguageCode& operator=(LanguageCode&& other) noexcept;
  ~LanguageCode();

  // The root tag (empty text) and "und"; process-wide values, never destroyed.
  static const LanguageCode& ROOT();
  static const LanguageCode& UNDEFINED();

  // The canonical text. The view is valid while this value lives unchanged.
  absl::string_view ToString() const;

  // The tag one level up: all variants dropped at once, then the region, then the script, then
  // the root. Extensions are kept ("en-US-u-ca-gregory" gives "en-u-ca-gregory").
  // "sl-Latn-IT-ROZAJ" -> "sl-Latn-IT" -> "sl-Latn" -> "sl" -> root.
  LanguageCode parent() const;

  // The language subtag alone ("en-US" gives "en"); "und" when the value has no parsed language.
  LanguageCode language_subtag() const;

  // Language and script ("zh-Hant-TW" gives "zh-Hant"); "und" without a parsed language.
  LanguageCode written_language() const;

  // The script subtag; kNoScript when the tag has none.
  ScriptCode script() const { return payload_.script; }

  // The region subtag ("US", "419"); "ZZ" when the tag has none.
  RegionCode region_subtag() const;

  // The variant subtags in text order; empty for inline values.
  std::list<absl::string_view> variants() const;

  // The source language of the '-t-' extension, when there is one.
  absl::optional<LanguageCode> transform_language() const;

  // The fields of the '-t-' extension and the keywords of the '-u-' extension, key to value; a
  // key without a value maps to an empty view.
  std::map<absl::string_view, absl::string_view> transform_options() const;
  std::map<absl::string_view, absl::string_view> options() const;

  // The text after '-x-'; empty when absent.
  absl::string_view private_use() const;

 private:
  friend class LanguageCodeConverter;
  friend class LanguageCodeTestPeer;
  friend size_t EstimateMemoryOwned(const LanguageCode& code);

  // An owned, NUL-terminated copy of a text.
  class ImmutableString {
   public:
    ImmutableString() = default;
    ImmutableString& operator=(absl::string_view text);
    // The text without its NUL; empty when nothing was assigned.
    absl::string_view view() const;
    // The size of the array, NUL included; 0 when nothing was assigned.
    uint64_t size() const { return size_; }

   private:
    uint64_t size_ = 0;
    std::unique_ptr<char[]> data_;
  };

  // The out-of-line record of a tag with variants, extensions or private use.
  struct Extra {
    struct StringView {
      uint64_t offset = 0;
      uint64_t length = 0;
    };
    struct KeyValue {
      uint64_t key_offset = 0;
      uint64_t key_length = 0;
      uint64_t value_offset = 0;  // 0 with value_length 0 for a key without a value
      uint64_t value_length = 0;
    };

    Extra() = default;
    Extra(const Extra& other);
    // Copies everything but the variants, and starts the extensions at `new_extension_start`.
    Extra(const Extra& other, size_t new_extension_start);
    Extra& operator=(const Extra&) = delete;

    bool HasExtensions() const {
      return !transform_options.empty() || !options.empty() || private_use.length != 0 ||
             transform_language != nullptr;
    }

    ImmutableString canonicalized;
    // Where the extensions ('-t-', '-u-', '-x-') begin in the text; the text length without.
    uint64_t extension_start = 0;
    // Offsets from the start of the text.
    std::vector<StringView> variants;
    // Offsets from extension_start.
    std::vector<KeyValue> transform_options;
    std::vector<KeyValue> options;
    StringView private_use;
    std::unique_ptr<LanguageCode> transform_language;
  };

  // Aligned for the pointer it may hold, so that leak checkers, which scan aligned words, see the
  // Extra it owns wherever the code is stored (an optional puts it after a flag byte otherwise).
  struct alignas(8) Payload {
    // Copies `text` (at most 12 characters; fatal otherwise) into `canonicalized`.
    void SetInlineCanonicalized(absl::string_view text);
    void CopyInlineCanonicalized(const Payload& other);
    Extra* extra() const;
    void set_extra(Extra* extra);
    // Clears the fields and the text; frees nothing.
    void Reset();

    // The inline text and its NUL, or, when has_extra is set, an owning pointer to the Extra.
    char canonicalized[13];
    uint8_t language_length : 4;
    uint8_t parent_end : 4;  // length of the parent's prefix of the text; 0: the root
    uint8_t script;          // a ScriptCode, kNoScript when none
    uint8_t region_start : 4;
    uint8_t region_length : 3;  // 0 when the tag has no region
    uint8_t has_extra : 1;
  };
  static_assert(sizeof(Payload) == 16, "a language code is 16 bytes");

  // The parts of a parsed tag, from which Assemble writes the canonical form.
  struct Parts;

  // Builds the canonical text and every field from `parts`: language, "-" script, "-" region,
  // "-" each variant in upper case, then "-t" with the source tag and its fields in key order,
  // "-u" with the keywords in key order, and "-x-" with the private use.
  static LanguageCode Assemble(const Parts& parts);

  // A value whose text is `text` and whose fields are all empty.
  static LanguageCode MakeInline(absl::string_view text);
  void FreeExtra();
  void CopyFrom(const LanguageCode& other);
  bool has_region() const { return payload_.region_length != 0; }
  bool has_variants() const { return payload_.has_extra && !payload_.extra()->variants.empty(); }

  Payload payload_;
};

static_assert(sizeof(LanguageCode) == 16, "a language code is 16 bytes");

// The parts of a parsed tag. Views must stay valid while Assemble runs. An empty keyword value
// means the keyword has none.
struct LanguageCode::Parts {
  absl::string_view language;
  ScriptCode script = kNoScript;
  absl::optional<RegionCode> region;
  std::vector<absl::string_view> variants;
  absl::optional<LanguageCode> transform_language;
  std::map<absl::string_view, absl::string_view> transform_fields;
  std::map<absl::string_view, absl::string_view> keywords;
  absl::string_view private_use;
};

// Equal canonical texts; the subtag positions take no part.
bool operator==(const LanguageCode& a, const LanguageCode& b);
inline bool operator!=(const LanguageCode& a, const LanguageCode& b) { return !(a == b); }

template <typename H>
H AbslHashValue(H h, const LanguageCode& code) {
  return H::combine(std::move(h), code.ToString());
}

// Writes the canonical text.
std::ostream& operator<<(std::ostream& out, const LanguageCode& code);

// The heap memory a value owns, counting the value itself: 16 for an inline value.
size_t EstimateMemoryOwned(const LanguageCode& code);

// A list of codes, for flags.
struct LanguageCodeList {
  std::vector<LanguageCode> codes;
};

// Flag text: the canonical text, and the texts of a list joined with ",".
std::string AbslUnparseFlag(const LanguageCode& code);
std::string AbslUnparseFlag(const LanguageCodeList& list);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGECODE_H_
