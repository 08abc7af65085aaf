// Length-limited Huffman codes: code lengths built from symbol counts, a small checksummed saved
// form, and canonical codes for a table encoder.
//
//   const int counts[] = {10, 1, 1, 1, 1, 1};
//   std::unique_ptr<HuffmanCode> code = HuffmanCode::Create(counts, 6, /*max_length=*/8);
//   TableEncoder table;
//   code->InitializeEncoder(&table);
//   table.WriteSymbol(0, &writer);           // writer: a BitEncoder
//
// Symbols are the numbers 0 .. N − 1. Within one length the smallest symbol gets the largest code.
//
// Errors: broken preconditions of `Create`, `CreateFromFreqCountPairs`, `Save` and
// `InitializeEncoder` stop the process. `Restore` also stops the process on bytes that are not a
// saved code, so data read from files or other outside sources goes through `SafeRestore`, which
// answers null instead. Objects belong to one thread at a time.
#ifndef UTIL_CODING_HUFFMAN_H_
#define UTIL_CODING_HUFFMAN_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "util/coding/bitcoder.h"

// Canonical codes of a Huffman code, one 32-bit entry per symbol: the code length in bits 27-31
// and the code bit-reversed within that length in bits 0-26, so that writing the entry's low
// `length` bits least significant first emits the code's most significant bit first.
class TableEncoder {
 public:
  TableEncoder() = default;
  TableEncoder(const TableEncoder&) = delete;
  TableEncoder& operator=(const TableEncoder&) = delete;

  int num_symbols() const { return num_symbols_; }
  uint32_t entry(int symbol) const { return table_[symbol]; }
  int length(int symbol) const { return static_cast<int>(table_[symbol] >> 27); }

  // Appends the code of `symbol` (0 <= symbol < num_symbols()).
  void WriteSymbol(int symbol, BitEncoder* writer) const {
    const uint32_t e = table_[symbol];
    writer->PutBits(static_cast<int>(e >> 27), e & ((uint32_t{1} << 27) - 1));
  }

 private:
  friend class HuffmanCode;
  int num_symbols_ = 0;
  std::unique_ptr<uint32_t[]> table_;
};

class HuffmanCode {
 public:
  // Magic number and checksum seed of the saved form.
  static constexpr uint32_t kMagic = 0x7AF663FB;
  static constexpr uint32_t kChecksumSeed = 314159265;
  // Longest code length a code may have.
  static constexpr int kMaxLength = 27;

  // Working record of one symbol while lengths are built. A heap node is the first symbol of a
  // list holding every symbol under that node.
  struct Symbol {
    int symbol;
    int64_t count;
    int length_;
    Symbol* next;
    Symbol* last;
  };

  // Lengths for symbols 0 .. N − 1 with the given counts, none longer than `max_length` (at most
  // 27, and N <= 2^max_length). Counts are halved until a code of that length limit exists.
  static std::unique_ptr<HuffmanCode> Create(const int* counts, int N, int max_length);
  // `pairs` holds `num_pairs` (symbol, count) pairs; unnamed symbols count 0, a repeated symbol
  // keeps its last count, counts below 2 become 1.
  static std::unique_ptr<HuffmanCode> CreateFromFreqCountPairs(const int* pairs, int num_pairs,
                                                               int num_symbols, int max_length);

  // Appends the saved form: magic, N, one length byte per symbol, checksum (N + 12 bytes, little
  // endian).
  void Save(std::vector<char>* out) const;
  // The code saved in `data`, with N + 12 stored in `*consumed`; null for anything that is not a
  // saved code (short, bad magic or checksum, a length above 27). Reads at most N + 12 bytes.
  static std::unique_ptr<HuffmanCode> SafeRestore(const char* data, int len, int* consumed);
  // `SafeRestore`, stopping the process on bytes that are not a saved code.
  static std::unique_ptr<HuffmanCode> Restore(const char* data, int len, int* consumed);

  // Replaces the encoder's table with the canonical codes of this code.
  void InitializeEncoder(TableEncoder* encoder) const;
  // Prints "Table <name>:" and one line per symbol with its length to standard output.
  void Dump(const char* name) const;

  int num_symbols() const { return num_symbols_; }
  int length(int symbol) const { return lengths_[symbol]; }

  // Heap order: true when `a` belongs below `b`, so the top has the smallest count and, among
  // equal counts, the smallest symbol number.
  static bool HeapByCount(Symbol* a, Symbol* b);
  // Places `symbols` into `sorted` by length (lengths 1 .. max_length), each length in increasing
  // symbol number. Symbols of length 0 get no place.
  static void CountingSortByLength(const int* length_counts, Symbol* symbols, Symbol** sorted,
                                   int N, int max_length);

 private:
  HuffmanCode(int num_symbols, std::unique_ptr<int[]> lengths)
      : num_symbols_(num_symbols), lengths_(std::move(lengths)) {}

  static bool TryToBuild(Symbol* symbols, int N, int max_length);

  int num_symbols_;
  std::unique_ptr<int[]> lengths_;
};

#endif  // UTIL_CODING_HUFFMAN_H_
