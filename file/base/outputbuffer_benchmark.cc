// Speed of the buffered writer and of finding the last checkpoint record.
//
// BM_OutputBufferWrite: a producer that spends 16 microseconds making each 4 KiB piece writes
// 16 MiB to a file whose writes each take 2 ms (a stand-in for storage latency), about as long as
// making one 512 KiB buffer. Synchronously the two add up; write-behind (aio budget -1) makes the
// next buffer while the pipe writes the last one, so the run should take about half as long.
//
// BM_CheckpointReadLast: the last record of checkpoint files of growing size. Only the tail is
// scanned, so the time stays flat as the file grows.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "base/init_vorpex.h"
#include "benchmark/benchmark.h"
#include "file/base/checkpointing.h"
#include "file/base/file_factory.h"
#include "file/base/outputbuffer.h"
#include "testing/async_write_file.h"
#include "testing/fake_file_system.h"

namespace {

// Files may be made only after start-up; the benchmark main does not run it.
void StartUp() {
  static const bool done = [] {
    static char name[] = "outputbuffer_benchmark";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    InitVorpex(name, &argc, &argv, /*remove_flags=*/true);
    return true;
  }();
  (void)done;
}

// An asynchronous file whose writes each take `kWriteLatency` on its worker thread (for
// synchronous writes, on the caller's thread).
class SlowFile : public file_testing::AsyncWriteFile {
 public:
  static constexpr auto kWriteLatency = std::chrono::milliseconds(2);

  explicit SlowFile(file_testing::AsyncFileState* state) : AsyncWriteFile(state, Options()) {}

  absl::Status Write(const absl::Cord& data, int64_t* written,
                     const file::Options& options) override {
    std::this_thread::sleep_for(kWriteLatency);
    return AsyncWriteFile::Write(data, written, options);
  }
  bool PWriteAsync(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io) override {
    // The latency is paid on the worker thread, inside the completion.
    auto* delayed = new Delayed(io);
    return AsyncWriteFile::PWriteAsync(offset, data, written, delayed);
  }

 private:
  struct Delayed : AsyncIO {
    explicit Delayed(AsyncIO* inner) : inner(inner) {}
    void Finish(int error, int64_t bytes) override {
      std::this_thread::sleep_for(kWriteLatency);
      AsyncIO* const target = inner;
      delete this;
      target->Finish(error, bytes);
    }
    AsyncIO* inner;
  };

  static file_testing::AsyncFileOptions Options() {
    file_testing::AsyncFileOptions options;
    options.completion = file_testing::Completion::kThread;
    return options;
  }
};

void BM_OutputBufferWrite(benchmark::State& state) {
  StartUp();
  const int aio_budget = static_cast<int>(state.range(0));
  const std::string piece(4096, 'x');
  constexpr int64_t kTotal = 16 << 20;
  for (auto _ : state) {
    file_testing::AsyncFileState file_state;
    OutputBuffer out(new SlowFile(&file_state), 4 << 20, aio_budget, file::Defaults());
    for (int64_t written = 0; written < kTotal; written += piece.size()) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(16);
      while (std::chrono::steady_clock::now() < until) {
      }
      out.Write(piece.data(), piece.size());
    }
    CHECK(out.CloseFile());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_OutputBufferWrite)->Arg(0)->Arg(-1)->UseRealTime()->Unit(benchmark::kMillisecond);

file_testing::FakeFileFactory* Files() {
  static file_testing::FakeFileFactory* const fs = [] {
    auto* factory = new file_testing::FakeFileFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/bench/"));
    return factory;
  }();
  return fs;
}

void BM_CheckpointReadLast(benchmark::State& state) {
  StartUp();
  Files();
  const int64_t records = state.range(0);
  const std::string path = absl::StrCat("/bench/checkpoint_", records);
  Files()->files.erase(path);
  {
    CheckpointWriter writer(path);
    const std::string payload(1000, 'p');
    for (int64_t i = 0; i < records; ++i) {
      writer.StartRecord();
      writer.AddInt64("n", i);
      writer.AddEntry("payload", payload);
      CHECK(writer.TryEndRecord());
    }
  }
  state.counters["file_bytes"] = static_cast<double>(Files()->files[path].size());
  for (auto _ : state) {
    std::unique_ptr<CheckpointRecord> last(CheckpointRecord::Read(path));
    CHECK(last != nullptr && last->GetInt64("n") == records - 1);
  }
}
BENCHMARK(BM_CheckpointReadLast)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
