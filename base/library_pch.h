// The precompiled header of the library, benchmark and fuzz code: what most of those files include,
// parsed once per build instead of once per file. It holds the standard library, the outside
// libraries the code leans on (Abseil, protobuf's message runtime and the headers its generated
// code includes) and the logging macros of compat/, never a header of the project's own code, so
// that editing one rebuilds only the files that include it.
//
// It hides nothing from the ordinary build: every file still includes what it uses, and a build
// configured with -DNVO_PCH=OFF compiles each file on its own includes alone.
#ifndef BASE_LIBRARY_PCH_H_
#define BASE_LIBRARY_PCH_H_

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "google/protobuf/arena.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/extension_set.h"
#include "google/protobuf/generated_message_reflection.h"
#include "google/protobuf/generated_message_util.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/message.h"
#include "google/protobuf/repeated_field.h"
#include "google/protobuf/wire_format_lite.h"

#endif  // BASE_LIBRARY_PCH_H_
