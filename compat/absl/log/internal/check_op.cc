/*
 * Builds the failure texts of the comparison checks. It formats character and pointer operands,
 * streams "expr (v1 vs. v2)" through a builder, and runs the C-string checks and the status check.
 * Each check returns null when it holds and otherwise a new heap string.
 */
#include "absl/log/internal/check_op.h"

#include <strings.h>

#include <cstring>

#include "absl/strings/str_cat.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

template <typename Char>
void WriteCharValue(std::ostream& os, Char v, const char* type_name) {
  // Printable ASCII is quoted; anything else is shown by number, so a newline char appears as
  // "char value 10". The cast to int makes signed and unsigned chars print as numbers rather than
  // as characters.
  if (v >= 32 && v <= 126) {
    os << "'" << static_cast<char>(v) << "'";
  } else {
    os << type_name << " value " << static_cast<int>(v);
  }
}

// StrCat cannot take a null C string, so null operands are shown as text instead.
const char* OrNull(const char* s) { return s != nullptr ? s : "(null)"; }

std::string* MakeCheckStrOpString(const char* s1, const char* s2, const char* exprtext) {
  return new std::string(absl::StrCat(exprtext, " (", OrNull(s1), " vs. ", OrNull(s2), ")"));
}

bool StrEqual(const char* s1, const char* s2) {
  // A null pointer is equal only to another null pointer and is never passed to strcmp.
  if (s1 == nullptr || s2 == nullptr) return s1 == s2;
  return std::strcmp(s1, s2) == 0;
}

bool StrCaseEqual(const char* s1, const char* s2) {
  if (s1 == nullptr || s2 == nullptr) return s1 == s2;
  // strcasecmp is the POSIX comparison that ignores case.
  return strcasecmp(s1, s2) == 0;
}

}  // namespace

void WriteCheckOpCharValue(std::ostream& os, char v) { WriteCharValue(os, v, "char"); }
void WriteCheckOpCharValue(std::ostream& os, signed char v) {
  WriteCharValue(os, v, "signed char");
}
void WriteCheckOpCharValue(std::ostream& os, unsigned char v) {
  WriteCharValue(os, v, "unsigned char");
}

void WriteCheckOpPointerValue(std::ostream& os, const volatile void* p) {
  if (p == nullptr) {
    os << "(null)";
  } else {
    // Removing volatile selects the const void* stream overload; a volatile pointer would
    // otherwise convert to bool and print as 1.
    os << const_cast<const void*>(p);
  }
}

// text_ is declared before stream_, so it is constructed before the stream that appends to it.
CheckOpMessageBuilder::CheckOpMessageBuilder(const char* exprtext) : stream_(&text_) {
  stream_ << exprtext << " (";
}

std::ostream& CheckOpMessageBuilder::ForVar2() {
  stream_ << " vs. ";
  return stream_;
}

std::string* CheckOpMessageBuilder::NewString() {
  stream_ << ")";
  // Moving text_ out leaves the builder empty, so NewString must be the last call, after ForVar1
  // and ForVar2.
  return new std::string(std::move(text_));
}

std::string* CheckStrEqImpl(const char* s1, const char* s2, const char* exprtext) {
  if (ABSL_PREDICT_TRUE(StrEqual(s1, s2))) return nullptr;
  return MakeCheckStrOpString(s1, s2, exprtext);
}

std::string* CheckStrNeImpl(const char* s1, const char* s2, const char* exprtext) {
  if (ABSL_PREDICT_TRUE(!StrEqual(s1, s2))) return nullptr;
  return MakeCheckStrOpString(s1, s2, exprtext);
}

std::string* CheckStrCaseEqImpl(const char* s1, const char* s2, const char* exprtext) {
  if (ABSL_PREDICT_TRUE(StrCaseEqual(s1, s2))) return nullptr;
  return MakeCheckStrOpString(s1, s2, exprtext);
}

std::string* CheckStrCaseNeImpl(const char* s1, const char* s2, const char* exprtext) {
  if (ABSL_PREDICT_TRUE(!StrCaseEqual(s1, s2))) return nullptr;
  return MakeCheckStrOpString(s1, s2, exprtext);
}

std::string* MakeCheckOkString(absl::string_view status_text, const char* exprtext) {
  return new std::string(absl::StrCat(exprtext, " is OK (", status_text, ")"));
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
