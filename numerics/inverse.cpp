// Forward and back substitution, inverse by columns, matrix product.
//
// The columns of the inverse are independent of one another, and so are the
// elements of the product: both are computed in runs of interleaved chains
// (numerics/step_chains.h) over a contiguous panel of a few columns, so that
// the rows of the row table are walked along their length and a run's
// working set stays in cache.
#include "numerics/inverse.h"

#include <cassert>

#include "numerics/kernel_threads.h"
#include "numerics/step_chains.h"
#include "platform/system/worker_pool.h"
#include "platform/extended/extended.h"

namespace halvorne {
namespace {

// Columns of the inverse whose unit vectors land on consecutive positions
// start..start+W-1 once the row interchanges are applied. panel[(i-1)*W + c]
// holds element i of the solution for the unit vector that lands on
// start + c. The forward substitution for that vector does no arithmetic
// before its 1 (its first non-zero); below it, row i sums over k from the 1
// to i-1. Within the run those sums start at different k: the steps before
// start + W are taken by the sums that have begun, the rest by all W.
template <int W>
void forward_run(const matrix& a, int n, int start, float* panel) {
  for (int i = 1; i <= n; ++i)
    for (int c = 0; c < W; ++c) panel[(i - 1) * W + c] = (i == start + c) ? 1.0f : 0.0f;
  // Zero-based from here on: element k of a row is column k + 1.
  auto panel_row = [panel](int k) { return panel + k * W; };
  int first = start - 1;
  for (int i = start + 1; i <= n; ++i) {
    const float* row = &a[i][1];
    int last = i - 1;
    int begun = last - first < W ? last - first : W;
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = 0.0f;
    int head_end = last < first + W ? last : first + W;
    for (int k = first; k < head_end; ++k) {
      extended shared = widen(row[k]);
      const float* y = panel_row(k);
      for (int c = 0; c <= k - first; ++c)
        store_float_into(sums[c], widen(sums[c]) - shared * widen(y[c]));
    }
    if (begun == W) chains::subtract_shared<W>(sums, row, panel_row, first + W, last);
    for (int c = 0; c < begun; ++c) panel[last * W + c] = sums[c];
  }
}

// Back substitution of the run, in place: row i takes its sums over
// k = i+1..n and divides by the pivot.
template <int W>
void back_run(const matrix& a, int n, float* panel) {
  auto panel_row = [panel](int k) { return panel + k * W; };
  for (int i = n - 1; i >= 0; --i) {
    const float* row = &a[i + 1][1];
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = panel[i * W + c];
    chains::subtract_shared<W>(sums, row, panel_row, i + 1, n);
    extended pivot = widen(row[i]);
    for (int c = 0; c < W; ++c)
      store_float_into(panel[i * W + c], widen(sums[c]) / pivot);
  }
}

// lands_on[q] = the column j whose unit vector has its 1 at position q
// after the interchanges of pivot_rows are applied in order.
void landing_positions(int n, const ivector& pivot_rows, const ivector& lands_on) {
  for (int q = 1; q <= n; ++q) lands_on[q] = static_cast<std::int16_t>(q);
  for (int i = 1; i <= n; ++i) {
    int q = pivot_rows[i];
    std::int16_t moved = lands_on[q];
    lands_on[q] = lands_on[i];
    lands_on[i] = moved;
  }
}

// Product elements (i, start..start+W-1) for rows i = first_row..last_row:
// the W columns of right are copied into a contiguous panel, then each row
// of left is run against them.
template <int W>
void product_run(const matrix& left, const matrix& right, const matrix& product, int n,
                 int start, int first_row, int last_row, float* panel) {
  for (int k = 1; k <= n; ++k) {
    const float* source = right.row_start(k) + (start - right.first_column());
    for (int c = 0; c < W; ++c) panel[(k - 1) * W + c] = source[c];
  }
  auto panel_row = [panel](int k) { return panel + k * W; };
  for (int i = first_row; i <= last_row; ++i) {
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = 0.0f;
    chains::accumulate_shared<W>(sums, &left[i][1], panel_row, 0, n);
    float* target = product.row_start(i) + (start - product.first_column());
    for (int c = 0; c < W; ++c) target[c] = sums[c];
  }
}

// The columns of the inverse for the run of unit vectors that land on
// start..start+W-1, solved in panel and stored into their columns.
template <int W>
void inverse_run(const matrix& factors, int n, const ivector& lands_on, const matrix& inverse,
                 int start, float* panel) {
  forward_run<W>(factors, n, start, panel);
  back_run<W>(factors, n, panel);
  for (int c = 0; c < W; ++c) {
    int j = lands_on[start + c];
    for (int i = 1; i <= n; ++i) inverse[i][j] = panel[(i - 1) * W + c];
  }
}

// Rows per piece of the product, so that there are enough pieces (column
// runs times row blocks) for every thread to end at nearly the same time.
constexpr int PIECES_PER_THREAD = 16;

int product_row_block(int n, int runs, int threads) {
  int blocks = (PIECES_PER_THREAD * threads + runs - 1) / runs;
  int rows = (n + blocks - 1) / blocks;
  return rows < 1 ? 1 : rows;
}

// Whether a row block of x is also a row block of y (rows 1..n): the
// caller's promise that a result does not alias an operand.
[[maybe_unused]] bool shares_rows(const matrix& x, const matrix& y, int n) {
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k)
      if (x.row_start(i) == y.row_start(k)) return true;
  return false;
}

}  // namespace

