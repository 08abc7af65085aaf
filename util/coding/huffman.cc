/*
 * Builds length-limited Huffman code lengths from symbol counts and turns them into a canonical
 * per-symbol encoding table. Create keeps shrinking the counts until the heap merge in TryToBuild
 * fits every length within the limit. Only the lengths are kept, so Save and SafeRestore move just
 * a magic word, the symbol count, one byte per length and a checksum. InitializeEncoder rederives
 * the codes from the lengths alone.
 */
#include "util/coding/huffman.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "absl/base/internal/endian.h"
#include "absl/log/check.h"
#include "platform/string_hash.h"

namespace {

constexpr int kHeaderBytes = 8;
constexpr int kChecksumBytes = 4;

// A stored checksum is never 0xFFFFFFFF. Save and SafeRestore both apply this mapping, so their
// values match.
uint32_t SavedChecksum(const char* data, size_t length) {
  const uint32_t hash = NUVIOx_Hash32StringWithSeed(data, length, HuffmanCode::kChecksumSeed);
  return hash == 0xFFFFFFFF ? 0xFFFFFFFE : hash;
}

}  // namespace

// Used as a std heap comparator, this puts the smallest count on top, and among equal counts the
// smallest symbol number.
bool HuffmanCode::HeapByCount(Symbol* a, Symbol* b) {
  if (a->count != b->count) return a->count > b->count;
  return a->symbol > b->symbol;
}

bool HuffmanCode::TryToBuild(Symbol* symbols, int N, int max_length) {
  if (N == 0) return true;
  // A lone symbol still gets a one-bit code.
  if (N == 1) {
    symbols[0].length_ = 1;
    return true;
  }
  std::vector<Symbol*> heap(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) heap[i] = &symbols[i];
  std::make_heap(heap.begin(), heap.end(), HeapByCount);
  // Each round pops the two smallest nodes. b stays at the back, outside the heap, is updated and
  // pushed back as their parent.
  while (heap.size() > 1) {
    std::pop_heap(heap.begin(), heap.end(), HeapByCount);
    Symbol* a = heap.back();
    heap.pop_back();
    std::pop_heap(heap.begin(), heap.end(), HeapByCount);
    Symbol* b = heap.back();
    // B stands for the merged node and keeps its symbol number for later ties.
    b->last->next = a;
    b->last = a->last;
    b->count = a->count + b->count + 1;
    // A merge puts one more level above each leaf in the chain. A leaf already at max_length fails
    // the build and leaves the symbols partly updated.
    for (Symbol* s = b; s != nullptr; s = s->next) {
      if (s->length_ == max_length) return false;
      ++s->length_;
    }
    std::push_heap(heap.begin(), heap.end(), HeapByCount);
  }
  return true;
}

std::unique_ptr<HuffmanCode> HuffmanCode::Create(const int* counts, int N, int max_length) {
  CHECK(N >= 0);
  CHECK(max_length <= 27);
  CHECK(max_length >= 0);
  CHECK((unsigned int)N <= (1u<<max_length));  // NOLINT: the check text is part of the contract
  std::vector<Symbol> symbols(static_cast<size_t>(N));
  int shift_amount = 0;
  // Each attempt rebuilds every symbol from counts shifted one more bit, floored at 1. This
  // flattens the counts and discards any partly built attempt.
  for (;; ++shift_amount) {
    CHECK(shift_amount < 32);
    for (int i = 0; i < N; ++i) {
      symbols[i] = Symbol{i, std::max(1, counts[i] >> shift_amount), 0, nullptr, &symbols[i]};
    }
    if (TryToBuild(symbols.data(), N, max_length)) break;
  }
  auto lengths = std::make_unique<int[]>(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) lengths[i] = symbols[i].length_;
  return std::unique_ptr<HuffmanCode>(new HuffmanCode(N, std::move(lengths)));
}

std::unique_ptr<HuffmanCode> HuffmanCode::CreateFromFreqCountPairs(const int* pairs,
                                                                   int num_pairs,
                                                                   int num_symbols,
                                                                   int max_length) {
  // Pairs are (symbol, count) in turn. A repeated symbol keeps its last count, and absent symbols
  // or counts below 1 become 1.
  std::vector<int> counts(static_cast<size_t>(std::max(num_symbols, 0)), 0);
  for (int i = 0; i < num_pairs; ++i) {
    const int symbol = pairs[2 * i];
    CHECK(symbol >= 0);
    CHECK(symbol < num_symbols);
    counts[symbol] = pairs[2 * i + 1];
  }
  for (int& count : counts) count = std::max(count, 1);
  return Create(counts.data(), num_symbols, max_length);
}

