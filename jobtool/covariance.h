// The sample covariance matrix of a stream of rows, in one pass and in
// memory of order p^2: Welford's update of the means and of the sums of
// products of deviations, in double precision.
#pragma once

#include <vector>

namespace halvorne::jobtool {

class covariance_accumulator {
 public:
  explicit covariance_accumulator(int p);

  // Adds one row of p values.
  void add(const double* row);

  int variables() const { return p_; }
  long long rows() const { return n_; }
  const std::vector<double>& means() const { return mean_; }
  // Element (i, j), from 0, of the sample covariance (divisor N - 1);
  // needs at least two rows.
  double covariance(int i, int j) const;

 private:
  int p_;
  long long n_ = 0;
  std::vector<double> mean_;
  std::vector<double> deviation_;
  // Sums of products of deviations from the mean, lower triangle row by row.
  std::vector<double> comoment_;
};

}  // namespace halvorne::jobtool
