// Fuzzes the case-mapping and width rewrites and the replace machine over arbitrary bytes: nothing
// may crash or read or write out of bounds, every rewrite must give structurally valid UTF-8, and
// the buffer forms must stay within their buffers.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_replace.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckValid(const std::string& text) { Require(UniLib::IsStructurallyValid(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  const int length = static_cast<int>(size);

  CheckValid(UniLib::ToLower(text));
  CheckValid(UniLib::ToUpper(text));
  CheckValid(UniLib::ToFolded(text));
  CheckValid(UniLib::ToTitle(text.data(), length));
  OffsetMap map;
  CheckValid(UniLib::ToLowerHack(text, true, &map));
  CheckValid(UniLib::ToLowerHack(text, false));
  CheckValid(UniLib::FullwidthToHalfwidth(text, true));
  CheckValid(UniLib::FullwidthToHalfwidth(text, false));
  CheckValid(UniLib::FullwidthAlphanumToHalfwidth(text));
  CheckValid(UniLib::FullwidthKatakanaToHalfwidth(text));

  // Buffer forms with a destination whose size the first byte picks.
  const int room = size == 0 ? 0 : length + (data[0] % 16) - 8;
  if (room >= 0) {
    std::vector<char> out(room);
    int consumed = -1, written = -1;
    UniLib::ToLower(text.data(), length, out.data(), room, &consumed, &written, &map);
    Require(consumed >= 0 && consumed <= length && written >= 0 && written <= room);
    UniLib::ToUpper(text.data(), length, out.data(), room, &consumed, &written);
    Require(consumed >= 0 && consumed <= length && written >= 0 && written <= room);
    UniLib::FullwidthToHalfwidth(text.data(), length, out.data(), room, false, &consumed,
                                 &written);
    Require(consumed >= 0 && consumed <= length && written >= 0 && written <= room);
  }

  // The machine itself on unvalidated bytes: it stops at ill-formed ones.
  for (const UTF8StateMachineObj* table :
       {&utf8cvtlower, &utf8cvtfolded, &utf8cvtlowerorigja, &utf8cvtfw, &utf8cvthwk}) {
    std::vector<char> out(size * 2 + 8);
    size_t consumed, written;
    int changed;
    UTF8GenericReplace(table, text, out.data(), out.size(), false, &consumed, &written, &changed,
                       nullptr);
    Require(consumed <= size && written <= out.size());
  }
  return 0;
}