void HuffmanCode::Save(std::vector<char>* out) const {
  // The layout is: little-endian magic, little-endian symbol count, one byte per length, then a
  // checksum of everything before it.
  const size_t max_bytes = static_cast<size_t>(num_symbols_) + kHeaderBytes + kChecksumBytes;
  std::vector<char> bytes(max_bytes);
  Encoder e(bytes.data(), bytes.size());
  char word[4];
  absl::little_endian::Store32(word, kMagic);
  e.putn(word, 4);
  absl::little_endian::Store32(word, static_cast<uint32_t>(num_symbols_));
  e.putn(word, 4);
  for (int i = 0; i < num_symbols_; ++i) e.put8(static_cast<uint8_t>(lengths_[i]));
  absl::little_endian::Store32(word, SavedChecksum(bytes.data(), e.length()));
  e.putn(word, 4);
  CHECK(e.length() == max_bytes);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

std::unique_ptr<HuffmanCode> HuffmanCode::SafeRestore(const char* data, int len, int* consumed) {
  if (len < kHeaderBytes + kChecksumBytes) return nullptr;
  if (absl::little_endian::Load32(data) != kMagic) return nullptr;
  const int32_t n = static_cast<int32_t>(absl::little_endian::Load32(data + 4));
  if (n < 0) return nullptr;
  // This is 64-bit so that n near 2^31 cannot overflow before the sum is compared with len.
  const int64_t total = int64_t{n} + kHeaderBytes + kChecksumBytes;
  if (len < total) return nullptr;
  const unsigned char* stored = reinterpret_cast<const unsigned char*>(data + kHeaderBytes);
  for (int32_t i = 0; i < n; ++i) {
    if (stored[i] > kMaxLength) return nullptr;
  }
  const size_t checked = static_cast<size_t>(kHeaderBytes) + static_cast<size_t>(n);
  if (absl::little_endian::Load32(data + checked) != SavedChecksum(data, checked)) {
    return nullptr;
  }
  auto lengths = std::make_unique<int[]>(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) lengths[i] = stored[i];
  *consumed = static_cast<int>(total);
  return std::unique_ptr<HuffmanCode>(new HuffmanCode(n, std::move(lengths)));
}

std::unique_ptr<HuffmanCode> HuffmanCode::Restore(const char* data, int len, int* consumed) {
  std::unique_ptr<HuffmanCode> h = SafeRestore(data, len, consumed);
  CHECK(h != nullptr) << "invalid serialized huffman code";
  return h;
}

void HuffmanCode::CountingSortByLength(const int* length_counts, Symbol* symbols,
                                       Symbol** sorted, int N, int max_length) {
  // next[length] becomes the first slot of that length. For example, one symbol of length 1, one
  // of 2 and two of 3 start at 0, 1 and 2.
  std::vector<int> next(static_cast<size_t>(max_length) + 2, 0);
  for (int length = 2; length <= max_length; ++length) {
    next[length] = next[length - 1] + length_counts[length - 1];
  }
  for (int i = 0; i < N; ++i) {
    const int length = symbols[i].length_;
    // Length 0 gets no slot. Within one length, symbols stay in increasing symbol order.
    if (length >= 1 && length <= max_length) sorted[next[length]++] = &symbols[i];
  }
}

void HuffmanCode::InitializeEncoder(TableEncoder* encoder) const {
  const int n = num_symbols_;
  // make_unique value-initializes, so a length-0 symbol keeps entry 0.
  encoder->table_ = std::make_unique<uint32_t[]>(static_cast<size_t>(n));
  encoder->num_symbols_ = n;
  if (n == 1) {
    encoder->table_[0] = static_cast<uint32_t>(lengths_[0]) << 27;
    return;
  }
  int length_counts[32] = {};
  int longest = 0;
  std::vector<Symbol> symbols(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int length = lengths_[i];
    symbols[i] = Symbol{i, 0, length, nullptr, nullptr};
    ++length_counts[length];
    longest = std::max(longest, length);
  }
  std::vector<Symbol*> sorted(static_cast<size_t>(n), nullptr);
  CountingSortByLength(length_counts, symbols.data(), sorted.data(), n, longest);
  uint32_t first = 0;  // the first code of the current length, before scaling to it
  int index = 0;
  for (int length = 1; length <= longest; ++length) {
    const int count = length_counts[length];
    for (int i = 0; i < count; ++i) {
      CHECK(sorted[index + i]->length_ == length);
      // Codes of this length run up from 2 * first, and the first sorted symbol takes the highest.
      // For example, lengths {1, 2, 2} give 0, 11 and 10 before reversal.
      const uint32_t code = 2 * first + static_cast<uint32_t>(count - 1 - i);
      encoder->table_[sorted[index + i]->symbol] =
          (static_cast<uint32_t>(length) << 27) | BitEncoder::ReverseBits(length, code);
    }
    index += count;
    // first becomes one past this length's last code, so no longer code has a code of this length
    // as its prefix.
    first = 2 * first + static_cast<uint32_t>(count);
  }
}

void HuffmanCode::Dump(const char* name) const {
  std::printf("Table %s:\n", name);
  for (int i = 0; i < num_symbols_; ++i) std::printf("  %3d: %2d bits\n", i, lengths_[i]);
}
