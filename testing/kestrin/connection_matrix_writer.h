// A writer of connection-cost matrix images (read by i18n_kestrin::Connector) for tests, benchmarks
// and fuzz seeds.
//
//   kestrin_testing::ConnectionMatrix matrix;
//   matrix.resolution = 64;
//   matrix.default_costs = {100, 200, 300};
//   matrix.rows = {{{2, 10}}, {}, {{0, 255}}};  // row 0 stores byte 10 for column 2, ...
//   std::string image = kestrin_testing::WriteConnectionMatrix(matrix);
#ifndef TESTING_KESTRIN_CONNECTION_MATRIX_WRITER_H_
#define TESTING_KESTRIN_CONNECTION_MATRIX_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrin_testing {

struct ConnectionMatrix {
  uint16_t resolution = 1;
  // One per row; their count is the matrix size n.
  std::vector<uint16_t> default_costs;
  // Per row, the stored entries: column -> raw value (a byte when the resolution is not 1, a 16-bit
  // word otherwise). Missing rows store nothing.
  std::vector<std::map<uint16_t, uint16_t>> rows;
  // The column count written into the header; -1 writes n (a square matrix).
  int column_count = -1;
  uint16_t magic = 0xCDAB;
};

// The image of `matrix`: header, default costs, a 16-bit filler when n is odd, and one row record
// per row (chunk bits, compact bits and values, the last two padded to multiples of 4 bytes).
std::string WriteConnectionMatrix(const ConnectionMatrix& matrix);

// The byte offset of the first row record in the image of an n-row matrix.
size_t FirstRowOffset(size_t n);

}  // namespace kestrin_testing

#endif  // TESTING_KESTRIN_CONNECTION_MATRIX_WRITER_H_
