/*
 * Default behaviour shared by every preprocessing component: stage operations that stop the
 * process unless a subclass overrides them, mode selection by name, names read from the installed
 * spec, and named counters. SetMode(name) and GetModeName both scan the one mode table, so the
 * names accepted and the name reported stay in step. The name getters and IncrementCounterBy CHECK
 * that SetSpec has run; ClearCounters needs no spec.
 */
#include "nlp/preproc/internal/preproc_component.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"

namespace nlp {
namespace {

// One row of the mode table: the enumerator, its full name (also what GetModeName returns) and the
// short name SetMode also accepts.
struct ModeNames {
  PreprocComponentProcessMode mode;
  absl::string_view name;
  absl::string_view short_name;
};
// A mode missing from this table cannot be set by name, and makes GetModeName log an error and
// return empty.
constexpr ModeNames kModeNames[] = {
    {PREPROC_SPLIT, "PREPROC_SPLIT", "split"},
    {PREPROC_TOKENIZE, "PREPROC_TOKENIZE", "tokenize"},
    {PREPROC_ANNOTATE, "PREPROC_ANNOTATE", "annotate"},
    {PREPROC_ARBITRARY, "PREPROC_ARBITRARY", "arbitrary"},
};

}  // namespace

absl::Status PreprocComponent::Initialize(absl::string_view /*options*/) {
  return absl::OkStatus();
}

absl::Status PreprocComponent::Split(const ExtendedPreprocOptions& /*options*/,
                                     SplittableSegment* /*segment*/) const {
  // The mode check runs first, so a call in the wrong mode dies with this message; only a call in
  // the matching mode reaches the missing-implementation message below.
  CHECK(PREPROC_SPLIT == GetMode()) << "Split method should only be used in PREROC_SPLIT mode "
                                    << "but got " << GetModeName();
  // LOG(FATAL) ends the process, so the function never returns a status.
  LOG(FATAL) << "You need to provide an implementation for component " << GetName();
}

absl::Status PreprocComponent::Tokenize(
    const ExtendedPreprocOptions& /*options*/,
    const std::vector<TokenizableSegment*>& /*segments*/) const {
  CHECK(PREPROC_TOKENIZE == GetMode())
      << "Tokenize method should only be used in PREROC_TOKENIZE mode "
      << "but got " << GetModeName();
  LOG(FATAL) << "You need to provide an implementation for component " << GetName();
}

absl::Status PreprocComponent::Annotate(
    const ExtendedPreprocOptions& /*options*/,
    const std::vector<AnnotatableSegment*>& /*segments*/) const {
  CHECK(PREPROC_ANNOTATE == GetMode())
      << "Annotate method should only be used in PREPROC_ANNOTATE mode "
      << "but got " << GetModeName();
  LOG(FATAL) << "You need to provide an implementation for component " << GetName();
}

// Empty default, so callers may call Lookup on every component whatever its type.
void PreprocComponent::Lookup(const ExtendedPreprocOptions& /*options*/,
                              const std::vector<Segment>& /*segments*/,
                              LookupMap* /*lookups*/) const {}

// Components that work through a client must override this; the base dies when it is called.
void PreprocComponent::CacheServedPairs(const LookupMap& /*served*/) const {
  LOG(FATAL) << "Should be implemented if a client was used";
}

absl::Status PreprocComponent::SetMode(absl::string_view name) {
  // Case-insensitive match against both names of each row: "Split" and "preproc_split" both give
  // PREPROC_SPLIT, while "tokenise" matches nothing and leaves mode_ unchanged.
  for (const ModeNames& entry : kModeNames) {
    if (absl::EqualsIgnoreCase(name, entry.name) ||
        absl::EqualsIgnoreCase(name, entry.short_name)) {
      mode_ = entry.mode;
      return absl::OkStatus();
    }
  }
  return absl::InvalidArgumentError(absl::StrCat("Unknown mode '", name, "'"));
}

std::string PreprocComponent::GetModeName() const {
  for (const ModeNames& entry : kModeNames) {
    if (entry.mode == mode_) return std::string(entry.name);
  }
  // Reached for a value cast from outside the enumeration, e.g. 7, which logs "Unknown mode: '7'"
  // and returns "".
  LOG(ERROR) << "Unknown mode: '" << static_cast<int32_t>(mode_) << "'";
  return std::string();
}

bool PreprocComponent::IsInModes(std::initializer_list<PreprocComponentProcessMode> modes) const {
  // An arbitrary-mode component passes any query, even one with an empty list.
  if (mode_ == PREPROC_ARBITRARY) return true;
  for (const PreprocComponentProcessMode mode : modes) {
    if (mode == mode_) return true;
  }
  return false;
}

std::string PreprocComponent::GetName() const {
  CHECK(spec_ != nullptr);
  return spec_->GetName();
}

std::string PreprocComponent::GetShortName() const {
  CHECK(spec_ != nullptr);
  return spec_->GetShortName();
}

std::string PreprocComponent::GetClientName() const {
  CHECK(spec_ != nullptr);
  // Empty when the spec sets no client name, as the tests show for "T/s".
  return spec_->GetReservedValue(ComponentBaseSpec::kClientName);
}

void PreprocComponent::IncrementCounterBy(absl::string_view name, uint64_t n) const {
  // Built before locking, because GetShortName may CHECK-fail on a missing spec and the lock
  // guards only the map. Short name "x" and name "num" give the key "x-num".
  const std::string key = absl::StrCat(GetShortName(), "-", name);
  absl::MutexLock lock(&counters_mutex_);
  // A new key starts at zero; the unsigned sum wraps past 2^64-1.
  counters_[key] += n;
}

// Drains under the lock, so each increment from another thread lands either in this sink or in the
// next drain. A null sink just discards the counts.
void PreprocComponent::ClearCounters(CounterMap* sink) {
  absl::MutexLock lock(&counters_mutex_);
  if (sink != nullptr) {
    // Adds rather than overwrites: a sink holding {"x-num", 1} and a counter of 5 end with 6.
    for (const auto& [key, count] : counters_) (*sink)[key] += count;
  }
  counters_.clear();
}

}  // namespace nlp
