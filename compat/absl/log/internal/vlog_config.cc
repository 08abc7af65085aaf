/*
 * Holds the verbose-logging configuration, a global level plus module levels keyed by file
 * pattern, and caches the level in force inside each VLogSite. A site registers lazily on its
 * first slow-path query and joins a singly linked list. Every setter recomputes the cached level
 * of each registered site under the single vlog_mutex. To match a file, its extension and an
 * "-inl" suffix are stripped first. The result is glob-matched against the basename, or, for
 * patterns containing '/', against the whole stem and each suffix that starts after a '/'.
 */
#include "absl/log/internal/vlog_config.h"

#include <string>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/log/globals.h"
#include "absl/strings/match.h"
#include "absl/synchronization/mutex.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

struct ModuleLevel {
  std::string pattern;
  int level;
};

ABSL_CONST_INIT absl::Mutex vlog_mutex(absl::kConstInit);

// '*' matches any run of characters, '?' any one character.
bool GlobMatch(absl::string_view pattern, absl::string_view text) {
  // Greedy matching that, on a mismatch, backtracks to the last '*' and lets it swallow one more
  // character. For "a*c" against "abc": 'a' matches, '*' is recorded, 'c' fails on 'b', the star
  // takes 'b', then 'c' matches.
  size_t p = 0, t = 0;
  size_t star = absl::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != absl::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// `path` without its extension, and without an "-inl" suffix.
absl::string_view Stem(absl::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot counts only after the last slash, so "v1.2/foo" keeps its name, while "foo/bar-inl.h"
  // becomes "foo/bar".
  if (dot != absl::string_view::npos && (slash == absl::string_view::npos || dot > slash)) {
    path = path.substr(0, dot);
  }
  if (absl::EndsWith(path, "-inl")) path.remove_suffix(4);
  return path;
}

bool PatternMatchesFile(absl::string_view pattern, absl::string_view file) {
  const absl::string_view stem = Stem(file);
  // Without '/', the pattern is compared with the basename only: "bar" matches "src/bar.cc".
  if (pattern.find('/') == absl::string_view::npos) {
    const size_t slash = stem.find_last_of("/\\");
    return GlobMatch(pattern, slash == absl::string_view::npos ? stem : stem.substr(slash + 1));
  }
  if (GlobMatch(pattern, stem)) return true;
  // With '/', each tail after a slash is tried too: "foo/bar" matches "src/foo/bar.cc".
  for (size_t slash = stem.find('/'); slash != absl::string_view::npos;
       slash = stem.find('/', slash + 1)) {
    if (GlobMatch(pattern, stem.substr(slash + 1))) return true;
  }
  return false;
}

}  // namespace

// Owns the list of call sites and the configured levels; every member needs vlog_mutex.
class VLogSiteRegistry {
 public:
  static int global_level ABSL_GUARDED_BY(vlog_mutex);

  // Newest first.
  static std::vector<ModuleLevel>& module_levels() ABSL_EXCLUSIVE_LOCKS_REQUIRED(vlog_mutex) {
    static auto* levels = new std::vector<ModuleLevel>();
    return *levels;
  }

  // Capped below the sites' "not yet registered" mark.
  static int LevelFor(absl::string_view file) ABSL_EXCLUSIVE_LOCKS_REQUIRED(vlog_mutex) {
    int level = global_level;
    for (const ModuleLevel& module : module_levels()) {
      if (PatternMatchesFile(module.pattern, file)) {
        level = module.level;
        break;
      }
    }
    // A configured level of INT_MAX is capped to one below it, so it is never mistaken for an
    // unregistered site.
    return level < VLogSite::kUninitialized ? level : VLogSite::kUninitialized - 1;
  }

  static int Register(VLogSite* site) ABSL_EXCLUSIVE_LOCKS_REQUIRED(vlog_mutex) {
    // Only the first query links the site in; under the lock, two racing threads cannot both push
    // it.
    if (site->level_.load(std::memory_order_relaxed) == VLogSite::kUninitialized) {
      site->next_ = sites;
      sites = site;
      site->level_.store(LevelFor(site->file_), std::memory_order_relaxed);
    }
    return site->level_.load(std::memory_order_relaxed);
  }

  static void UpdateAllSites() ABSL_EXCLUSIVE_LOCKS_REQUIRED(vlog_mutex) {
    for (VLogSite* site = sites; site != nullptr; site = site->next_) {
      site->level_.store(LevelFor(site->file_), std::memory_order_relaxed);
    }
  }

 private:
  static VLogSite* sites ABSL_GUARDED_BY(vlog_mutex);
};

int VLogSiteRegistry::global_level = 0;
VLogSite* VLogSiteRegistry::sites = nullptr;

bool VLogSite::SlowIsEnabled(int cached, int verbose_level) {
  // A cached level other than kUninitialized means the fast path already found verbose_level <=
  // cached.
  if (cached != kUninitialized) return true;
  absl::MutexLock lock(&vlog_mutex);
  // Register returns the level just stored, or the one a racing thread stored first.
  return verbose_level <= VLogSiteRegistry::Register(this);
}

int VLogLevel(absl::string_view file) {
  absl::MutexLock lock(&vlog_mutex);
  return VLogSiteRegistry::LevelFor(file);
}

void ResetVLogLevels() {
  absl::MutexLock lock(&vlog_mutex);
  VLogSiteRegistry::global_level = 0;
  VLogSiteRegistry::module_levels().clear();
  // Registered sites drop back to the global level of 0.
  VLogSiteRegistry::UpdateAllSites();
}

}  // namespace log_internal

int SetGlobalVLogLevel(int log_level) {
  absl::MutexLock lock(&log_internal::vlog_mutex);
  const int previous = log_internal::VLogSiteRegistry::global_level;
  log_internal::VLogSiteRegistry::global_level = log_level;
  log_internal::VLogSiteRegistry::UpdateAllSites();
  return previous;
}

int SetVLogLevel(absl::string_view module_pattern, int log_level) {
  absl::MutexLock lock(&log_internal::vlog_mutex);
  std::vector<log_internal::ModuleLevel>& levels =
      log_internal::VLogSiteRegistry::module_levels();
  // When the pattern was not set before, the global level is returned as the previous value.
  int previous = log_internal::VLogSiteRegistry::global_level;
  for (auto it = levels.begin(); it != levels.end(); ++it) {
    if (it->pattern == module_pattern) {
      previous = it->level;
      // Erasing and reinserting at the front makes a re-set pattern the newest; LevelFor stops at
      // the first match, so it wins over older overlapping patterns.
      levels.erase(it);
      break;
    }
  }
  levels.insert(levels.begin(), log_internal::ModuleLevel{std::string(module_pattern), log_level});
  // The new level reaches only sites already registered; later sites pick it up when they
  // register.
  log_internal::VLogSiteRegistry::UpdateAllSites();
  return previous;
}

ABSL_NAMESPACE_END
}  // namespace absl
