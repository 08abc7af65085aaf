// Shared presets and builders of `file::Options`, the per-call options of every file call (the
// message is in file/base/options.pb.h). A caller with nothing to say passes `file::Defaults()`;
// callers that want one common behaviour pass a preset; callers that need a value build a fresh
// message with a builder. Options are never changed in place: a call that needs other settings
// for an inner call copies the caller's options and changes the copy.
//
// The presets are built once, on first use, and never destroyed; they are immutable and safe to
// use from any thread.
#ifndef FILE_BASE_OPTIONS_H_
#define FILE_BASE_OPTIONS_H_

#include <string>

#include "absl/types/span.h"
#include "file/base/options.pb.h"
#include "file/base/stat.pb.h"

namespace file {

// The bit set of a match: 1 lets wildcards match dot files, 2 keeps recovery files ("~"), 4 asks
// for strict matching.
enum MatchType : int {
  MATCH_DEFAULT = 0,
  MATCH_DOT_FILES = 1,
  MATCH_RECOVERY_FILES = 2,
  MATCH_STRICT = 4,
};

// An empty message.
const Options& Defaults();
// `rename_options.overwrite` and `copy_options.overwrite`.
const Options& Overwrite();
// `read.partial_read`.
const Options& PartialRead();
// `write.partial_write`.
const Options& PartialWrite();
// `flush.flush_type` FROM_MACHINE.
const Options& FromMachine();
// `close.mutability` IMMUTABLE.
const Options& ImmutableAfterClose();
// `match.strict`.
const Options& MatchStrict();
// A stat message whose `immutable` is true.
const tech::file::StatProto& Immutable();

// Sets `mode` of both `create_dir.stat` and `open_file.stat`, so that the same options serve
// CreateDir and Open-for-create.
Options CreationMode(unsigned short mode);
// Sets `stat.stat_mask` to `mask`, sign-extended to 64 bits.
Options StatMask(tech::file::StatMask mask);
// MATCH_DEFAULT gives a copy of Defaults(); any other value creates `match` with the flags of its
// three bits (other bits leave an empty `match`).
Options MatchMode(MatchType type);
// Restricts the call to paths under the given prefixes, in order.
Options AllowedPrefixes(absl::Span<const std::string> prefixes);
// Forbids paths that climb out of their driver with "/../".
Options PreventParentTraversal();

}  // namespace file

#endif  // FILE_BASE_OPTIONS_H_
