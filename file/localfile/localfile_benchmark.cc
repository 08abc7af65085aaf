// Reading a 64 MB file whole: file::GetContents through the local driver next to a plain read(2)
// loop into a string of the file's size. Both report MB/s; the difference is what the driver's
// buffers and the file API cost.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "absl/log/check.h"
#include "base/init_vorpex.h"
#include "benchmark/benchmark.h"
#include "file/base/helpers.h"
#include "file/base/options.h"

namespace {

constexpr int64_t kFileBytes = int64_t{64} << 20;

// Files are opened only after start-up; the benchmark main does not run it.
void StartUp() {
  static const bool done = [] {
    static char name[] = "localfile_benchmark";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    InitVorpex(name, &argc, &argv, /*remove_flags=*/true);
    return true;
  }();
  (void)done;
}

// A 64 MB file under the temporary directory, written once and removed at exit.
const std::string& BigFile() {
  static const std::string* const path = [] {
    const char* base = std::getenv("TMPDIR");
    auto* name = new std::string(std::string(base != nullptr ? base : "/tmp") +
                                 "/localfile_benchmark.XXXXXX");
    const int fd = mkstemp(name->data());
    CHECK(fd >= 0) << "mkstemp " << *name;
    std::string block(1 << 20, 'x');
    for (int64_t done = 0; done < kFileBytes; done += static_cast<int64_t>(block.size())) {
      CHECK(write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()));
    }
    close(fd);
    std::atexit([] { unlink(BigFile().c_str()); });
    return name;
  }();
  return *path;
}

void BM_GetContents(benchmark::State& state) {
  StartUp();
  const std::string& path = BigFile();
  for (auto _ : state) {
    std::string contents;
    CHECK(file::GetContents(path, &contents, file::Defaults()).ok());
    CHECK_EQ(static_cast<int64_t>(contents.size()), kFileBytes);
    benchmark::DoNotOptimize(contents.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_GetContents)->Unit(benchmark::kMillisecond);

void BM_PlainReadLoop(benchmark::State& state) {
  const std::string& path = BigFile();
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    std::string contents;
    contents.resize(kFileBytes);
    int64_t done = 0;
    while (done < kFileBytes) {
      const ssize_t n = read(fd, contents.data() + done, kFileBytes - done);
      CHECK(n > 0);
      done += n;
    }
    close(fd);
    benchmark::DoNotOptimize(contents.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond);

}  // namespace
