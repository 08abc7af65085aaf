/*
 * Writes one exported value as text into a byte sink, with one overload per supported type.
 * ExportedVariable<T>::PrintMe picks the overload through T.
 */
#include "stats/io/internal/exported_variable.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"

namespace {

void Write(NUVIOx_strings::ByteSink* out, absl::string_view text) {
  out->Append(text.data(), text.size());
}

}  // namespace

// Only the bytes before the first NUL are printed. When there is none, find gives npos and substr
// keeps the whole string.
void WriteExportedValue(NUVIOx_strings::ByteSink* out, const std::string& value) {
  ExportedVariableList::PrintQuotedString(absl::string_view(value).substr(0, value.find('\0')),
                                          out);
}

// A string_view is passed on whole, including any NUL bytes.
void WriteExportedValue(NUVIOx_strings::ByteSink* out, absl::string_view value) {
  ExportedVariableList::PrintQuotedString(value, out);
}

void WriteExportedValue(NUVIOx_strings::ByteSink* out, long value) {
  Write(out, absl::StrCat(value));
}

void WriteExportedValue(NUVIOx_strings::ByteSink* out, long long value) {
  Write(out, absl::StrCat(value));
}

void WriteExportedValue(NUVIOx_strings::ByteSink* out, int value) {
  Write(out, absl::StrCat(value));
}

void WriteExportedValue(NUVIOx_strings::ByteSink* out, unsigned int value) {
  Write(out, absl::StrCat(value));
}

void WriteExportedValue(NUVIOx_strings::ByteSink* out, bool value) {
  Write(out, value ? "1" : "0");
}

// %.12g keeps 12 significant digits, so 0.1 prints as 0.1 and 1e15 as 1e+15.
void WriteExportedValue(NUVIOx_strings::ByteSink* out, double value) {
  Write(out, absl::StrFormat("%.12g", value));
}

// %g keeps 6 significant digits, so 1234567.0f prints as 1.23457e+06.
void WriteExportedValue(NUVIOx_strings::ByteSink* out, float value) {
  Write(out, absl::StrFormat("%g", value));
}
