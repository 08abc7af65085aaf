/*
 * Converts host names between the Unicode and ASCII forms through one shared ICU UTS #46 converter
 * with the bidirectional check. Convert runs either direction into a scratch string. ToASCII and
 * ToUTF8 move that string into the caller's only on success, so a failure leaves *out as it was.
 * ToUTF8 adds its own checks on the result. The Punycode shape tests are plain byte checks that
 * never touch ICU.
 */
#include "webutil/url/idna.h"

#include <memory>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "i18n/icu/error_code.h"
#include "unicode/bytestream.h"
#include "unicode/idna.h"
#include "unicode/stringpiece.h"

namespace webutil_url {
namespace {

// The process-wide converter, made on first use and never freed; null when ICU refused it.
const icu::IDNA* IdnaInstance() {
  // A function-local static is initialised once, even with concurrent first calls. If creation
  // fails it stays null for the life of the process, and every later Convert fails.
  static const icu::IDNA* const instance = [] {
    zellicu::ErrorCode error;
    const icu::IDNA* idna = icu::IDNA::createUTS46Instance(UIDNA_CHECK_BIDI, error);
    if (error.isFailure()) {
      LOG(ERROR) << "Cannot create IDNA instance: " << error.errorName();
      error.reset();
      // Any object returned alongside a failure is deleted before null is returned.
      delete idna;
      return static_cast<const icu::IDNA*>(nullptr);
    }
    return idna;
  }();
  return instance;
}

enum class Direction { kToASCII, kToUTF8 };

// Runs one conversion; on an ICU failure or reported errors logs at verbose level 1 and returns
// false.
bool Convert(Direction direction, absl::string_view host, std::string* result) {
  const icu::IDNA* idna = IdnaInstance();
  if (idna == nullptr) {
    // Rate-limited because, once creation has failed, every call arrives here.
    LOG_EVERY_N_SEC(ERROR, 60) << "IDNA instance not created";
    return false;
  }
  zellicu::ErrorCode error;
  icu::IDNAInfo info;
  icu::StringByteSink<std::string> sink(result);
  const icu::StringPiece input(host.data(), static_cast<int32_t>(host.size()));
  if (direction == Direction::kToASCII) {
    idna->nameToASCII_UTF8(input, sink, info, error);
  } else {
    idna->nameToUnicodeUTF8(input, sink, info, error);
  }
  // Success needs both no ICU failure and no label errors in info. Errors such as a failed
  // bidirectional check are reported through info alone.
  if (!error.isFailure() && !info.hasErrors()) return true;
  VLOG(1) << (direction == Direction::kToASCII ? "ToASCII error: " : "ToUTF8 error: ")
          << error.errorName() << ", error bits: " << absl::StrFormat("0x%X", info.getErrors())
          << ", input: " << host;
  error.reset();
  return false;
}

}  // namespace

bool ToASCII(absl::string_view host, std::string* out) {
  std::string result;
  if (!Convert(Direction::kToASCII, host, &result)) return false;
  *out = std::move(result);
  return true;
}

bool ToUTF8(absl::string_view host, std::string* out) {
  std::string result;
  if (!Convert(Direction::kToUTF8, host, &result)) return false;
  // The result is rejected, for example, when it is ".example" or "a..b". It is also rejected when
  // it ends in '.' for a host ending in "--".
  const bool sound = !host.empty() && !result.empty() && result[0] != '.' &&
                     !(absl::EndsWith(host, "--") && absl::EndsWith(result, ".")) &&
                     !absl::StrContains(result, "..");
  if (!sound) {
    // The line matches Convert's log format, with a zero error and no error bits.
    VLOG(1) << "ToUTF8 error: U_ZERO_ERROR, error bits: 0x0, input: " << host;
    return false;
  }
  *out = std::move(result);
  return true;
}

bool IsPunycodeLabel(const char* label, int size) {
  // size > 4 makes indices 0-3 readable and leaves at least one byte after "--": "xn--a" passes,
  // "xn--" does not.
  return size > 4 && absl::ascii_isalpha(static_cast<unsigned char>(label[0])) &&
         absl::ascii_isalpha(static_cast<unsigned char>(label[1])) && label[2] == '-' &&
         label[3] == '-';
}

bool IsPunycodeHost(const char* host, int size) {
  // The scan runs backwards from the end of the host. Each '.' and the position i == -1 (a dot
  // before the first byte) close the label that ends at label_end. For "a.xn--b", the dot at i=1
  // tests "xn--b" and returns true. An empty host tests one label of size 0 and returns false.
  int label_end = size;
  for (int i = size - 1; i >= -1; --i) {
    if (i >= 0 && host[i] != '.') continue;
    if (IsPunycodeLabel(host + i + 1, label_end - (i + 1))) return true;
    label_end = i;
  }
  return false;
}

}  // namespace webutil_url
