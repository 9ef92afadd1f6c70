// Welford's update: with d = x - mean before the row, the new mean is
// mean + d / n and the sums of products grow by ((n - 1) / n) d d'. Every
// term is a deviation from a running mean, never a difference of large
// sums, so data far from zero keep their digits.
#include "jobtool/covariance.h"

#include <cstddef>

namespace halvorne::jobtool {

covariance_accumulator::covariance_accumulator(int p)
    : p_(p),
      mean_(static_cast<std::size_t>(p), 0.0),
      deviation_(static_cast<std::size_t>(p), 0.0),
      comoment_(static_cast<std::size_t>(p) * static_cast<std::size_t>(p + 1) / 2, 0.0) {}

void covariance_accumulator::add(const double* row) {
  ++n_;
  const double n = static_cast<double>(n_);
  const double weight = (n - 1.0) / n;
  double* d = deviation_.data();
  double* mean = mean_.data();
  for (int i = 0; i < p_; ++i) {
    d[i] = row[i] - mean[i];
    mean[i] += d[i] / n;
  }
  double* c = comoment_.data();
  for (int i = 0; i < p_; ++i) {
    const double scaled = weight * d[i];
    for (int j = 0; j <= i; ++j) c[j] += scaled * d[j];
    c += i + 1;
  }
}

double covariance_accumulator::covariance(int i, int j) const {
  if (j > i) {
    int k = i;
    i = j;
    j = k;
  }
  std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 +
                   static_cast<std::size_t>(j);
  return comoment_[at] / static_cast<double>(n_ - 1);
}

}  // namespace halvorne::jobtool
