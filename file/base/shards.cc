#include "file/base/shards.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/strip.h"
#include "file/base/filesystem.h"
#include "file/base/glob.h"
#include "file/base/path.h"
#include "re2/re2.h"

namespace file {
namespace {

// The expressions of the two forms, compiled once. The lazy pattern splits at the first "@" (or
// shard number) that leaves only a suffix and an extension; the greedy one applies when the text
// after the last "@" is only a count.
const RE2& SpecPattern() {
  static const RE2* const re = new RE2(R"((.*?)\@(\*|\d*[1-9]\d*)(_[^.]*)?([.].+)?)");
  return *re;
}
const RE2& SpecExtPattern() {
  // The basename runs greedily to the last "@", and the count must end the text.
  static const RE2* const re = new RE2(R"((.*)\@(\*|\d*[1-9]\d*))");
  return *re;
}
const RE2& FilenamePattern() {
  // The shard index may be all zeros, but the count must hold a non-zero digit.
  static const RE2* const re = new RE2(R"((.*?)-(\d+)-of-(\d*[1-9]\d*)(_[^.]*)?([.].+)?)");
  return *re;
}
const RE2& FilenameExtPattern() {
  static const RE2* const re = new RE2(R"((.*)-(\d+)-of-(\d*[1-9]\d*))");
  return *re;
}
const RE2& ShardedBasenamePattern() {
  // Each number needs at least five digits. An optional dotted tail follows, and there is no
  // suffix group.
  static const RE2* const re = new RE2(R"((.*)-(\d{5,})-of-(\d{5,})(?:\..+)?)");
  return *re;
}

// Counts from this value upward have no shard index width.
constexpr int kUnsupportedCount = 1000000000;

// The digits of a shard index for `num_shards`, or 0 (logged) for a count too large to name.
int ShardWidth(int num_shards) {
  // For example, 10 shards give width 5 and 123456 shards give width 6.
  if (num_shards < 100000) return 5;
  if (num_shards < 1000000) return 6;
  if (num_shards < 10000000) return 7;
  if (num_shards < 100000000) return 8;
  if (num_shards < kUnsupportedCount) return 9;
  LOG(ERROR) << "num_shards == " << num_shards << ": Unsupported";
  // Callers treat width 0 as failure and return an empty name or pattern.
  return 0;
}

// Wraps the same bytes for RE2 without copying them.
re2::StringPiece Piece(absl::string_view text) {
  return re2::StringPiece(text.data(), text.size());
}

// An unknown count ("@*") becomes 0. The spec generator writes 0 back as "@*", and the pattern
// generator tries to detect the count instead.
int CountOf(const ParsedShardedFileSpec& spec) { return spec.num_shards.value_or(0); }

absl::string_view WithoutLeadingDot(absl::string_view extension) {
  absl::ConsumePrefix(&extension, ".");
  return extension;
}

// The expression `util::GlobToRegexp` makes of `glob`, without its anchors.
std::string UnanchoredRegexp(absl::string_view glob) {
  util::GlobOptions options;
  options.match_leading_dots = false;
  options.match_leading_underscores = true;
  options.allow_double_star = false;
  const std::string regexp = util::GlobToRegexp(glob, options);
  // The expression is embedded inside a larger one in `DetectNumberOfShards`, so its first and
  // last characters are dropped.
  return regexp.substr(1, regexp.size() - 2);
}

}  // namespace

// ----- Specs -----

absl::StatusOr<ParsedShardedFileSpec> ParseShardedFileSpecPure(absl::string_view spec) {
  ParsedShardedFileSpec parsed;
  std::string count;
  // Optional groups that do not take part in the match leave their strings empty.
  if (!RE2::FullMatch(Piece(spec), SpecPattern(), &parsed.basename, &count, &parsed.suffix,
                      &parsed.extension)) {
    return absl::InvalidArgumentError(
        absl::StrCat("'", spec, "' is not a valid sharded file spec."));
  }
  if (!parsed.extension.empty() &&
      RE2::FullMatch(Piece(spec), SpecExtPattern(), &parsed.basename, &count)) {
    parsed.suffix.clear();
    parsed.extension.clear();
  }
  // "*" leaves `num_shards` empty.
  if (count != "*") {
    int num_shards = 0;
    // The regex already ensures digits only, so conversion fails only when the count exceeds an
    // `int`.
    if (!absl::SimpleAtoi(count, &num_shards)) {
      return absl::OutOfRangeError(absl::StrCat("'", spec, "' is not a valid sharded file spec. '",
                                                count,
                                                "' is too large to represent as an integer."));
    }
    parsed.num_shards = num_shards;
  }
  return parsed;
}

absl::StatusOr<ParsedShardedFileSpec> ParseShardedFileSpecAllowSuffix(absl::string_view spec,
                                                                      const Options& options) {
  absl::StatusOr<ParsedShardedFileSpec> parsed = ParseShardedFileSpecPure(spec);
  // Errors and explicit counts are returned as they are. Only "@*" leads to a file-system lookup.
  if (!parsed.ok() || parsed->num_shards.has_value()) return parsed;
  int count = 0;
  // If detection fails, the count stays empty but the result is still OK.
  if (DetectNumberOfShards(parsed->basename, parsed->suffix, parsed->extension, &count, options)) {
    parsed->num_shards = count;
  }
  return parsed;
}

absl::StatusOr<ParsedShardedFileSpec> ParseShardedFileSpec(absl::string_view spec,
                                                           const Options& options) {
  absl::StatusOr<ParsedShardedFileSpec> parsed = ParseShardedFileSpecAllowSuffix(spec, options);
  // The suffix check runs after the count lookup, so a spec with a suffix is rejected even when
  // its count was found.
  if (parsed.ok() && !parsed->suffix.empty()) {
    return absl::InvalidArgumentError(
        absl::StrCat("'", spec, "' is not a valid sharded file spec, suffix is not allowed."));
  }
  return parsed;
}

bool ParseShardedFileSpec(absl::string_view spec, std::string* basename, int* num_shards,
                          std::string* extension, const Options& options) {
  absl::StatusOr<ParsedShardedFileSpec> parsed = ParseShardedFileSpec(spec, options);
  // The bool form also returns false when the count remains unknown.
  if (!parsed.ok() || !parsed->num_shards.has_value()) return false;
  if (basename != nullptr) *basename = parsed->basename;
  if (num_shards != nullptr) *num_shards = *parsed->num_shards;
  if (extension != nullptr) *extension = std::string(WithoutLeadingDot(parsed->extension));
  return true;
}

bool ParseShardedFileSpec(absl::string_view spec, std::string* basename, int* num_shards,
                          const Options& options) {
  return ParseShardedFileSpec(spec, basename, num_shards, nullptr, options);
}

std::string GenerateShardedFileSpec(absl::string_view basename, int num_shards,
                                    absl::string_view suffix, absl::string_view extension) {
  std::string spec(basename);
  if (num_shards == 0) {
    spec += "@*";
  } else {
    absl::StrAppend(&spec, "@", num_shards);
  }
  if (!suffix.empty()) absl::StrAppend(&spec, absl::StartsWith(suffix, "_") ? "" : "_", suffix);
  if (!extension.empty()) absl::StrAppend(&spec, ".", extension);
  return spec;
}

std::string GenerateShardedFileSpec(absl::string_view basename, int num_shards,
                                    absl::string_view suffix) {
  return GenerateShardedFileSpec(basename, num_shards, suffix, "");
}

std::string GenerateShardedFileSpec(absl::string_view basename, int num_shards) {
  return GenerateShardedFileSpec(basename, num_shards, "", "");
}

std::string GenerateShardedFileSpec(const ParsedShardedFileSpec& spec) {
  // The parsed extension carries its dot, which is removed here because the generator adds it
  // back.
  return GenerateShardedFileSpec(spec.basename, CountOf(spec), spec.suffix,
                                 WithoutLeadingDot(spec.extension));
}

std::string ExtensionWithDot(absl::string_view extension) {
  // An empty extension stays empty, so no lone "." is appended.
  return extension.empty() ? "" : absl::StrCat(".", extension);
}

ParsedShardedFileSpec MakeShardedFileSpec(absl::string_view basename, int num_shards,
                                          absl::string_view suffix, absl::string_view extension) {
  ParsedShardedFileSpec spec;
  spec.basename = std::string(basename);
  spec.num_shards = num_shards;
  spec.suffix = std::string(suffix);
  spec.extension = ExtensionWithDot(extension);
  return spec;
}

// ----- Shard names -----

absl::StatusOr<ParsedShardedFilename> ParseShardedFilenameAllowSuffix(absl::string_view filename) {
  ParsedShardedFilename parsed;
  std::string shard;
  std::string count;
  bool matched = RE2::FullMatch(Piece(filename), FilenamePattern(), &parsed.basename, &shard,
                                &count, &parsed.suffix, &parsed.extension);
  // The same lazy/greedy choice as for specs: when the greedy form matches the whole name, the
  // name has no suffix or extension.
  if (matched && !parsed.extension.empty() &&
      RE2::FullMatch(Piece(filename), FilenameExtPattern(), &parsed.basename, &shard, &count)) {
    parsed.suffix.clear();
    parsed.extension.clear();
  }
  // Numbers that do not fit in 64 bits are not shard numbers.
  uint64_t shard_number = 0;
  uint64_t count_number = 0;
  matched =
      matched && absl::SimpleAtoi(shard, &shard_number) && absl::SimpleAtoi(count, &count_number);
  if (!matched) {
    return absl::InvalidArgumentError(absl::StrCat("filename is not sharded: '", filename, "'"));
  }
  // The index must be below the count, so "x-00010-of-00010" is rejected.
  if (shard_number >= count_number) {
    return absl::InvalidArgumentError(absl::StrCat(
        "filename is not sharded: '", filename, "', shard=", shard_number, " >= ", count_number));
  }
  parsed.shard = shard_number;
  parsed.num_shards = count_number;
  return parsed;
}

absl::StatusOr<ParsedShardedFilename> ParseShardedFilename(absl::string_view filename) {
  absl::StatusOr<ParsedShardedFilename> parsed = ParseShardedFilenameAllowSuffix(filename);
  if (parsed.ok() && !parsed->suffix.empty()) {
    return absl::InvalidArgumentError(
        absl::StrCat("filename is not sharded: '", filename, "', suffixes are not supported"));
  }
  return parsed;
}

bool ParseShardedFilename(absl::string_view filename, std::string* basename, int* shard,
                          int* num_shards, std::string* extension) {
  absl::StatusOr<ParsedShardedFilename> parsed = ParseShardedFilename(filename);
  if (!parsed.ok()) return false;
  if (basename != nullptr) *basename = parsed->basename;
  if (shard != nullptr) *shard = static_cast<int>(static_cast<uint32_t>(parsed->shard));
  if (num_shards != nullptr) {
    *num_shards = static_cast<int>(static_cast<uint32_t>(parsed->num_shards));
  }
  if (extension != nullptr) *extension = std::string(WithoutLeadingDot(parsed->extension));
  return true;
}

std::string ShardedBasenameWithNumShards(absl::string_view path, int* shard, int* num_shards) {
  const absl::string_view name = Basename(path);
  std::string base;
  int shard_number = 0;
  int count = 0;
  // Non-matching names are returned unchanged, with both outputs set to 0. For example,
  // "/d/part-00003-of-00010.gz" gives "part", 3 and 10.
  const bool matched =
      RE2::FullMatch(Piece(name), ShardedBasenamePattern(), &base, &shard_number, &count);
  if (shard != nullptr) *shard = matched ? shard_number : 0;
  if (num_shards != nullptr) *num_shards = matched ? count : 0;
  return matched ? base : std::string(name);
}

std::string ShardedBasename(absl::string_view path) {
  return ShardedBasenameWithNumShards(path, nullptr, nullptr);
}

std::string GenerateShardedFilename(const ParsedShardedFileSpec& spec, int shard) {
  const int count = CountOf(spec);
  const int width = ShardWidth(count);
  if (width == 0) return "";
  // The index is padded to the width, and the count to at least five digits. Shard 3 of 10 with
  // extension ".txt" gives "out-00003-of-00010.txt"; with 123456 shards it gives
  // "out-000003-of-123456.txt".
  return absl::StrCat(spec.basename, "-", absl::StrFormat("%0*d", width, shard), "-of-",
                      absl::StrFormat("%05d", count), spec.suffix, spec.extension);
}

std::string GenerateShardedFilename(absl::string_view basename, int shard, int num_shards,
                                    absl::string_view suffix, absl::string_view extension) {
  return GenerateShardedFilename(MakeShardedFileSpec(basename, num_shards, suffix, extension),
                                 shard);
}

std::string GenerateShardedFilename(absl::string_view basename, int shard, int num_shards,
                                    absl::string_view extension) {
  return GenerateShardedFilename(basename, shard, num_shards, "", extension);
}

std::string GenerateShardedFilename(absl::string_view basename, int shard, int num_shards) {
  return GenerateShardedFilename(basename, shard, num_shards, "", "");
}

std::vector<std::string> GenerateShardedFilenames(const ParsedShardedFileSpec& spec) {
  std::vector<std::string> names;
  const int count = CountOf(spec);
  // A count that is zero, negative or too large yields an empty list.
  if (count <= 0 || ShardWidth(count) == 0) return names;
  names.reserve(count);
  for (int shard = 0; shard < count; ++shard) {
    names.push_back(GenerateShardedFilename(spec, shard));
  }
  return names;
}

std::vector<std::string> GenerateShardedFilenames(absl::string_view basename, int num_shards,
                                                  absl::string_view extension) {
  return GenerateShardedFilenames(MakeShardedFileSpec(basename, num_shards, "", extension));
}

std::vector<std::string> GenerateShardedFilenames(absl::string_view basename, int num_shards) {
  return GenerateShardedFilenames(basename, num_shards, "");
}

bool GenerateShardedFilenames(absl::string_view spec_text, std::vector<std::string>* names,
                              const Options& options) {
  absl::StatusOr<ParsedShardedFileSpec> spec = ParseShardedFileSpec(spec_text, options);
  if (!spec.ok() || !spec->num_shards.has_value()) return false;
  *names = GenerateShardedFilenames(*spec);
  return true;
}

std::string GenerateShardedFilePattern(const ParsedShardedFileSpec& spec, const Options& options) {
  int count = CountOf(spec);
  // An unknown count is first looked up. If that fails, both numbers become open-ended wildcards.
  if (count == 0 &&
      !DetectNumberOfShards(spec.basename, spec.suffix, spec.extension, &count, options)) {
    return absl::StrCat(spec.basename, "-?????*-of-?????*", spec.suffix, spec.extension);
  }
  const int width = ShardWidth(count);
  if (width == 0) return "";
  return absl::StrCat(spec.basename, "-", width == 5 ? "?????" : "?????*", "-of-",
                      absl::StrFormat("%05d", count), spec.suffix, spec.extension);
}

std::string GenerateShardedFilePattern(absl::string_view basename, int num_shards,
                                       absl::string_view suffix, absl::string_view extension,
                                       const Options& options) {
  return GenerateShardedFilePattern(MakeShardedFileSpec(basename, num_shards, suffix, extension),
                                    options);
}

std::string GenerateShardedFilePattern(absl::string_view basename, int num_shards,
                                       absl::string_view extension, const Options& options) {
  return GenerateShardedFilePattern(basename, num_shards, "", extension, options);
}

std::string GenerateShardedFilePattern(absl::string_view basename, int num_shards,
                                       const Options& options) {
  return GenerateShardedFilePattern(basename, num_shards, "", "", options);
}

std::string NormalizeToShardedFilePattern(absl::string_view spec_text, const Options& options) {
  absl::StatusOr<ParsedShardedFileSpec> spec = ParseShardedFileSpec(spec_text, options);
  // A spec that does not parse, or whose count cannot be found, is returned as it was.
  if (!spec.ok() || !spec->num_shards.has_value()) return std::string(spec_text);
  return GenerateShardedFilePattern(*spec, options);
}

// ----- Detecting the count -----

absl::StatusOr<int> DetectNumberOfShards(absl::string_view basename, absl::string_view suffix,
                                         absl::string_view extension, const Options& options) {
  const std::string base = CollapseSlashes(basename);
  // The suffix is not part of the glob: the last "*" covers it.
  std::vector<std::string> paths;
  // The glob lists only names whose shard index starts with five zeros. The count, suffix and
  // extension are then checked by the regex below.
  absl::Status status = Match(absl::StrCat(base, "-00000*-of-?????*", extension), &paths, options);
  if (!status.ok()) return status;

  RE2::Options re_options;
  re_options.set_log_errors(false);
  // Basename, suffix and extension are turned from globs into regex text, so wildcards in them
  // keep their glob meaning. The shard group must be all zeros.
  const RE2 shard_zero(absl::StrCat(UnanchoredRegexp(base), R"(-(0{5,})-of-(\d{5,}))",
                                    UnanchoredRegexp(suffix), UnanchoredRegexp(extension)),
                       re_options);
  std::string found_count;
  bool found = false;
  for (const std::string& path : paths) {
    std::string zeros;
    std::string count;
    // Names whose index has more digits than the count are skipped. The generators never write an
    // index wider than the count, since both have at least five digits and width 6 and above
    // begins at counts of that many digits.
    if (!RE2::FullMatch(path, shard_zero, &zeros, &count) || count.size() < zeros.size()) {
      continue;
    }
    // A second matching shard zero makes the count ambiguous.
    if (found) return absl::InvalidArgumentError("Multiple matched paths");
    found = true;
    found_count = std::move(count);
  }
  if (!found) return absl::InvalidArgumentError("No matched path contained the shard count.");
  int num_shards = 0;
  // This fails only when the count does not fit in an `int`.
  if (!absl::SimpleAtoi(found_count, &num_shards)) {
    return absl::InvalidArgumentError("Failed to parse shard count integer.");
  }
  return num_shards;
}

bool DetectNumberOfShards(absl::string_view basename, absl::string_view suffix,
                          absl::string_view extension, int* num_shards, const Options& options) {
  absl::StatusOr<int> count = DetectNumberOfShards(basename, suffix, extension, options);
  if (!count.ok()) return false;
  *num_shards = *count;
  return true;
}

bool DetectNumberOfShards(absl::string_view basename, absl::string_view extension, int* num_shards,
                          const Options& options) {
  return DetectNumberOfShards(basename, "", extension, num_shards, options);
}

bool DetectNumberOfShards(absl::string_view basename, int* num_shards, const Options& options) {
  return DetectNumberOfShards(basename, "", "", num_shards, options);
}

}  // namespace file
