// Runs one GoogleTest case for CTest from one run of its whole program.
//
// CTest starts every test case of a program as a process of its own, and each such process loads
// the library: a tenth of a second of start-up repeated for some six thousand cases, more than the
// cases themselves cost. CTest starts this launcher in front of the program instead:
//
//   test_case_launcher PROGRAM --gtest_filter=Suite.Case --gtest_also_run_disabled_tests
//
// The first launcher of a program in one CTest run takes the program's lock and runs all its
// cases, split into as many GoogleTest shards as this process may use processors (the other
// launchers of the program wait on the lock meanwhile), each shard writing an XML report; every
// launcher then answers its case from the reports. A case the reports do not answer (its shard
// ended early) runs alone, exactly as without the launcher, and so does a case that failed, so
// that its output is the case's own; it still fails. Any other command line, and every command
// line when NVO_TEST_BATCH=0 is set, runs the program as given.
//
// The reports of one CTest run are kept under PROGRAM.results/<CTest's pid>-<its start time>; a
// later run of CTest removes those of runs that have ended.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

constexpr int kMaxShards = 8;
constexpr char kFilterFlag[] = "--gtest_filter=";
constexpr char kAlsoRunDisabledFlag[] = "--gtest_also_run_disabled_tests";

[[noreturn]] void RunAsGiven(char** argv) {
  execv(argv[0], argv);
  std::fprintf(stderr, "test_case_launcher: cannot run %s: %s\n", argv[0], std::strerror(errno));
  std::exit(127);
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// "<pid>-<start time in clock ticks>" of the process that started this one (CTest), or "" when
// /proc does not say.
std::string ParentRunKey() {
  const pid_t parent = getppid();
  std::string stat;
  if (!ReadFile("/proc/" + std::to_string(parent) + "/stat", &stat)) return "";
  // The command name (field 2) may hold spaces and parentheses: count fields after the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 to 22; the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return "";
  }
  return std::to_string(parent) + "-" + field;
}

bool ProcessEnded(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the reports of CTest runs whose process has ended.
void RemoveEndedRuns(const std::string& results, const std::string& current) {
  std::error_code error;
  std::vector<std::filesystem::path> ended;
  for (const auto& entry : std::filesystem::directory_iterator(results, error)) {
    const std::string name = entry.path().filename().string();
    if (name == current) continue;
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    if (pid > 0 && ProcessEnded(static_cast<pid_t>(pid))) ended.push_back(entry.path());
  }
  for (const auto& path : ended) std::filesystem::remove_all(path, error);
}

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, std::min(kMaxShards, CPU_COUNT(&set)));
}

// Runs the whole program as `shards` GoogleTest shards at once, each writing its XML report and
// output into `run`, and waits for all of them. Each shard has a temporary directory of its own
// (TEST_TMPDIR, which ::testing::TempDir() answers), removed when it ends: cases of one program
// name their files alike, and shards running at once would otherwise share them.
void RunAllCases(const std::string& program, const std::string& run, int shards) {
  std::vector<pid_t> children;
  for (int shard = 0; shard < shards; ++shard) {
    const std::string prefix = run + "/shard-" + std::to_string(shard);
    const std::string temporary = prefix + ".tmp";
    mkdir(temporary.c_str(), 0755);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0 &&
          std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0 &&
          std::strncmp(*e, "GTEST_SHARD_STATUS_FILE=", 24) != 0 &&
          std::strncmp(*e, "TEST_TMPDIR=", 12) != 0) {
        env.push_back(*e);
      }
    }
    env.push_back("GTEST_TOTAL_SHARDS=" + std::to_string(shards));
    env.push_back("GTEST_SHARD_INDEX=" + std::to_string(shard));
    env.push_back("TEST_TMPDIR=" + temporary);
    const std::string output_flag = "--gtest_output=xml:" + prefix + ".xml";
    std::vector<char*> args = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(output_flag.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = prefix + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), envp.data()) == 0) {
      children.push_back(child);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  for (pid_t child : children) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int shard = 0; shard < shards; ++shard) {
    std::error_code error;
    std::filesystem::remove_all(run + "/shard-" + std::to_string(shard) + ".tmp", error);
  }
}

