/*
 * Splits legacy "/remote/" paths into a server and a file path, and searches a colon-separated
 * directory list from the environment for a readable file.
 */
#include "file/base/deprecated.h"

#include <cstdlib>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "file/base/filesystem.h"
#include "file/base/options.h"

ABSL_FLAG(bool, pelrow_replace_kelplet_port, true, "");

absl::string_view ParseTollanRemoteName(absl::string_view path, int port, std::string* server,
                                        std::string* file_name) {
  constexpr absl::string_view kRemote = "/remote/";
  if (path.size() < kRemote.size() || !absl::StartsWith(path, kRemote)) return {};
  const absl::string_view rest = path.substr(kRemote.size());
  const size_t slash = rest.find('/');
  // With no further slash the whole rest is the server, and the file path comes back empty.
  const absl::string_view server_part = rest.substr(0, slash);
  if (server != nullptr) {
    server->assign(server_part.data(), server_part.size());
    // Example: "/remote/host:4901/a/b" with port 0 stores "host:4903" and returns "/a/b". With a
    // positive port the colon blocks the append, so the flag check still runs.
    if (port > 0 && server_part.find(':') == absl::string_view::npos) {
      absl::StrAppend(server, ":", port);
    } else if (absl::GetFlag(FLAGS_pelrow_replace_kelplet_port) &&
               absl::EndsWith(*server, ":4901")) {
      server->replace(server->size() - 5, 5, ":4903");
      // Logged at most once every 60 seconds.
      LOG_EVERY_N_SEC(ERROR, 60)
          << "Replacing deprecated Kelplet PelrowServer port (4901) with logmanager port (4903)";
    }
  }
  // The file path keeps its leading slash and is a view into `path`.
  const absl::string_view remainder =
      slash == absl::string_view::npos ? absl::string_view() : rest.substr(slash);
  if (file_name != nullptr) file_name->assign(remainder.data(), remainder.size());
  return remainder;
}

std::string FindFullPath(const char* name, const char* env_var) {
  if (name[0] == '/') return name;
  const char* directories = std::getenv(env_var);
  if (directories == nullptr) return "";
  // An empty entry in the list yields "/" + name; the first readable candidate wins.
  for (absl::string_view directory : absl::StrSplit(directories, ':')) {
    std::string candidate = absl::StrCat(directory, "/", name);
    if (file::Readable(candidate, file::Defaults()).ok()) return candidate;
  }
  return "";
}
