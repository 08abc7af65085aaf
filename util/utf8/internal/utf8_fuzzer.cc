// Fuzz target: UTF-8 validity, coercion and UnicodeText over any bytes. The validity tests agree
// with their spans, coercion keeps the length (or repairs with U+FFFD) and gives valid text that
// equals valid input, and a UnicodeText made from any bytes holds interchange-valid text whose
// characters re-encode to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unilib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 1 MiB are skipped, which bounds each run and keeps `size` within the int that
  // `length` takes.
  if (size > (1 << 20)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  const absl::string_view text(bytes, size);

  const bool structural = UniLib::IsStructurallyValid(bytes, length);
  const bool interchange = UniLib::IsInterchangeValid(bytes, length);
  const int structural_span = UniLib::SpanStructurallyValid(bytes, length);
  const int interchange_span = UniLib::SpanInterchangeValid(bytes, length);
  // A validity test must hold exactly when its span reaches the end. Interchange validity is the
  // stricter test, so it implies structural validity and its span can never pass the structural
  // one.
  CHECK_EQ(structural, structural_span == length);
  CHECK_EQ(interchange, interchange_span == length);
  CHECK(!interchange || structural);
  CHECK_LE(interchange_span, structural_span);
  // The string_view overload returns size_t and must agree with the pointer-and-length form.
  CHECK_EQ(UniLib::SpanStructurallyValid(text), static_cast<size_t>(structural_span));
  CHECK_EQ(UniLib::IsInterchangeValid7BitAscii(text),
           UniLib::SpanInterchangeValid7BitAscii(text) == size);
  // These results are not checked; the calls only run the code on arbitrary bytes.
  UniLib::IsValidLatin1(text);
  UniLib::IsUTF8ValidCodepoint(text);
  // The complete-character length must lie within the input, which for empty input means 0.
  const int complete = UniLib::CompleteCharLength(bytes, length);
  CHECK(complete >= 0 && complete <= length);

  // Coercing with a one-byte replacement must keep the size and must return valid input unchanged.
  const std::string structural_copy = UniLib::CoerceToStructurallyValid(bytes, length, ' ');
  CHECK_EQ(structural_copy.size(), size);
  CHECK(UniLib::IsStructurallyValid(structural_copy));
  if (structural) CHECK(structural_copy == text);
  const std::string interchange_copy = UniLib::CoerceToInterchangeValid(text, ' ');
  CHECK_EQ(interchange_copy.size(), size);
  CHECK(UniLib::IsInterchangeValid(interchange_copy));
  if (interchange) CHECK(interchange_copy == text);
  // U+FFFD takes three bytes, so this repair can change the size; only validity and the
  // valid-input case are checked.
  const std::string fffd = UniLib::CoerceToStructurallyValidWithFFFD(text);
  CHECK(UniLib::IsStructurallyValid(fffd));
  if (structural) CHECK(fffd == text);
  std::string scratch;
  // The form that takes a scratch string must give the same bytes as the copying form with the
  // same replacement.
  CHECK(UniLib::MaybeCoerceToStructurallyValid(text, &scratch, '?') ==
        UniLib::CoerceToStructurallyValid(bytes, length, '?'));

  const std::string escaped = UniLib::UTF8EscapeString(text);
  // Escaped output must be pure 7-bit ASCII; empty output is accepted too.
  CHECK(UniLib::IsInterchangeValid7BitAscii(escaped) || escaped.empty());
  char small[16];
  int consumed = 0, written = 0;
  // The 16-byte buffer makes the bounded escaper stop early on longer inputs. Its counts must
  // still stay within the input and the buffer.
  UniLib::UTF8EscapeString(bytes, length, small, sizeof(small), &consumed, &written);
  CHECK(consumed >= 0 && consumed <= length && written >= 0 &&
        written <= static_cast<int>(sizeof(small)));

  // Each fill gives interchange-valid text; the aliasing forms alias only valid input.
  UnicodeText copied;
  copied.CopyUTF8(bytes, length);
  // Copying repairs invalid input, so the held text must be interchange-valid, and it must equal
  // the input when the input already was.
  CHECK(UniLib::IsInterchangeValid(copied.utf8_data(), copied.utf8_length()));
  if (interchange) CHECK(absl::string_view(copied.utf8_data(), copied.utf8_length()) == text);
  UnicodeText pointed;
  pointed.PointToUTF8(bytes, length);
  CHECK(UniLib::IsInterchangeValid(pointed.utf8_data(), pointed.utf8_length()));
  // Pointing must alias the caller's bytes exactly when they are interchange-valid. Empty input is
  // left out because its data pointer is not compared.
  CHECK_EQ(pointed.utf8_data() == bytes && length > 0, interchange && length > 0);
  UnicodeText checked;
  const absl::Status status = checked.PointToUTF8WithStatus(text);
  // The status form must fail exactly on input that is not interchange-valid.
  CHECK_EQ(status.ok(), interchange) << status;
  std::unique_ptr<char[]> owned(new char[size + 1]);
  std::memcpy(owned.get(), bytes, size);
  UnicodeText adopted;
  // The buffer holds the text plus one spare byte and is handed over. The adopted text must match
  // the copied one, so both forms repair invalid input alike.
  adopted.TakeOwnershipOfUTF8(owned.release(), length, length + 1);
  CHECK(absl::string_view(adopted.utf8_data(), adopted.utf8_length()) ==
        absl::string_view(copied.utf8_data(), copied.utf8_length()));

  // The characters re-encode to the bytes, one per non-continuation byte.
  std::string reencoded;
  int characters = 0;
  for (auto it = copied.begin(); it != copied.end(); ++it) {
    char buffer[4];
    const int n = it.get_utf8(buffer);
    // Each character must re-encode to 1 to 4 bytes, as many as the iterator says it spans. A
    // one-character text built from the same code point must have that same length.
    CHECK(n >= 1 && n <= 4 && n == it.utf8_length());
    reencoded.append(buffer, n);
    UnicodeText one;
    one.push_back(*it);
    CHECK(one.utf8_length() == n);
    ++characters;
  }
  CHECK(reencoded == absl::string_view(copied.utf8_data(), copied.utf8_length()));
  // size() must count characters, one per loop step.
  CHECK_EQ(characters, copied.size());
  const UnicodeText slice(copied.begin(), copied.end());
  // A text built from the full iterator range must give back the same bytes.
  CHECK(UnicodeText::UTF8Substring(slice.begin(), slice.end()) == reencoded);
  if (!copied.empty()) {
    UnicodeText needle;
    // The needle is the text after its first character, so it must be found unless it is empty.
    needle.PointTo(++copied.begin(), copied.end());
    CHECK(copied.find(needle) != copied.end() || needle.empty());
  }
  // Appending and the replacement-character test run only for coverage.
  copied.append(pointed);
  copied.HasReplacementChar();
  return 0;
}
