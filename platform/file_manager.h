// File operations of the class interface, on plain paths (the kit's file URLs are paths here).
//
//   NVOErrorPtr error;
//   if (!NVOFileManager::moveItemFromURL(unpacked, model_directory, &error)) ...
//
// Every operation that can fail returns false (or no value) and stores an error in
// `NVOFileErrorDomain` with the errno as its code in `*error` when `error` is not null. Paths are
// used as given; callers build them from their own directories. Thread-safe: operations are
// independent system calls, and two threads working on the same path get what the file system
// gives them.
#ifndef PLATFORM_FILE_MANAGER_H_
#define PLATFORM_FILE_MANAGER_H_

#include <optional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "platform/nvo_error.h"

// The domain of file errors; codes are errno values.
extern const char NVOFileErrorDomain[];

struct NVODirectoryEntry {
  std::string name;  // the entry's name inside the directory
  std::string path;  // the directory joined with the name
  bool isDirectory = false;
};

class NVOFileManager {
 public:
  // The application-support root of the settings (settings.h).
  static std::string applicationSupportDirectoryURL();

  // Whether something exists at `path` (following links).
  static bool isFileReachableAtURL(const std::string& path);

  // Removes the file or directory tree at `path`; succeeds when nothing is there. Links are
  // removed, never followed.
  static bool removeItemIfExistsAtURL(const std::string& path, NVOErrorPtr* error);

  // Moves `from` to `to`, which must not exist yet. Across file systems the item is copied next to
  // `to` first and then renamed into place, so `to` never shows a half-copied item; `from` is
  // removed afterwards.
  static bool moveItemFromURL(const std::string& from, const std::string& to, NVOErrorPtr* error);

  // Puts the item at `replacement` where `original` is, in one step where the file system allows
  // it (here: an exchange of the two names), so that a reader of `original` finds the old item or
  // the new one whole, never neither. The old item is removed afterwards; a removal that fails
  // leaves it at `replacement`'s path. Without a previous item this is `moveItemFromURL`. On a
  // file system that cannot exchange names, the old item is renamed aside first and brought back
  // when the move fails. On failure the old item is in place.
  static bool replaceItemAtURL(const std::string& original, const std::string& replacement,
                               NVOErrorPtr* error);

  // Removes the directory at `path` when it is empty. A directory that still holds entries is left
  // in place and counts as success; so does a missing one.
  static bool removeEmptyDirectoryAtURL(const std::string& path, NVOErrorPtr* error);

  // Creates the directory `path` (mode 0700 for new directories), with its missing parents when
  // `withIntermediateDirectories` is set. An existing directory is success.
  static bool createDirectoryAtURL(const std::string& path, bool withIntermediateDirectories,
                                   NVOErrorPtr* error);

  // Writes `data` to `path`. Atomically: a temporary file beside `path` is written, flushed and
  // renamed over it, so readers see the old or the new contents, never a mix.
  static bool writeData(absl::string_view data, const std::string& path, bool atomically,
                        NVOErrorPtr* error);

  // The whole contents of the file at `path`.
  static std::optional<std::string> contentsAtPath(const std::string& path, NVOErrorPtr* error);

  // The entries of the directory at `path` (without "." and ".."), sorted by name, each with
  // whether it is a directory (links are not followed).
  static std::optional<std::vector<NVODirectoryEntry>> contentsOfDirectoryAtURL(
      const std::string& path, NVOErrorPtr* error);
};

#endif  // PLATFORM_FILE_MANAGER_H_
