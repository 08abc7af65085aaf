// The precompiled header of the test code: what nearly every test includes, parsed once per build
// instead of once per test file. It holds only the standard library and the outside libraries the
// tests lean on (GoogleTest and gMock, Abseil, protobuf's message runtime), never the project's own
// headers, so that editing a project header rebuilds only the tests that include it.
//
// It hides nothing from the ordinary build: every test still includes what it uses, and a build
// configured with -DNVO_PCH=OFF compiles each test on its own includes alone.
#ifndef TESTING_TEST_PCH_H_
#define TESTING_TEST_PCH_H_

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/cord.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "google/protobuf/message.h"
#include "gtest/gtest.h"

#endif  // TESTING_TEST_PCH_H_
