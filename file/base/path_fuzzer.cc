// Fuzz target: path cleaning and splitting. A cleaned path is a fixed point of cleaning, has no
// empty or "." component (unless it is "." itself) and no trailing '/', keeps ".." only as leading
// components of a relative path and never above the root of an absolute one, and stays absolute
// exactly when the input was; splitting gives parts that lie inside the path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "file/base/path.h"

namespace {

// The checks every cleaned path passes; `input` is the text it was cleaned from (up to its NUL).
void CheckClean(absl::string_view input, const std::string& clean) {
  CHECK(!clean.empty());
  CHECK_EQ(file::CleanPath(clean), clean) << "cleaning is not idempotent";
  CHECK_EQ(file::IsAbsolutePath(clean), file::IsAbsolutePath(input));
  if (clean == "/" || clean == ".") return;
  CHECK(!absl::EndsWith(clean, "/"));
  absl::string_view rest(clean);
  if (file::IsAbsolutePath(clean)) rest.remove_prefix(1);
  bool leading = true;
  for (absl::string_view component : absl::StrSplit(rest, '/')) {
    CHECK(!component.empty() && component != ".") << clean;
    if (component == "..") {
      CHECK(leading && !file::IsAbsolutePath(clean)) << clean << " escapes where it cannot";
    } else {
      leading = false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);
  const absl::string_view c_input(input.data(), strnlen(input.data(), size));

  const std::string clean = file::CleanPath(input);
  CHECK_EQ(clean, file::CleanPath(c_input));
  CheckClean(c_input, clean);

  const std::string collapsed = file::CollapseSlashes(input);
  CHECK(collapsed.find("//") == std::string::npos);
  const std::string slashed = file::AddSlash(input);
  CHECK(input.empty() ? slashed.empty() : absl::EndsWith(slashed, "/"));

  const auto [dir, base] = file::SplitPath(input);
  CHECK_LE(dir.size() + base.size(), size);
  CHECK(file::Dirname(input) == dir && file::Basename(input) == base);
  CHECK(absl::EndsWith(input, base));
  const absl::string_view stem = file::Stem(input);
  const absl::string_view extension = file::Extension(input);
  CHECK_LE(stem.size() + extension.size(), base.size());

  // Joining a relative piece onto an absolute directory and cleaning stays below the root.
  const size_t half = size / 2;
  const std::string joined = file::JoinPath(input.substr(0, half), input.substr(half));
  CHECK_LE(joined.size(), size + 1);
  const std::string rooted = file::CleanPath(file::JoinPath("/root", input));
  CheckClean("/", rooted);
  return 0;
}
