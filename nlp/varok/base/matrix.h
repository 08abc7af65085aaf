// `Matrix<T>`: a dense rows x cols matrix in one contiguous vector, column by column: element
// (r, c) lies at r + c * rows. The future-cost estimate of the decoder fills one of floats.
#ifndef NLP_VAROK_BASE_MATRIX_H_
#define NLP_VAROK_BASE_MATRIX_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace varok_base {

template <typename T>
class Matrix {
 public:
  // rows x cols elements, all `fill`. Dimensions must not be negative.
  Matrix(int64_t rows, int64_t cols, const T& fill)
      : rows_(rows), cols_(cols), data_(static_cast<size_t>(rows * cols), fill) {}

  int64_t rows() const { return rows_; }
  int64_t cols() const { return cols_; }
  size_t size() const { return data_.size(); }

  T& operator()(int64_t r, int64_t c) { return data_[static_cast<size_t>(r + c * rows_)]; }
  const T& operator()(int64_t r, int64_t c) const {
    return data_[static_cast<size_t>(r + c * rows_)];
  }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

 private:
  int64_t rows_;
  int64_t cols_;
  std::vector<T> data_;
};

}  // namespace varok_base

#endif  // NLP_VAROK_BASE_MATRIX_H_