std::string Unescape(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
                   {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        const size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n;
          replaced = true;
          break;
        }
      }
      if (!replaced && text.compare(i, 2, "&#") == 0) {
        const size_t end = text.find(';', i);
        if (end != std::string::npos) {
          const bool hex = text[i + 2] == 'x';
          const long code = std::strtol(text.c_str() + i + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
          if (code > 0 && code < 128) out += static_cast<char>(code);
          i = end + 1;
          replaced = true;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The unescaped value of attribute `name` in `tag`, or "" when absent.
std::string Attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t start = tag.find(key);
  if (start == std::string::npos) return "";
  const size_t begin = start + key.size();
  const size_t end = tag.find('"', begin);
  if (end == std::string::npos) return "";
  return Unescape(tag.substr(begin, end - begin));
}

enum class Outcome { kUnknown, kPassed, kSkipped, kFailed };

struct CaseResult {
  Outcome outcome = Outcome::kUnknown;
  std::string failures;  // the failure messages, for a failed case
};

// Looks `full_name` ("Suite.Case") up in one XML report.
CaseResult FindCase(const std::string& report, const std::string& full_name) {
  CaseResult result;
  for (size_t at = report.find("<testcase "); at != std::string::npos;
       at = report.find("<testcase ", at + 1)) {
    const size_t tag_end = report.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = report.substr(at, tag_end - at);
    if (Attribute(tag, "classname") + "." + Attribute(tag, "name") != full_name) continue;
    if (Attribute(tag, "status") != "run") return result;
    std::string body;
    if (report[tag_end - 1] != '/') {
      const size_t close = report.find("</testcase>", tag_end);
      if (close == std::string::npos) return result;
      body = report.substr(tag_end + 1, close - tag_end - 1);
    }
    if (Attribute(tag, "result") == "skipped" || body.find("<skipped") != std::string::npos) {
      result.outcome = Outcome::kSkipped;
      return result;
    }
    result.outcome = Outcome::kPassed;
    for (size_t f = body.find("<failure"); f != std::string::npos;
         f = body.find("<failure", f + 1)) {
      result.outcome = Outcome::kFailed;
      const size_t f_end = body.find('>', f);
      if (f_end == std::string::npos) break;
      result.failures += Attribute(body.substr(f, f_end - f), "message") + "\n";
    }
    return result;
  }
  return result;
}

// Runs the case alone, its output going where ours goes; its exit status.
int RunAlone(char** argv) {
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) return 127;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  char** program_argv = argv + 1;
  std::string filter;
  bool batchable = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], kFilterFlag, std::strlen(kFilterFlag)) == 0 && filter.empty()) {
      filter = argv[i] + std::strlen(kFilterFlag);
    } else if (std::strcmp(argv[i], kAlsoRunDisabledFlag) != 0) {
      batchable = false;
    }
  }
  const char* batch = std::getenv("NVO_TEST_BATCH");
  // A single case only: patterns, lists and negative filters run as given.
  if (!batchable || filter.empty() || filter.find_first_of("*?:-") != std::string::npos ||
      (batch != nullptr && std::strcmp(batch, "0") == 0)) {
    RunAsGiven(program_argv);
  }
  const std::string key = ParentRunKey();
  if (key.empty()) RunAsGiven(program_argv);

  const std::string program = program_argv[0];
  const std::string results = program + ".results";
  const std::string run = results + "/" + key;
  mkdir(results.c_str(), 0755);
  mkdir(run.c_str(), 0755);
  const int lock = open((run + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) RunAsGiven(program_argv);
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  const std::string complete = run + "/complete";
  struct stat info;
  int shards = 0;
  std::string text;
  if (stat(complete.c_str(), &info) != 0) {
    RemoveEndedRuns(results, key);
    shards = UsableProcessors();
    RunAllCases(program, run, shards);
    std::ofstream(complete) << shards << "\n";
  } else if (ReadFile(complete, &text)) {
    shards = std::atoi(text.c_str());
  }
  close(lock);

  CaseResult result;
  for (int shard = 0; shard < shards && result.outcome == Outcome::kUnknown; ++shard) {
    std::string report;
    if (ReadFile(run + "/shard-" + std::to_string(shard) + ".xml", &report)) {
      result = FindCase(report, filter);
    }
  }
  switch (result.outcome) {
    case Outcome::kPassed:
      std::printf("[       OK ] %s (in the program's run of all its cases)\n", filter.c_str());
      return 0;
    case Outcome::kSkipped:
      std::printf("[  SKIPPED ] %s (in the program's run of all its cases)\n", filter.c_str());
      return 0;
    case Outcome::kFailed: {
      std::printf("[  FAILED  ] %s in the program's run of all its cases (output in %s):\n%s\n"
                  "Run alone:\n",
                  filter.c_str(), run.c_str(), result.failures.c_str());
      std::fflush(stdout);
      const int alone = RunAlone(program_argv);
      std::printf("Run alone it %s; the case fails.\n", alone == 0 ? "passes" : "fails too");
      return 1;
    }
    case Outcome::kUnknown:
      break;
  }
  RunAsGiven(program_argv);
}
