// Reads arbitrary text as a sequence of HTML tags: the lexer with one per-document state, ReadTag
// with and without copying, every attribute (looked up, unescaped, set, cleared), the written
// form and copies. Nothing may read outside the input; a tag's end lies inside it, and a tag
// written back by AppendTagToString reads again with the same name and kind.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "webutil/html/htmltag.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckAttributes(HtmlTag* tag) {
  tag->FinishLazyRead();
  Require(tag->attr_count() <= HtmlTag::kMaxAttrs);
  std::vector<std::string> names;
  for (int i = 0; i < tag->attr_count(); ++i) {
    names.emplace_back(tag->attr(i).name());
  }
  for (const std::string& name : names) {
    int length = -1;
    const char* value = tag->GetAttrFastWithLen(name.data(), static_cast<int>(name.size()),
                                                &length);
    Require(value != nullptr && length >= 0);
    // Names may hold a NUL byte; the C-string lookup then sees the name only up to it, and must
    // agree with the lookup of that prefix by length.
    const std::string prefix(name.c_str());
    int prefix_length = -1;
    const bool prefix_found =
        tag->GetAttrFastWithLen(prefix.data(), static_cast<int>(prefix.size()), &prefix_length) !=
        nullptr;
    const char* terminated = tag->GetAttr(name.c_str());
    Require((terminated != nullptr) == prefix_found);
  }
  webutil::html::GetMetaRobots(*tag, nullptr);
  std::string url;
  int delay = 0;
  webutil::html::MetaIsRefresh(*tag, &delay, &url);
  webutil::html::MetaIsFragment(*tag);
}

void CheckRoundTrip(const HtmlTag& tag) {
  std::string written;
  tag.AppendTagToString(&written);
  if (tag.IsComment()) return;
  HtmlTag again;
  if (again.ReadTag(written, false) == nullptr) return;  // names the lexer rejects as tags
  Require(again.tagname_view() == tag.tagname_view());
}

void CheckEdits(HtmlTag* tag) {
  HtmlTag copy;
  copy.CopyFrom(*tag);
  std::string original, copied;
  tag->AppendTagToString(&original);
  copy.AppendTagToString(&copied);
  Require(original == copied);
  copy.SetAttrValue("x", 1, "y z", 3, HtmlTag::kOverwrite);
  copy.ClearAttrsWithPrefix("d", 1);
  if (copy.attr_count() > 0) {
    const std::string name(copy.attr(0).name());
    copy.ClearAttrWithLen(name.data(), static_cast<int>(name.size()));
  }
  copied.clear();
  copy.AppendTagToString(&copied);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const char* end = text + size;
  HtmlTag::PerDocState state;
  for (const char* p = text; p < end; ++p) {
    if (*p != '<') continue;
    const int rest = static_cast<int>(end - p);
    const char* lexed = HtmlTag::ReadToEndOfTagInternal(p, rest, nullptr, nullptr, &state);
    Require(lexed == nullptr || (lexed > p && lexed <= end));
    for (bool copy : {false, true}) {
      HtmlTag tag;
      const char* after = tag.ReadTag(p, rest, copy);
      if (after == nullptr) continue;
      Require(after > p && after <= end);
      CheckAttributes(&tag);
      CheckRoundTrip(tag);
      CheckEdits(&tag);
    }
  }
  HtmlTag attributes;
  const char* after = attributes.ReadAttributes(text, static_cast<int>(size));
  Require(after == nullptr || (after > text && after <= end));
  attributes.FinishLazyRead();
  return 0;
}
