// The sample covariance matrix of a stream of rows, in one pass and in
// memory of order p^2: rows gathered in blocks, each block's mean and sums
// of products of deviations from it merged into the running ones, in
// double precision.
#pragma once

#include <vector>

namespace halvorne::jobtool {

class covariance_accumulator {
 public:
  explicit covariance_accumulator(int p);

  // Adds one row of p values.
  void add(const double* row);

  int variables() const { return p_; }
  long long rows() const { return merged_ + static_cast<long long>(pending_); }
  const std::vector<double>& means() const;
  // Element (i, j), from 0, of the sample covariance (divisor N - 1);
  // needs at least two rows.
  double covariance(int i, int j) const;

 private:
  // Merges the gathered rows into the means and sums of products.
  void merge_block() const;

  int p_;
  // The sums below are those of the first merged_ rows; the pending_ rows
  // after them wait in block_. Merging does not change what the object
  // stands for, so the const readers merge first.
  mutable long long merged_ = 0;
  mutable std::size_t pending_ = 0;
  mutable std::vector<double> block_;  // pending rows, row by row
  mutable std::vector<double> mean_;
  mutable std::vector<double> shift_;  // a block's mean minus the running mean
  // Sums of products of deviations from the mean, lower triangle row by row.
  mutable std::vector<double> comoment_;
};

}  // namespace halvorne::jobtool
