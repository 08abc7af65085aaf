// Sharded file names. A data set written as N files ("shards") is named in two forms:
//   - a sharded file spec names the whole set: BASENAME@COUNT, or BASENAME@* when the count is to
//     be found on disk, optionally followed by a suffix beginning with "_" and an extension
//     beginning with "." (data@10_train.tfrecord);
//   - a sharded file name names one shard: BASENAME-SHARD-of-COUNT with the same optional suffix
//     and extension, the numbers written with at least five digits (data-00003-of-00010.txt).
// This file parses both forms, generates names, name lists and glob patterns, and detects the
// count of a set from the shards present (through file::Match).
//
// Counts of 1,000,000,000 or more are not supported by the generators of names and patterns:
// they log "num_shards == <count>: Unsupported" at ERROR and give an empty result.
//
// Every function is thread-safe. Parsing never touches the file system, except where a function
// says it detects a count.
#ifndef FILE_BASE_SHARDS_H_
#define FILE_BASE_SHARDS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "file/base/options.h"

namespace file {

struct ParsedShardedFileSpec {
  std::string basename;
  // Empty for the count "*" until a count is detected.
  absl::optional<int> num_shards;
  // Empty or beginning with "_".
  std::string suffix;
  // Empty or beginning with ".".
  std::string extension;
};

struct ParsedShardedFilename {
  std::string basename;
  size_t shard = 0;
  // Always greater than `shard`.
  size_t num_shards = 0;
  std::string suffix;
  std::string extension;
};

// ----- Specs -----

// Parses `spec` without looking at the file system. The first "@" followed by a count (with a
// non-zero digit) or "*" and then only a suffix and an extension splits it; when the text after
// the last "@" is only a count or "*", everything before that "@" is the base name.
// INVALID_ARGUMENT
// "'<spec>' is not a valid sharded file spec." when it is none; OUT_OF_RANGE "... '<count>' is
// too large to represent as an integer." for a count beyond 32 bits.
absl::StatusOr<ParsedShardedFileSpec> ParseShardedFileSpecPure(absl::string_view spec);
// The same; a count "*" is detected on disk when possible (else it stays empty).
absl::StatusOr<ParsedShardedFileSpec> ParseShardedFileSpecAllowSuffix(absl::string_view spec,
                                                                      const Options& options);
// The same, refusing a suffix (INVALID_ARGUMENT).
absl::StatusOr<ParsedShardedFileSpec> ParseShardedFileSpec(absl::string_view spec,
                                                           const Options& options);
// True when `spec` parses with a count; then the given outputs are set (the extension without
// its leading "."). Otherwise false, outputs untouched.
bool ParseShardedFileSpec(absl::string_view spec, std::string* basename, int* num_shards,
                          std::string* extension, const Options& options);
bool ParseShardedFileSpec(absl::string_view spec, std::string* basename, int* num_shards,
                          const Options& options);

// basename + "@" + count ("@*" for 0), then "_" + suffix (no second "_") and "." + extension when
// given.
std::string GenerateShardedFileSpec(absl::string_view basename, int num_shards,
                                    absl::string_view suffix, absl::string_view extension);
std::string GenerateShardedFileSpec(absl::string_view basename, int num_shards,
                                    absl::string_view suffix);
std::string GenerateShardedFileSpec(absl::string_view basename, int num_shards);
// The spec text of a parsed spec (an empty count gives "*").
std::string GenerateShardedFileSpec(const ParsedShardedFileSpec& spec);

// "." + extension, or "" for an empty extension.
std::string ExtensionWithDot(absl::string_view extension);
// A spec holding `num_shards` as given, `suffix` unchanged and ExtensionWithDot(extension).
ParsedShardedFileSpec MakeShardedFileSpec(absl::string_view basename, int num_shards,
                                          absl::string_view suffix, absl::string_view extension);

// ----- Shard names -----

// Parses one shard's name; shard and count may have any number of digits. INVALID_ARGUMENT
// "filename is not sharded: '<filename>'" when it is none, with ", shard=<s> >= <n>" appended
// when the shard is not below the count.
absl::StatusOr<ParsedShardedFilename> ParseShardedFilenameAllowSuffix(absl::string_view filename);
// The same, refusing a suffix.
absl::StatusOr<ParsedShardedFilename> ParseShardedFilename(absl::string_view filename);
// True when the name parses (without a suffix); then the given outputs are set, the numbers
// keeping their low 32 bits and the extension without its leading ".".
bool ParseShardedFilename(absl::string_view filename, std::string* basename, int* shard,
                          int* num_shards, std::string* extension);

// The base name of `path` before "-SHARD-of-COUNT" (both with at least five digits) and an
// optional extension, with the numbers in the given outputs; otherwise the base name unchanged
// and the outputs 0.
std::string ShardedBasenameWithNumShards(absl::string_view path, int* shard, int* num_shards);
std::string ShardedBasename(absl::string_view path);

// The name of shard `shard` of `spec` (data-00003-of-00010.txt).
std::string GenerateShardedFilename(const ParsedShardedFileSpec& spec, int shard);
std::string GenerateShardedFilename(absl::string_view basename, int shard, int num_shards,
                                    absl::string_view suffix, absl::string_view extension);
std::string GenerateShardedFilename(absl::string_view basename, int shard, int num_shards,
                                    absl::string_view extension);
std::string GenerateShardedFilename(absl::string_view basename, int shard, int num_shards);

// The names of every shard in order; none for an empty or non-positive count.
std::vector<std::string> GenerateShardedFilenames(const ParsedShardedFileSpec& spec);
std::vector<std::string> GenerateShardedFilenames(absl::string_view basename, int num_shards,
                                                  absl::string_view extension);
std::vector<std::string> GenerateShardedFilenames(absl::string_view basename, int num_shards);
// Replaces `*names` with the names of `spec_text` (ParseShardedFileSpec); false, `*names`
// untouched, when it has no count.
bool GenerateShardedFilenames(absl::string_view spec_text, std::vector<std::string>* names,
                              const Options& options);

// A glob matching every shard name of `spec` (data-?????-of-00010.txt); the count is detected
// on disk when empty, and left to wildcards when it cannot be.
std::string GenerateShardedFilePattern(const ParsedShardedFileSpec& spec, const Options& options);
std::string GenerateShardedFilePattern(absl::string_view basename, int num_shards,
                                       absl::string_view suffix, absl::string_view extension,
                                       const Options& options);
std::string GenerateShardedFilePattern(absl::string_view basename, int num_shards,
                                       absl::string_view extension, const Options& options);
std::string GenerateShardedFilePattern(absl::string_view basename, int num_shards,
                                       const Options& options);
// The pattern of `spec_text` when it is a spec with a count; otherwise `spec_text` unchanged.
std::string NormalizeToShardedFilePattern(absl::string_view spec_text, const Options& options);

// ----- Detecting the count -----

// The count of the one set of shards "<basename>-00000...-of-<count><suffix><extension>" present
// on disk. The listing's failure is returned as it is; INVALID_ARGUMENT "Multiple matched
// paths", "No matched path contained the shard count." or "Failed to parse shard count
// integer." otherwise.
absl::StatusOr<int> DetectNumberOfShards(absl::string_view basename, absl::string_view suffix,
                                         absl::string_view extension, const Options& options);
// The same into `*num_shards` (untouched on failure).
bool DetectNumberOfShards(absl::string_view basename, absl::string_view suffix,
                          absl::string_view extension, int* num_shards, const Options& options);
bool DetectNumberOfShards(absl::string_view basename, absl::string_view extension, int* num_shards,
                          const Options& options);
bool DetectNumberOfShards(absl::string_view basename, int* num_shards, const Options& options);

}  // namespace file

#endif  // FILE_BASE_SHARDS_H_