void lu_backsub(const matrix& a, int n, const ivector& pivot_rows, const vector& rhs) {
  int first_nonzero = 0;
  for (int i = 1; i <= n; ++i) {
    int q = pivot_rows[i];
    float s = rhs[q];
    rhs[q] = rhs[i];
    if (first_nonzero != 0) {
      for (int k = first_nonzero; k < i; ++k)
        s = store_float(widen(s) - widen(a[i][k]) * widen(rhs[k]));
    } else if (s != 0.0f) {
      first_nonzero = i;
    }
    rhs[i] = s;
  }
  for (int i = n; i >= 1; --i) {
    float s = rhs[i];
    for (int k = i + 1; k <= n; ++k)
      s = store_float(widen(s) - widen(a[i][k]) * widen(rhs[k]));
    rhs[i] = store_float(widen(s) / widen(a[i][i]));
  }
}

void invert_by_columns(const matrix& factors, int n, const ivector& pivot_rows,
                       const vector& unit_column, const matrix& inverse) {
  double steps = static_cast<double>(n) * (n - 1) * (4.0 * n + 1) / 6;
  invert_by_columns(factors, n, pivot_rows, unit_column, inverse,
                    matrix_kernel_threads(n, steps));
}

void invert_by_columns(const matrix& factors, int n, const ivector& pivot_rows,
                       const vector& unit_column, const matrix& inverse, int threads) {
  ivector lands_on(1, n);
  landing_positions(n, pivot_rows, lands_on);
  int runs = chains::run_count(1, n);
  threads = threads_for(threads, runs);
  // One panel per thread, all in one block.
  int panel_size = n * chains::WIDEST;
  vector panel_store(1, panel_size * threads);
  // The runs in increasing order, the longest (those whose 1 lands first)
  // handed out first.
  parallel_for(runs, threads, [&](int index, int thread) {
    float* panel = panel_store.block() + static_cast<long>(thread) * panel_size;
    chains::for_run(index, 1, n, [&]<int W>(int start) {
      inverse_run<W>(factors, n, lands_on, inverse, start, panel);
    });
  });
  // The work vector ends as the last column solved column by column would
  // leave it: column n of the inverse.
  for (int i = 1; i <= n; ++i) unit_column[i] = inverse[i][n];
}

void mat_product(const matrix& left, const matrix& right, const matrix& product, int n) {
  mat_product(left, right, product, n,
              matrix_kernel_threads(n, static_cast<double>(n) * n * n));
}

void mat_product(const matrix& left, const matrix& right, const matrix& product, int n,
                 int threads) {
  // Rows of the product are written while later rows of the operands are
  // still to be read.
  assert(!shares_rows(product, left, n) && !shares_rows(product, right, n));
  int runs = chains::run_count(1, n);
  int row_block = threads > 1 ? product_row_block(n, runs, threads) : n;
  int blocks = (n + row_block - 1) / row_block;
  threads = threads_for(threads, runs * blocks);
  int panel_size = n * chains::WIDEST;
  vector panel_store(1, panel_size * threads);
  parallel_for(runs * blocks, threads, [&](int index, int thread) {
    float* panel = panel_store.block() + static_cast<long>(thread) * panel_size;
    int first_row = 1 + (index % blocks) * row_block;
    int last_row = first_row + row_block - 1 < n ? first_row + row_block - 1 : n;
    chains::for_run(index / blocks, 1, n, [&]<int W>(int start) {
      product_run<W>(left, right, product, n, start, first_row, last_row, panel);
    });
  });
}

}  // namespace halvorne
