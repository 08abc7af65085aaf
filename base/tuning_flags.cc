/*
 * Defines the tuning flags and gives most of them an update hook. Each hook reads the flag back
 * with GetFlag and passes the value to one setter in the mutex library, the cord code, the
 * hash-table sampler or the message-arena sampler. For the hash-table sampler, values also flow
 * the other way. InitHashtablezFlags registers a listener that copies the sampler's settings into
 * the three hashtablez_ flags. Each of those SetFlag calls fires the flag's own hook.
 */
#include "base/tuning_flags.h"

#include <stdlib.h>

#include "absl/container/internal/hashtablez_sampler.h"
#include "absl/flags/flag.h"
#include "absl/strings/internal/cord_internal.h"
#include "absl/strings/internal/cordz_functions.h"
#include "absl/strings/numbers.h"
#include "absl/synchronization/mutex.h"
#include "google/protobuf/arenaz_sampler.h"

namespace base {
namespace internal {

// Returns the parsed integer when env is set and parses as an int, and 2 otherwise. For example,
// "1" gives 1, while null or "abc" gives 2. "7" gives 7, which the hook then treats like 2.
int DeadlockDetectionDefault(const char* env) {
  int value;
  return env != nullptr && absl::SimpleAtoi(env, &value) ? value : 2;
}

}  // namespace internal
}  // namespace base

ABSL_FLAG(bool, synch_check_invariants, false, "Check mutex invariants on every lock change.")
    .OnUpdate([] { absl::EnableMutexInvariantDebugging(absl::GetFlag(FLAGS_synch_check_invariants)); });

// The default comes from the environment through DeadlockDetectionDefault, so an unset or
// unparsable variable means abort.
ABSL_FLAG(int, synch_deadlock_detection,
          base::internal::DeadlockDetectionDefault(getenv("VORPEX_SYNCH_DEADLOCK_DETECTION")),
          "Mutex deadlock detection: 0 ignore, 1 report, 2 abort.")
    .OnUpdate([] {
      const int mode = absl::GetFlag(FLAGS_synch_deadlock_detection);
      // Folds any integer into the three modes. Zero or negative ignores, exactly 1 reports, and
      // anything from 2 up, such as 7, aborts.
      absl::SetMutexDeadlockDetectionMode(mode <= 0   ? absl::OnDeadlockCycle::kIgnore
                                          : mode == 1 ? absl::OnDeadlockCycle::kReport
                                                      : absl::OnDeadlockCycle::kAbort);
    });

ABSL_FLAG(int, cordz_mean_interval, 50000, "Mean interval between sampled cords.")
    .OnUpdate([] {
      absl::cord_internal::set_cordz_mean_interval(absl::GetFlag(FLAGS_cordz_mean_interval));
    });

ABSL_FLAG(int, copy_sharing_threshold, 512, "Cord copy-sharing threshold (value only).");
ABSL_FLAG(bool, cord_steals_from_rvalue_strings, false,
          "Whether cords take over rvalue strings (value only).");

// Unlike the two flags above, this cord flag has a hook and reaches the library.
ABSL_FLAG(bool, cord_shallow_subcords, false, "Whether subcords are shallow.").OnUpdate([] {
  absl::cord_internal::enable_shallow_subcords(absl::GetFlag(FLAGS_cord_shallow_subcords));
});

ABSL_FLAG(bool, hashtablez_sample_enabled, true, "Whether hash tables are sampled.")
    .OnUpdate([] {
      absl::container_internal::SetHashtablezEnabledInternal(
          absl::GetFlag(FLAGS_hashtablez_sample_enabled));
    });
ABSL_FLAG(int, hashtablez_sample_parameter, 1024, "Mean interval between sampled hash tables.")
    .OnUpdate([] {
      absl::container_internal::SetHashtablezSampleParameterInternal(
          absl::GetFlag(FLAGS_hashtablez_sample_parameter));
    });
// The three hashtablez_ hooks pass their values straight through, with no range checks here.
ABSL_FLAG(int, hashtablez_max_samples, 1048576, "Most hash-table samples kept.").OnUpdate([] {
  absl::container_internal::SetHashtablezMaxSamplesInternal(
      absl::GetFlag(FLAGS_hashtablez_max_samples));
});

// The pbarenaz_ hooks write to the protobuf sampler one-to-one, and nothing ever reads those
// settings back into the flags.
ABSL_FLAG(bool, pbarenaz_sample_enabled, true, "Whether message arenas are sampled.").OnUpdate([] {
  google::protobuf::internal::SetThreadSafeArenazEnabled(
      absl::GetFlag(FLAGS_pbarenaz_sample_enabled));
});
ABSL_FLAG(int, pbarenaz_sample_parameter, 1024, "Mean interval between sampled message arenas.")
    .OnUpdate([] {
      google::protobuf::internal::SetThreadSafeArenazSampleParameter(
          absl::GetFlag(FLAGS_pbarenaz_sample_parameter));
    });
ABSL_FLAG(int, pbarenaz_max_samples, 1048576, "Most message-arena samples kept.").OnUpdate([] {
  google::protobuf::internal::SetThreadSafeArenazMaxSamples(
      absl::GetFlag(FLAGS_pbarenaz_max_samples));
});

namespace absl_vorpex {
namespace {

// The hash-table sampler calls this listener when its configuration changes. The getters' results
// are cast to int to match the flags' type. Each SetFlag also runs that flag's hook, which hands
// the same value back to the sampler.
void WriteHashtablezSettingsToFlags() {
  absl::SetFlag(&FLAGS_hashtablez_sample_enabled, absl::container_internal::IsHashtablezEnabled());
  absl::SetFlag(&FLAGS_hashtablez_sample_parameter,
                static_cast<int>(absl::container_internal::GetHashtablezSampleParameter()));
  absl::SetFlag(&FLAGS_hashtablez_max_samples,
                static_cast<int>(absl::container_internal::GetHashtablezMaxSamples()));
}

}  // namespace

// Until this runs, settings flow only from the flags to the sampler. Afterwards the sampler's own
// changes are copied back into the flags.
void InitHashtablezFlags() {
  absl::container_internal::SetHashtablezConfigListener(&WriteHashtablezSettingsToFlags);
}

// Does not call protobuf_vorpex::InitProtobufFlags.
void InitFlags() { InitHashtablezFlags(); }

}  // namespace absl_vorpex

namespace protobuf_vorpex {

// Protobuf 3.21's arena sampler has setters only: no listener and no getters to read back.
void InitProtobufFlags() {}

}  // namespace protobuf_vorpex
