// The block update: a block of k rows has its own mean m_b and sums of
// products C_b of deviations from it (two passes over rows held in memory);
// with the n_a rows before it (mean m_a, sums C_a) and d = m_b - m_a,
//   C = C_a + C_b + (n_a k / n) d d',  mean = m_a + (k / n) d,  n = n_a + k.
// Every term is a deviation from a mean, never a difference of large sums,
// so data far from zero keep their digits. The block is what makes it fast:
// the p^2 / 2 sums are read and written once a block instead of once a
// row, a strip of columns at a time so that the block's strip stays in the
// cache. Each sum still grows by the products of the rows in their order,
// whatever the machine.
#include "jobtool/covariance.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cstddef>

namespace halvorne::jobtool {
namespace {

constexpr std::size_t BLOCK_ROWS = 64;
// Columns of a strip: BLOCK_ROWS x STRIP doubles stay in the cache.
constexpr std::size_t STRIP = 512;

using column_part = Eigen::Map<Eigen::VectorXd>;
using constant_part = Eigen::Map<const Eigen::VectorXd>;

}  // namespace

covariance_accumulator::covariance_accumulator(int p)
    : p_(p),
      block_(BLOCK_ROWS * static_cast<std::size_t>(p), 0.0),
      mean_(static_cast<std::size_t>(p), 0.0),
      shift_(static_cast<std::size_t>(p), 0.0),
      comoment_(static_cast<std::size_t>(p) * static_cast<std::size_t>(p + 1) / 2, 0.0) {}

void covariance_accumulator::add(const double* row) {
  const std::size_t p = static_cast<std::size_t>(p_);
  std::copy(row, row + p, block_.begin() + static_cast<std::ptrdiff_t>(pending_ * p));
  if (++pending_ == BLOCK_ROWS) merge_block();
}

void covariance_accumulator::merge_block() const {
  if (pending_ == 0) return;
  const std::size_t p = static_cast<std::size_t>(p_);
  const std::size_t k = pending_;
  const double before = static_cast<double>(merged_);
  const double after = before + static_cast<double>(k);
  double* rows = block_.data();

  // The block's mean, its rows made deviations from it, and d.
  for (std::size_t j = 0; j < p; ++j) {
    double sum = 0.0;
    for (std::size_t r = 0; r < k; ++r) sum += rows[r * p + j];
    const double block_mean = sum / static_cast<double>(k);
    for (std::size_t r = 0; r < k; ++r) rows[r * p + j] -= block_mean;
    shift_[j] = block_mean - mean_[j];
  }
  const double weight = before * static_cast<double>(k) / after;

  // Row i of the triangle, columns [first, last) of the strip: the
  // block's products, then the weighted d d'.
  for (std::size_t first = 0; first < p; first += STRIP) {
    for (std::size_t i = first; i < p; ++i) {
      const std::size_t last = std::min(first + STRIP, i + 1);
      const auto length = static_cast<Eigen::Index>(last - first);
      column_part sums(comoment_.data() + i * (i + 1) / 2 + first, length);
      for (std::size_t r = 0; r < k; ++r)
        sums += rows[r * p + i] * constant_part(rows + r * p + first, length);
      sums += (weight * shift_[i]) * constant_part(shift_.data() + first, length);
    }
  }
  for (std::size_t j = 0; j < p; ++j) mean_[j] += shift_[j] * (static_cast<double>(k) / after);
  merged_ += static_cast<long long>(k);
  pending_ = 0;
}

const std::vector<double>& covariance_accumulator::means() const {
  merge_block();
  return mean_;
}

double covariance_accumulator::covariance(int i, int j) const {
  merge_block();
  if (j > i) {
    int k = i;
    i = j;
    j = k;
  }
  std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 +
                   static_cast<std::size_t>(j);
  return comoment_[at] / static_cast<double>(merged_ - 1);
}

}  // namespace halvorne::jobtool
