/*
 * Provides the shared read-only `file::Options` presets and the builders that return fresh
 * messages. Every preset except `Defaults()` lives in one `Presets` struct. `GetPresets()` fills
 * that struct once under `absl::call_once`, so the first call of any accessor builds all of the
 * presets and later calls only read them. The presets are heap objects that are never freed, so
 * the returned references stay valid for the life of the process. Each builder starts from an
 * empty `Options` and sets only its own fields.
 */
#include "file/base/options.h"

#include <cstdint>
#include <string>

#include "absl/base/call_once.h"
#include "absl/types/span.h"
#include "file/base/call_options.pb.h"
#include "file/base/options.pb.h"
#include "file/base/stat.pb.h"

namespace file {
namespace {

// The shared presets but Defaults(), all built together by the first call of any of them.
struct Presets {
  Options* overwrite;
  Options* partial_read;
  Options* partial_write;
  Options* from_machine;
  Options* immutable_after_close;
  Options* match_strict;
  tech::file::StatProto* immutable;
};

absl::once_flag presets_once;
Presets presets;

void BuildPresets() {
  presets.overwrite = new Options;
  presets.overwrite->mutable_rename_options()->set_overwrite(true);
  presets.overwrite->mutable_copy_options()->set_overwrite(true);

  presets.partial_read = new Options;
  presets.partial_read->mutable_read()->set_partial_read(true);

  presets.partial_write = new Options;
  presets.partial_write->mutable_write()->set_partial_write(true);

  presets.from_machine = new Options;
  presets.from_machine->mutable_flush()->set_flush_type(tech::file::FlushOptions::FROM_MACHINE);

  presets.immutable_after_close = new Options;
  presets.immutable_after_close->mutable_close()->set_mutability(
      tech::file::CloseOptions::IMMUTABLE);

  presets.match_strict = new Options;
  presets.match_strict->mutable_match()->set_strict(true);

  presets.immutable = new tech::file::StatProto;
  presets.immutable->set_immutable(true);
}

const Presets& GetPresets() {
  // call_once makes concurrent first callers wait until BuildPresets has finished, so no caller
  // sees a half-built preset.
  absl::call_once(presets_once, BuildPresets);
  return presets;
}

}  // namespace

const Options& Defaults() {
  // Kept apart from Presets: a function-local static is initialized once in a thread-safe way, and
  // the empty message needs no fields set.
  static const Options* const defaults = new Options;
  return *defaults;
}

const Options& Overwrite() { return *GetPresets().overwrite; }
const Options& PartialRead() { return *GetPresets().partial_read; }
const Options& PartialWrite() { return *GetPresets().partial_write; }
const Options& FromMachine() { return *GetPresets().from_machine; }
const Options& ImmutableAfterClose() { return *GetPresets().immutable_after_close; }
const Options& MatchStrict() { return *GetPresets().match_strict; }
const tech::file::StatProto& Immutable() { return *GetPresets().immutable; }

Options CreationMode(unsigned short mode) {
  Options options;
  options.mutable_create_dir()->mutable_stat()->set_mode(mode);
  options.mutable_open_file()->mutable_stat()->set_mode(mode);
  return options;
}

Options StatMask(tech::file::StatMask mask) {
  Options options;
  // Casting through int64_t first sign-extends the mask, so -2 becomes 0xFFFFFFFFFFFFFFFE while
  // 256 stays 256.
  options.mutable_stat()->set_stat_mask(static_cast<uint64_t>(static_cast<int64_t>(mask)));
  return options;
}

Options MatchMode(MatchType type) {
  if (type == MATCH_DEFAULT) return Defaults();
  Options options;
  // `match` is created before any bit is tested, so a value with only unknown bits, such as 8,
  // still yields a present but empty `match`.
  tech::file::MatchOptions* match = options.mutable_match();
  if (type & MATCH_DOT_FILES) match->set_match_dot_files(true);
  if (type & MATCH_RECOVERY_FILES) match->set_match_recovery_files(true);
  if (type & MATCH_STRICT) match->set_strict(true);
  return options;
}

Options AllowedPrefixes(absl::Span<const std::string> prefixes) {
  Options options;
  // An empty span still creates `security_options`, which is then present with no prefixes.
  SecurityOptions* security = options.mutable_security_options();
  for (const std::string& prefix : prefixes) security->add_allowed_prefixes(prefix);
  return options;
}

Options PreventParentTraversal() {
  Options options;
  options.mutable_security_options()->set_prevent_parent_traversal(true);
  return options;
}

}  // namespace file
