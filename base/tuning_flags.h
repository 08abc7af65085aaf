// Flags that tune the libraries under this one: the mutex library's checks, cord sampling and
// switches, hash-table sampling and message-arena sampling. Setting a flag passes its value to the
// library through an update hook (which also runs once at load).
//
//   synch_check_invariants (bool, false), synch_deadlock_detection (int: $VORPEX_SYNCH_DEADLOCK_
//   DETECTION, else 2; <= 0 ignore, 1 report, >= 2 abort), cordz_mean_interval (int, 50000),
//   copy_sharing_threshold (int, 512), cord_steals_from_rvalue_strings (bool, false),
//   cord_shallow_subcords (bool, false), hashtablez_sample_enabled (bool, true),
//   hashtablez_sample_parameter (int, 1024), hashtablez_max_samples (int, 1048576),
//   pbarenaz_sample_enabled (bool, true), pbarenaz_sample_parameter (int, 1024),
//   pbarenaz_max_samples (int, 1048576).
//
// Debian's Abseil has no switch for copy_sharing_threshold and cord_steals_from_rvalue_strings:
// those two flags only hold their value. The pbarenaz_ flags go to protobuf's arena sampler
// setters; Debian's protobuf is built without arena sampling, so there they change nothing.
#ifndef BASE_TUNING_FLAGS_H_
#define BASE_TUNING_FLAGS_H_

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(bool, synch_check_invariants);
ABSL_DECLARE_FLAG(int, synch_deadlock_detection);
ABSL_DECLARE_FLAG(int, cordz_mean_interval);
ABSL_DECLARE_FLAG(int, copy_sharing_threshold);
ABSL_DECLARE_FLAG(bool, cord_steals_from_rvalue_strings);
ABSL_DECLARE_FLAG(bool, cord_shallow_subcords);
ABSL_DECLARE_FLAG(bool, hashtablez_sample_enabled);
ABSL_DECLARE_FLAG(int, hashtablez_sample_parameter);
ABSL_DECLARE_FLAG(int, hashtablez_max_samples);
ABSL_DECLARE_FLAG(bool, pbarenaz_sample_enabled);
ABSL_DECLARE_FLAG(int, pbarenaz_sample_parameter);
ABSL_DECLARE_FLAG(int, pbarenaz_max_samples);

namespace absl_vorpex {

// Calls InitHashtablezFlags().
void InitFlags();
// Makes the hash-table sampler write its settings back into the hashtablez_ flags whenever they
// change.
void InitHashtablezFlags();

}  // namespace absl_vorpex

namespace protobuf_vorpex {

// The message-arena counterpart of absl_vorpex::InitHashtablezFlags. Protobuf 3.21's arena
// sampler offers neither a listener nor getters for its settings, so nothing is written back and
// the pbarenaz_ flags keep the values last set.
void InitProtobufFlags();

}  // namespace protobuf_vorpex

namespace base {
namespace internal {

// The default of synch_deadlock_detection for an environment value (null: unset).
int DeadlockDetectionDefault(const char* env);

}  // namespace internal
}  // namespace base

#endif  // BASE_TUNING_FLAGS_H_
