/*
 * Stores a language tag as its canonical text plus the positions of its subtags, so that accessors
 * return views into that text rather than separate strings. A short tag with no variants or
 * extensions lives inline in the payload's byte buffer, padded with NULs. Any other tag, and any
 * text longer than the inline limit, lives in a heap-allocated Extra whose pointer is stored in
 * that same buffer and flagged by has_extra. Each value owns its Extra: copies deep-copy it, moves
 * hand it over and reset the source, and destruction deletes it. Assemble builds the text from
 * parsed parts and records where each subtag sits, and parent, language_subtag and
 * written_language cut prefixes from that text. Codes built straight from text carry no subtag
 * positions.
 */
#include "i18n/identifiers/languagecode.h"

#include <algorithm>
#include <cstring>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/identifiers/scriptcode.h"

namespace i18n_identifiers {
namespace {

// Longest text kept inside the payload itself; longer texts, and texts holding a NUL, go to an
// Extra.
constexpr size_t kMaxInlineLength = 12;
// Memory of an out-of-line value beyond its text: the value and its record.
constexpr size_t kExtraOverhead = 88;
// Per-variant and per-key-value estimates that EstimateMemoryOwned adds on top of the text and
// kExtraOverhead.
constexpr size_t kVariantOverhead = 24;
constexpr size_t kKeyValueOverhead = 40;

}  // namespace

// ---- ImmutableString, Extra, Payload ----

LanguageCode::ImmutableString& LanguageCode::ImmutableString::operator=(absl::string_view text) {
  // The buffer is one byte longer than the text and value-initialised, so the copy always ends in
  // a NUL. size_ counts that byte, which leaves 0 to mean never assigned.
  auto data = std::make_unique<char[]>(text.size() + 1);  // zeroed
  std::memcpy(data.get(), text.data(), text.size());
  data_ = std::move(data);
  size_ = text.size() + 1;
  return *this;
}

absl::string_view LanguageCode::ImmutableString::view() const {
  if (size_ == 0) return absl::string_view();
  return absl::string_view(data_.get(), size_ - 1);
}

// Copies everything, variants included; the two-argument form leaves the variants out.
LanguageCode::Extra::Extra(const Extra& other) : Extra(other, other.extension_start) {
  variants = other.variants;
}

// Used by parent(), which cuts variants out of the text. Variants are not copied, and
// extension_start moves to the new prefix end. Key-value and private-use offsets are relative to
// extension_start, so they stay valid. The transform language is deep-copied, so each Extra owns
// its own.
LanguageCode::Extra::Extra(const Extra& other, size_t new_extension_start)
    : extension_start(new_extension_start),
      transform_options(other.transform_options),
      options(other.options),
      private_use(other.private_use) {
  if (other.canonicalized.size() != 0) canonicalized = other.canonicalized.view();
  if (other.transform_language != nullptr) {
    transform_language = std::make_unique<LanguageCode>(*other.transform_language);
  }
}

// Writes the text and zero-fills the rest of the buffer. The CHECK keeps at least one NUL so that
// ToString's strnlen finds the end, and it aborts on longer text.
void LanguageCode::Payload::SetInlineCanonicalized(absl::string_view text) {
  const size_t length = text.size();
  CHECK(length < sizeof(canonicalized)) << text;
  std::memcpy(canonicalized, text.data(), length);
  std::memset(canonicalized + length, 0, sizeof(canonicalized) - length);
}

void LanguageCode::Payload::CopyInlineCanonicalized(const Payload& other) {
  std::memcpy(canonicalized, other.canonicalized, sizeof(canonicalized));
}

// When has_extra is set, the buffer holds an Extra pointer instead of text; memcpy reads it out of
// the char array.
LanguageCode::Extra* LanguageCode::Payload::extra() const {
  Extra* extra;
  std::memcpy(&extra, canonicalized, sizeof(extra));
  return extra;
}

// Clears the buffer before storing the pointer. The other payload fields are left as they are,
// which CopyFrom and Assemble rely on.
void LanguageCode::Payload::set_extra(Extra* extra) {
  std::memset(canonicalized, 0, sizeof(canonicalized));
  std::memcpy(canonicalized, &extra, sizeof(extra));
  has_extra = 1;
}

void LanguageCode::Payload::Reset() {
  std::memset(canonicalized, 0, sizeof(canonicalized));
  language_length = 0;
  parent_end = 0;
  script = kNoScript;
  region_start = 0;
  region_length = 0;
  has_extra = 0;
}

// ---- Construction, copying, destruction ----

LanguageCode::LanguageCode() { payload_.Reset(); }

// Keeps the text unparsed: every subtag field stays zero, so accessors see no language length,
// script or region.
LanguageCode::LanguageCode(absl::string_view text) {
  payload_.Reset();
  // The inline text ends at its first NUL, so a text holding one is kept out of line whole.
  if (text.size() <= kMaxInlineLength && text.find('\0') == absl::string_view::npos) {
    payload_.SetInlineCanonicalized(text);
    return;
  }
  // Too long to be inline: keep the text out of line, with no extensions.
  auto extra = std::make_unique<Extra>();
  extra->canonicalized = text;
  // An extension_start at the end of the text means the code has no extensions.
  extra->extension_start = text.size();
  payload_.set_extra(extra.release());
}

LanguageCode::LanguageCode(const LanguageCode& other) {
  payload_.Reset();
  CopyFrom(other);
}

// The self-check is needed because FreeExtra would otherwise delete the very Extra that CopyFrom
// is about to copy.
LanguageCode& LanguageCode::operator=(const LanguageCode& other) {
  if (this != &other) {
    FreeExtra();
    CopyFrom(other);
  }
  return *this;
}

// Takes the payload bytes, Extra pointer included, then resets the source so its destructor does
// not delete the Extra now owned here.
LanguageCode::LanguageCode(LanguageCode&& other) noexcept {
  payload_ = other.payload_;
  other.payload_.Reset();
}

LanguageCode& LanguageCode::operator=(LanguageCode&& other) noexcept {
  if (this != &other) {
    FreeExtra();
    payload_ = other.payload_;
    other.payload_.Reset();
  }
  return *this;
}

LanguageCode::~LanguageCode() { FreeExtra(); }

void LanguageCode::FreeExtra() {
  if (payload_.has_extra) {
    delete payload_.extra();
    // Reset after delete so no freed pointer is left flagged as an Extra.
    payload_.Reset();
  }
}

// Copies the payload bytes so the parsed fields carry over, then replaces the copied Extra pointer
// with a deep copy, so two codes never share an Extra.
void LanguageCode::CopyFrom(const LanguageCode& other) {
  payload_ = other.payload_;
  if (other.payload_.has_extra) {
    payload_.set_extra(new Extra(*other.payload_.extra()));
  }
}

const LanguageCode& LanguageCode::ROOT() {
  // Heap-allocated and never destroyed. This default code has no subtags, and parent() returns it
  // at the end of the chain.
  static const LanguageCode* const root = new LanguageCode;
  return *root;
}

const LanguageCode& LanguageCode::UNDEFINED() {
  static const LanguageCode* const undefined = [] {
    auto* code = new LanguageCode(MakeInline("und"));
    // Marks the three letters as a parsed language subtag.
    code->payload_.language_length = 3;
    return code;
  }();
  return *undefined;
}

// Sets only the text; callers fill in the subtag fields they need.
LanguageCode LanguageCode::MakeInline(absl::string_view text) {
  LanguageCode code;
  code.payload_.SetInlineCanonicalized(text);
  return code;
}

// ---- Accessors ----

absl::string_view LanguageCode::ToString() const {
  if (payload_.has_extra) return payload_.extra()->canonicalized.view();
  return absl::string_view(payload_.canonicalized,
                           strnlen(payload_.canonicalized, sizeof(payload_.canonicalized)));
}

// Each call drops the last of variants, region and script. For sr-Latn-RS (language length 2,
// parent_end 7) the parent is sr-Latn with parent_end 2, then sr with parent_end 0, then ROOT. For
// de-DE-1901 the parent is de-DE, which keeps its region, with parent_end 5 - 2 - 1 = 2.
LanguageCode LanguageCode::parent() const {
  if (payload_.parent_end == 0) return ROOT();
  const absl::string_view text = ToString();
  const absl::string_view prefix =
      text.substr(0, std::min<size_t>(payload_.parent_end, text.size()));

  LanguageCode result;
  // Extensions are kept. For en-US-u-nu-latn, with parent_end 2 and extension_start 5, the parent
  // text is "en" plus "-u-nu-latn", and its extension_start becomes 2.
  if (payload_.has_extra && payload_.extra()->HasExtensions()) {
    const Extra& extra = *payload_.extra();
    auto parent_extra = std::make_unique<Extra>(extra, payload_.parent_end);
    parent_extra->canonicalized = absl::StrCat(prefix, text.substr(extra.extension_start));
    result.payload_.set_extra(parent_extra.release());
  } else {
    result.payload_.SetInlineCanonicalized(prefix);
  }
  result.payload_.language_length = payload_.language_length;

  // The script is kept only when something followed it, and the region only when variants followed
  // it, because variants are always dropped all at once.
  const bool keep_script = payload_.script != kNoScript && (has_region() || has_variants());
  const bool keep_region = has_region() && has_variants();
  if (keep_script) result.payload_.script = payload_.script;
  if (keep_region) {
    result.payload_.region_start = payload_.region_start;
    result.payload_.region_length = payload_.region_length;
    result.payload_.parent_end = payload_.parent_end - payload_.region_length - 1;
  } else if (keep_script) {
    result.payload_.parent_end = payload_.language_length;
  }
  return result;
}

// A text of three characters or fewer is returned as it is; a longer unparsed text, whose
// language_length is below 2, gives UNDEFINED.
LanguageCode LanguageCode::language_subtag() const {
  const absl::string_view text = ToString();
  if (text.size() <= 3) return *this;
  if (payload_.language_length < 2) return UNDEFINED();
  LanguageCode result = MakeInline(text.substr(0, payload_.language_length));
  result.payload_.language_length = payload_.language_length;
  return result;
}

LanguageCode LanguageCode::written_language() const {
  const absl::string_view text = ToString();
  const bool has_script = payload_.script != kNoScript;
  // Adds five for the dash and the four-letter script. For zh-Hant-TW, 2 + 5 = 7 gives zh-Hant,
  // whose parent_end 2 leads on to zh.
  const size_t length = payload_.language_length + (has_script ? 5 : 0);
  if (text.size() == length) return *this;
  if (payload_.language_length < 2) return UNDEFINED();
  LanguageCode result = MakeInline(text.substr(0, length));
  result.payload_.language_length = payload_.language_length;
  result.payload_.script = payload_.script;
  if (has_script) result.payload_.parent_end = payload_.language_length;
  return result;
}

RegionCode LanguageCode::region_subtag() const {
  if (!has_region()) return RegionCode();
  const absl::string_view text = ToString();
  // A region_start beyond the text gives an empty region instead of a substring past its end.
  if (payload_.region_start >= text.size()) return RegionCode(absl::string_view());
  return RegionCode(text.substr(payload_.region_start, payload_.region_length));
}

std::list<absl::string_view> LanguageCode::variants() const {
  std::list<absl::string_view> result;
  if (!payload_.has_extra) return result;
  const absl::string_view text = ToString();
  // Variant offsets are absolute within the text, unlike key-value offsets, which count from
  // extension_start.
  for (const Extra::StringView& variant : payload_.extra()->variants) {
    result.push_back(text.substr(variant.offset, variant.length));
  }
  return result;
}

absl::optional<LanguageCode> LanguageCode::transform_language() const {
  if (!payload_.has_extra || payload_.extra()->transform_language == nullptr) {
    return absl::nullopt;
  }
  return *payload_.extra()->transform_language;
}

namespace {

template <typename KeyValues>
std::map<absl::string_view, absl::string_view> KeyValueMap(absl::string_view text,
                                                           uint64_t extension_start,
                                                           const KeyValues& key_values) {
  std::map<absl::string_view, absl::string_view> result;
  if (key_values.empty()) return result;
  const absl::string_view tail = text.substr(extension_start);
  // Offsets are relative to extension_start. If a key repeats, emplace keeps its first value.
  for (const auto& kv : key_values) {
    result.emplace(tail.substr(kv.key_offset, kv.key_length),
                   tail.substr(kv.value_offset, kv.value_length));
  }
  return result;
}

}  // namespace

std::map<absl::string_view, absl::string_view> LanguageCode::transform_options() const {
  if (!payload_.has_extra) return {};
  const Extra& extra = *payload_.extra();
  return KeyValueMap(ToString(), extra.extension_start, extra.transform_options);
}

std::map<absl::string_view, absl::string_view> LanguageCode::options() const {
  if (!payload_.has_extra) return {};
  const Extra& extra = *payload_.extra();
  return KeyValueMap(ToString(), extra.extension_start, extra.options);
}

absl::string_view LanguageCode::private_use() const {
  if (!payload_.has_extra) return absl::string_view();
  const Extra& extra = *payload_.extra();
  if (extra.private_use.length == 0) return absl::string_view();
  // The private-use offset also counts from extension_start.
  return ToString().substr(extra.extension_start + extra.private_use.offset,
                           extra.private_use.length);
}

// ---- Assembly of parsed tags ----

namespace {

// Appends "-" key and, when present, "-" value, and returns their offsets from `base`.
template <typename KeyValue>
KeyValue AppendKeyValue(absl::string_view key, absl::string_view value, size_t base,
                        std::string* text) {
  // For example, with extension_start 5 and text en-US-u, key nu gets offset 3 and value latn gets
  // offset 6 in the tail "-u-nu-latn". An empty value appends nothing and sets no value fields.
  KeyValue kv;
  text->push_back('-');
  kv.key_offset = text->size() - base;
  kv.key_length = key.size();
  text->append(key.data(), key.size());
  if (!value.empty()) {
    text->push_back('-');
    kv.value_offset = text->size() - base;
    kv.value_length = value.size();
    text->append(value.data(), value.size());
  }
  return kv;
}

}  // namespace

// parent_end records the prefix that the parent keeps: the language length after a script, the end
// before the region's dash, and then the end before the first variant's dash.
LanguageCode LanguageCode::Assemble(const Parts& parts) {
  std::string text(parts.language);
  LanguageCode code;
  Payload& payload = code.payload_;
  CHECK_LE(parts.language.size(), 15u) << parts.language;
  payload.language_length = parts.language.size();
  size_t parent_end = 0;

  if (parts.script != kNoScript) {
    text.push_back('-');
    const absl::string_view name = ScriptCodeConverter::GetSingleton()->ToOther(parts.script);
    text.append(name.data(), name.size());
    payload.script = parts.script;
    parent_end = parts.language.size();
  }
  if (parts.region.has_value()) {
    parent_end = text.size();
    text.push_back('-');
    const absl::string_view region = parts.region->ToString();
    payload.region_start = text.size();
    payload.region_length = region.size();
    text.append(region.data(), region.size());
  }

  const bool has_transform =
      parts.transform_language.has_value() || !parts.transform_fields.empty();
  const bool needs_extra = !parts.variants.empty() || has_transform || !parts.keywords.empty() ||
                           !parts.private_use.empty();
  // Without variants or extensions, the text goes inline and must fit the inline buffer, or
  // SetInlineCanonicalized's CHECK aborts.
  if (!needs_extra) {
    payload.parent_end = parent_end;
    payload.SetInlineCanonicalized(text);
    return code;
  }

  auto extra = std::make_unique<Extra>();
  if (!parts.variants.empty()) {
    parent_end = text.size();
    for (absl::string_view variant : parts.variants) {
      text.push_back('-');
      extra->variants.push_back({text.size(), variant.size()});
      // Variants are written in upper case.
      for (char c : variant) text.push_back(absl::ascii_toupper(c));
    }
  }
  // Extensions follow in the order -t, -u, -x, and all their offsets are measured from here.
  const size_t extension_start = text.size();
  extra->extension_start = extension_start;
  if (has_transform) {
    text.append("-t");
    // Without a transform language, -t is followed directly by its fields.
    if (parts.transform_language.has_value()) {
      text.push_back('-');
      const absl::string_view source = parts.transform_language->ToString();
      text.append(source.data(), source.size());
      extra->transform_language = std::make_unique<LanguageCode>(*parts.transform_language);
    }
    for (const auto& field : parts.transform_fields) {
      extra->transform_options.push_back(
          AppendKeyValue<Extra::KeyValue>(field.first, field.second, extension_start, &text));
    }
  }
  if (!parts.keywords.empty()) {
    text.append("-u");
    for (const auto& keyword : parts.keywords) {
      extra->options.push_back(
          AppendKeyValue<Extra::KeyValue>(keyword.first, keyword.second, extension_start, &text));
    }
  }
  if (!parts.private_use.empty()) {
    text.append("-x-");
    // The offset points past "-x-", at the private-use text itself.
    extra->private_use = {text.size() - extension_start, parts.private_use.size()};
    text.append(parts.private_use.data(), parts.private_use.size());
  }
  extra->canonicalized = text;
  payload.parent_end = parent_end;
  payload.set_extra(extra.release());
  return code;
}

// ---- Free functions ----

bool operator==(const LanguageCode& a, const LanguageCode& b) {
  // Compares canonical text only, so a code built from raw text equals an assembled one with the
  // same text even though their subtag fields differ.
  return a.ToString() == b.ToString();
}

std::ostream& operator<<(std::ostream& out, const LanguageCode& code) {
  return out << code.ToString();
}

// An inline code costs just its own size. An out-of-line one is estimated from its text length
// plus fixed overheads, recursing into the transform language: en-US-u-nu-latn gives 15 + 88 + 40
// = 143.
size_t EstimateMemoryOwned(const LanguageCode& code) {
  if (!code.payload_.has_extra) return sizeof(LanguageCode);
  const LanguageCode::Extra& extra = *code.payload_.extra();
  size_t size = extra.canonicalized.size() + kExtraOverhead +
                kVariantOverhead * extra.variants.size() +
                kKeyValueOverhead * (extra.transform_options.size() + extra.options.size());
  if (extra.transform_language != nullptr) size += EstimateMemoryOwned(*extra.transform_language);
  return size;
}

std::string AbslUnparseFlag(const LanguageCode& code) { return std::string(code.ToString()); }

// Joins the codes' texts with commas.
std::string AbslUnparseFlag(const LanguageCodeList& list) {
  return absl::StrJoin(list.codes, ",", [](std::string* out, const LanguageCode& code) {
    const absl::string_view text = code.ToString();
    out->append(text.data(), text.size());
  });
}

}  // namespace i18n_identifiers
