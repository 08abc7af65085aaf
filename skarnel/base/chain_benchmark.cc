// Speed of building and taking apart chains at either end: small copied pieces, large shared
// strings, chains joined at seams, room asked for directly, and cuts at either end.

#include <string>
#include <utility>

#include "absl/strings/cord.h"
#include "benchmark/benchmark.h"
#include "skarnel/base/chain.h"

namespace {

using skarnel::Chain;

// The number of pieces each run adds.
constexpr int kPieces = 256;

// Each iteration builds a fresh chain from 256 copies of one piece; pieces shorter than 256 bytes
// are copied rather than kept as their own blocks.
void BM_AppendSmallPieces(benchmark::State& state) {
  const std::string piece(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces; ++i) chain.Append(piece);
    benchmark::DoNotOptimize(chain.size());
  }
  // Bytes per iteration are 256 times the piece length; for example, 7-byte pieces give 1792
  // bytes.
  state.SetBytesProcessed(state.iterations() * kPieces * state.range(0));
}
// Seven bytes fit the 16-byte short data twice before the third append spills into a block, while
// 100 bytes spill at the first append.
BENCHMARK(BM_AppendSmallPieces)->Arg(7)->Arg(100);

void BM_PrependSmallPieces(benchmark::State& state) {
  const std::string piece(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces; ++i) chain.Prepend(piece);
    benchmark::DoNotOptimize(chain.size());
  }
  state.SetBytesProcessed(state.iterations() * kPieces * state.range(0));
}
BENCHMARK(BM_PrependSmallPieces)->Arg(7)->Arg(100);

// A new temporary string is moved in on each call, so a 4096-byte string can be kept rather than
// copied; building that temporary is part of the timed loop.
void BM_AppendMovedStrings(benchmark::State& state) {
  const std::string piece(4096, 'b');
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces / 4; ++i) chain.Append(std::string(piece));
    benchmark::DoNotOptimize(chain.size());
  }
}
BENCHMARK(BM_AppendMovedStrings);

void BM_PrependMovedStrings(benchmark::State& state) {
  const std::string piece(4096, 'b');
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces / 4; ++i) chain.Prepend(std::string(piece));
    benchmark::DoNotOptimize(chain.size());
  }
}
BENCHMARK(BM_PrependMovedStrings);

// A chain of several blocks, some tiny, to be joined to others.
Chain MixedChain() {
  Chain chain;
  chain.Append(std::string(1000, 'c'));
  chain.Append("tiny");
  chain.Append(std::string(3000, 'd'));
  return chain;
}

// The source is const, so this uses the sharing form: each of the 64 appends takes new references
// on the source's blocks and leaves it unchanged.
void BM_AppendSharedChains(benchmark::State& state) {
  const Chain source = MixedChain();
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces / 4; ++i) chain.Append(source);
    benchmark::DoNotOptimize(chain.size());
  }
}
BENCHMARK(BM_AppendSharedChains);

void BM_PrependSharedChains(benchmark::State& state) {
  const Chain source = MixedChain();
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces / 4; ++i) chain.Prepend(source);
    benchmark::DoNotOptimize(chain.size());
  }
}
BENCHMARK(BM_PrependSharedChains);

void BM_AppendBuffer(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces; ++i) {
      // The minimum, recommended and maximum lengths are equal, so each call asks for exactly
      // `length` bytes; the span stays unfilled but still counts in `size()`.
      benchmark::DoNotOptimize(chain.AppendBuffer(length, length, length).data());
    }
    benchmark::DoNotOptimize(chain.size());
  }
  state.SetBytesProcessed(state.iterations() * kPieces * state.range(0));
}
BENCHMARK(BM_AppendBuffer)->Arg(16)->Arg(1000);

void BM_PrependBuffer(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces; ++i) {
      benchmark::DoNotOptimize(chain.PrependBuffer(length, length, length).data());
    }
    benchmark::DoNotOptimize(chain.size());
  }
  state.SetBytesProcessed(state.iterations() * kPieces * state.range(0));
}
BENCHMARK(BM_PrependBuffer)->Arg(16)->Arg(1000);

void BM_RemoveSuffixAndPrefix(benchmark::State& state) {
  Chain source;
  for (int i = 0; i < kPieces; ++i) source.Append(std::string(300, 'e'));
  for (auto _ : state) {
    // Copying shares the source's blocks, so the cuts below act on a chain whose blocks other
    // chains also hold.
    Chain chain = source;
    // Each pass removes 900 bytes; from 76800 bytes it runs 85 passes and stops at 300 bytes, with
    // the 450-byte cuts falling at varying points inside the 300-byte pieces.
    while (chain.size() > 1000) {
      chain.RemoveSuffix(450);
      chain.RemovePrefix(450);
    }
    benchmark::DoNotOptimize(chain.size());
  }
}
BENCHMARK(BM_RemoveSuffixAndPrefix);

void BM_BlockIteratorAppendAndPrepend(benchmark::State& state) {
  const Chain source = MixedChain();
  for (auto _ : state) {
    Chain chain;
    for (int i = 0; i < kPieces / 16; ++i) {
      // Each block of the source is added at both ends of the destination, 16 times over.
      for (Chain::BlockIterator it = source.blocks().begin(); it != source.blocks().end(); ++it) {
        it.AppendTo(chain);
        it.PrependTo(chain);
      }
    }
    benchmark::DoNotOptimize(chain.size());
  }
}
BENCHMARK(BM_BlockIteratorAppendAndPrepend);

void BM_ToCord(benchmark::State& state) {
  const Chain source = MixedChain();
  for (auto _ : state) {
    absl::Cord cord;
    for (int i = 0; i < kPieces / 16; ++i) {
      // The const forms share or copy blocks into the cord and leave the source unchanged.
      source.AppendTo(cord);
      source.PrependTo(cord);
    }
    benchmark::DoNotOptimize(cord.size());
  }
}
BENCHMARK(BM_ToCord);

}  // namespace
