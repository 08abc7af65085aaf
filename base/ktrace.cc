/*
 * Packs request-trace values into 16 bits: rpc ids by truncation, sizes by a short leading-bit
 * code, and names by a rotating hash. A table with one bit per hash records which names have been
 * printed and logged, so each hash is announced once. Two one-shot flags, checked on every name
 * call, empty or fill that table.
 */
#include "base/ktrace.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"

namespace base {
namespace ktrace {
namespace internal {
bool rpc_add_ktrace_annotations = false;
}  // namespace internal
}  // namespace ktrace
}  // namespace base

// The plain bool starts false, matching this flag's default, and the update callback copies each
// new value into it.
ABSL_FLAG(bool, rpc_add_ktrace_annotations, false, "")
    .OnUpdate([] {
      base::ktrace::internal::rpc_add_ktrace_annotations =
          absl::GetFlag(FLAGS_rpc_add_ktrace_annotations);
    });
ABSL_FLAG(bool, rpc_add_ktrace_clear_once, true, "");
ABSL_FLAG(bool, rpc_add_ktrace_set_once, false, "");

namespace base {
namespace ktrace {
namespace {

// One bit per name hash: set once its name has been printed.
unsigned char shown_names[65536 / 8];

// Writes `text` to standard error and logs it (without the newline) at INFO.
void Announce(const char* text) {
  std::fputs(text, stderr);
  const size_t length = std::strlen(text);
  ABSL_INTERNAL_LOG(INFO, std::string(text, length > 0 ? length - 1 : 0));
}

}  // namespace

unsigned PackRpcidTo16(unsigned long long id) { return static_cast<unsigned>(id & 0xFFFF); }

unsigned PackSizeTo16(unsigned size) {
  // Below 0x6000 the value is its own code. Encoded sizes start at 0x7000 (leading bit 14), so the
  // two ranges never meet. For example, 100000 has leading bit 16, next three bits 100 and low
  // byte 0xA0, giving 0x84A0.
  if (size < 0x6000) return size;
  int top = 31;
  while (((size >> top) & 1) == 0) --top;
  return (static_cast<unsigned>(top) << 11) | (((size >> (top - 3)) & 7) << 8) | (size & 0xFF);
}

unsigned UnPackSizeFrom16(unsigned packed) {
  if (packed < 0x6000) return packed;
  // Rebuilds the leading bit and its three followers and keeps the low byte; the bits in between
  // are lost, so 0x84A0 gives 98,464.
  return ((8 | ((packed >> 8) & 7)) << ((packed >> 11) - 3)) | (packed & 0xFF);
}

unsigned PackNameTo16(absl::string_view name) {
  uint16_t hash = 0;
  for (unsigned char c : name) hash = static_cast<uint16_t>(((hash << 5) | (hash >> 11)) ^ c);
  if (absl::GetFlag(FLAGS_rpc_add_ktrace_clear_once)) {
    Announce("PackNameTo16=clear once\n");
    std::memset(shown_names, 0, sizeof(shown_names));
    absl::SetFlag(&FLAGS_rpc_add_ktrace_clear_once, false);
  }
  if (absl::GetFlag(FLAGS_rpc_add_ktrace_set_once)) {
    Announce("PackNameTo16=set once\n");
    std::memset(shown_names, 0xFF, sizeof(shown_names));
    absl::SetFlag(&FLAGS_rpc_add_ktrace_set_once, false);
  }
  unsigned char& byte = shown_names[hash >> 3];
  const unsigned char bit = static_cast<unsigned char>(1u << (hash & 7));
  if (byte & bit) return hash;
  byte |= bit;
  std::fprintf(stderr, "PackNameTo16 %u;%.*s\n", hash, static_cast<int>(name.size()), name.data());
  ABSL_INTERNAL_LOG(INFO, absl::StrCat("PackNameTo16 ", hash, ";", name));
  return hash;
}

}  // namespace ktrace
}  // namespace base
