// LU decomposition with implicit scaling.
//
// Column j is gathered into a contiguous work vector, reduced there and
// scattered back. Its lower part (rows j..n) consists of independent sums
// that run along the rows of the lower factor; they are computed in runs of
// interleaved chains. Its upper part (rows 1..j-1) is a unit lower
// triangular solve: in a run of consecutive rows, every step of every row
// except those that need an element of the same run is independent of the
// others, so the run's rows go together until the small triangle at its end.
#include "numerics/lu.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "numerics/fatal.h"
#include "numerics/kernel_threads.h"
#include "numerics/step_chains.h"
#include "platform/extended/extended.h"

namespace halvorne {

static_assert(std::bit_cast<std::uint32_t>(ZERO_PIVOT_SUBSTITUTE) == 0x1E3CE508u);

namespace {

// row_scale[i] = 1 / (largest magnitude in row i). A row of zeros ends the
// program before anything of a has been changed.
void scale_rows(const matrix& a, int n, const vector& row_scale) {
  for (int i = 1; i <= n; ++i) {
    float largest = 0.0f;
    for (int j = 1; j <= n; ++j) {
      float magnitude = std::fabs(a[i][j]);
      if (magnitude > largest) largest = magnitude;
    }
    if (largest == 0.0f) numerics_fatal("Singular matrix in routine LUDCMP");
    row_scale[i] = store_float(widen(1) / widen(largest));
  }
}

// The kernels index a row from its element in column 1: rows[c][k] is
// a[i][k + 1].

// column[i - 1] = a[i][j] for i = first..n, and back.
void gather_column(const matrix& a, int first, int n, int j, float* column) {
  for (int i = first; i <= n; ++i) column[i - 1] = a[i][j];
}

void scatter_column(const matrix& a, int first, int n, int j, const float* column) {
  for (int i = first; i <= n; ++i) a[i][j] = column[i - 1];
}

// Rows start..start+W-1 of the column (all below j, so all in the upper
// part): column[i] = column[i] - sum over k < i of a[i][k] * column[k], each
// step rounded, for the steps from zero-based k = first_step on. The steps
// with k < start are independent across the run; the remaining ones form a
// triangle in which row start+c takes the rows above it in the run as they
// are finished.
template <int W>
void reduce_upper_run(const matrix& a, int first_step, int start, float* column) {
  float sums[W];
  const float* rows[W];
  for (int c = 0; c < W; ++c) {
    sums[c] = column[start + c - 1];
    rows[c] = &a[start + c][1];
  }
  chains::subtract_own_rows<W>(sums, rows, column, first_step, start - 1);
  for (int t = 0; t < W; ++t) {
    int k = start + t - 1;
    column[k] = sums[t];
    extended finished = widen(column[k]);
    for (int c = t + 1; c < W; ++c)
      store_float_into(sums[c], widen(sums[c]) - widen(rows[c][k]) * finished);
  }
}

// Rows start..start+W-1, all at or below the diagonal of column j:
// column[i] = column[i] - sum over k < j of a[i][k] * column[k], for the
// steps from zero-based k = first_step on.
template <int W>
void reduce_lower_run(const matrix& a, int first_step, int j, int start, float* column) {
  float sums[W];
  const float* rows[W];
  for (int c = 0; c < W; ++c) {
    sums[c] = column[start + c - 1];
    rows[c] = &a[start + c][1];
  }
  chains::subtract_own_rows<W>(sums, rows, column, first_step, j - 1);
  for (int c = 0; c < W; ++c) column[start + c - 1] = sums[c];
}

// Computes column j of the factors in the gathered column: the upper part,
// then the diagonal and lower part.
// With first_column > 1, only the steps with k from first_column on are
// taken (those before it are already in the elements), on rows from
// first_column down.
void reduce_column(const matrix& a, int n, int first_column, int j, float* column) {
  int first_step = first_column - 1;
  if (j > first_column + 1)
    chains::for_each_run(first_column + 1, j - 1, [&]<int W>(int start) {
      reduce_upper_run<W>(a, first_step, start, column);
    });
  if (j > first_column)
    chains::for_each_run(j, n, [&]<int W>(int start) {
      reduce_lower_run<W>(a, first_step, j, start, column);
    });
}

// The row, from j to n, whose scaled candidate row_scale[i] * |column[i]|
// is largest (the last among equals). A candidate is compared exactly, the
// largest so far as stored.
int find_pivot(int n, int j, const float* column, const vector& row_scale) {
  float largest = 0.0f;
  int pivot_row = j;
  for (int i = j; i <= n; ++i) {
    // The exact product of two floats: held unrounded for the comparison.
    extended candidate = widen(row_scale[i]) * widen(std::fabs(column[i - 1]));
    if (candidate >= widen(largest)) {
      largest = store_float(candidate);
      pivot_row = i;
    }
  }
  return pivot_row;
}

// Columns from..to of two rows exchanged.
void exchange_rows(const matrix& a, int from, int to, int row, int other) {
  for (int k = from; k <= to; ++k) std::swap(a[row][k], a[other][k]);
}

// The columns of the interchange of column j: all of them, or only those of
// the panel being factorised while other threads still update the columns
// right of it (the rest is exchanged afterwards, by exchange_deferred).
struct exchanged_columns {
  int from;
  int to;
};

// Column j once its sums are complete: the pivot search, the interchange
// (whole rows, with their scale), the zero-pivot substitute and the
// multipliers, by the rounded reciprocal rather than by division.
void finish_column(const matrix& a, int n, int j, const float* column, const vector& row_scale,
                   const ivector& pivot_rows, float& parity, exchanged_columns exchanged) {
  int pivot_row = find_pivot(n, j, column, row_scale);
  if (pivot_row != j) {
    exchange_rows(a, exchanged.from, exchanged.to, pivot_row, j);
    parity = -parity;
    row_scale[pivot_row] = row_scale[j];
  }
  pivot_rows[j] = static_cast<std::int16_t>(pivot_row);
  if (a[j][j] == 0.0f) a[j][j] = ZERO_PIVOT_SUBSTITUTE;
  if (j < n) {
    float reciprocal = store_float(widen(1) / widen(a[j][j]));
    for (int i = j + 1; i <= n; ++i)
      a[i][j] = store_float(widen(a[i][j]) * widen(reciprocal));
  }
}

// Columns first..last one after the other, each taking its steps
// k = first..j-1 at once, in the gathered column (n elements).
void factorise_columns(const matrix& a, int n, int first, int last, float* column,
                       const vector& row_scale, const ivector& pivot_rows, float& parity,
                       exchanged_columns exchanged) {
  for (int j = first; j <= last; ++j) {
    gather_column(a, first, n, j, column);
    reduce_column(a, n, first, j, column);
    scatter_column(a, first, n, j, column);
    finish_column(a, n, j, column, row_scale, pivot_rows, parity, exchanged);
  }
}

// The interchanges of columns first..last (pivot_rows), in order, applied
// to the columns outside first..last.
void exchange_deferred(const matrix& a, int n, int first, int last, const ivector& pivot_rows) {
  for (int j = first; j <= last; ++j) {
    int pivot_row = pivot_rows[j];
    if (pivot_row == j) continue;
    exchange_rows(a, 1, first - 1, pivot_row, j);
    exchange_rows(a, last + 1, n, pivot_row, j);
  }
}

// Columns 1..n one after the other, each receiving all its steps at once
// (Crout's order).
void factorise_by_columns(const matrix& a, int n, const vector& row_scale,
                          const ivector& pivot_rows, float& parity) {
  vector gathered(1, n);
  factorise_columns(a, n, 1, n, gathered.block(), row_scale, pivot_rows, parity, {1, n});
}

// ---- The blocked order ------------------------------------------------------
//
// Columns are taken in panels of PANEL. When a panel first..last begins,
// every element right of and below it holds its sum over k < first. The
// panel's columns are finished one by one as above, each taking only the
// steps k = first..j-1 (interchanges move whole rows, sums in progress
// included). Then the rows first..last of the upper factor right of the
// panel take their steps k = first..i-1 (split among threads by columns),
// and every element below them takes the panel's steps k = first..last
// (split by rows). Every element thus receives its steps in increasing k,
// from the same operands, rounded at every step, as in Crout's order.
//
// The finished rows of the upper factor right of the panel are copied into
// a tile, column run by column run, so that the steps read them
// contiguously whatever the length of a row.

constexpr int PANEL = 32;

// Row i of the upper factor in the run of W columns from start, for
// first <= i < first + PANEL: tile + (start - tile_column) * PANEL +
// (i - first) * W.
struct upper_tile {
  float* values;
  int first;         // first column (and row) of the panel
  int tile_column;   // first column right of the panel

  float* run(int start) const { return values + (start - tile_column) * PANEL; }
};

// Rows first..last of columns start..start+W-1: u[i][c] -= a[i][k] u[k][c]
// for k = first..i-1, in order; written to the matrix and to the tile.
template <int W>
void upper_rows_run(const matrix& a, int last, const upper_tile& tile, int start) {
  float* base = tile.run(start);
  // Zero-based step k is column k + 1; its row of the upper factor is at
  // base + (k + 1 - first) * W.
  auto upper_row = [base, &tile](int k) { return base + (k + 1 - tile.first) * W; };
  for (int i = tile.first; i <= last; ++i) {
    float* target = &a[i][start];
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = target[c];
    chains::subtract_shared<W>(sums, &a[i][1], upper_row, tile.first - 1, i - 1);
    float* stored = base + (i - tile.first) * W;
    for (int c = 0; c < W; ++c) target[c] = stored[c] = sums[c];
  }
}

// Rows first_row..last_row of columns start..start+W-1 take the panel's
// steps k = first..last.
template <int W>
void trailing_run(const matrix& a, int last, const upper_tile& tile, int start, int first_row,
                  int last_row) {
  const float* base = tile.run(start);
  auto upper_row = [base, &tile](int k) { return base + (k + 1 - tile.first) * W; };
  for (int i = first_row; i <= last_row; ++i) {
    float* target = &a[i][start];
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = target[c];
    chains::subtract_shared<W>(sums, &a[i][1], upper_row, tile.first - 1, last);
    for (int c = 0; c < W; ++c) target[c] = sums[c];
  }
}

// Pieces of the trailing update per thread: rows are equal in cost.
constexpr int ROW_PIECES_PER_THREAD = 8;

// The work vectors and records of a factorisation by panels.
struct panel_state {
  const matrix& a;
  int n;
  float* column;
  float* tile_values;
  const vector& row_scale;
  const ivector& pivot_rows;
  float& parity;
  int threads;
};

// The upper rows of the panel first..last right of it.
void upper_rows_right_of_panel(const panel_state& f, const upper_tile& tile, int last) {
  int right = last + 1;
  double width = f.n - last, height = last - tile.first + 1;
  int runs = chains::run_count(right, f.n);
  int upper_threads =
      threads_for(threads_for_steps(f.threads, width * height * height / 2), runs);
  parallel_for(runs, upper_threads, [&](int index, int) {
    chains::for_run(index, right, f.n, [&]<int W>(int start) {
      upper_rows_run<W>(f.a, last, tile, start);
    });
  });
}

// Row blocks of rows first_row..n for `threads` threads.
struct row_blocks {
  int first_row, n, block, count;

  row_blocks(int first_row_, int n_, int threads) : first_row(first_row_), n(n_) {
    int rows = n - first_row + 1;
    block = (rows + ROW_PIECES_PER_THREAD * threads - 1) / (ROW_PIECES_PER_THREAD * threads);
    count = (rows + block - 1) / block;
  }
  int first(int index) const { return first_row + index * block; }
  int last(int index) const { return first(index) + block - 1 < n ? first(index) + block - 1 : n; }
};

// The trailing update below the panel's upper rows, in the columns from..to
// (a whole number of the runs of for_each_run(last + 1, n), so that each
// run finds its rows of the tile), for row block `index`.
void trailing_block(const panel_state& f, const upper_tile& tile, int last, int from, int to,
                    const row_blocks& blocks, int index) {
  chains::for_each_run(from, to, [&]<int W>(int start) {
    trailing_run<W>(f.a, last, tile, start, blocks.first(index), blocks.last(index));
  });
}

// The upper rows of the panel first..last right of it, then the trailing
// update below them. With threads to share it and columns right of the
// next panel, the next panel's columns are updated first and then the next
// panel is factorised by one thread while the others update the columns
// right of it; the next panel's interchanges are made in its own columns at
// once and in the others when all are done. Every element still receives
// the same steps in the same order, and every row its interchanges in
// order: the columns that the next panel reads and writes are not those
// that the others update. Returns whether the next panel was factorised.
bool update_right_of_panel(const panel_state& f, int first, int last) {
  int right = last + 1;
  int n = f.n;
  if (right > n) return false;
  upper_tile tile{f.tile_values, first, right};
  upper_rows_right_of_panel(f, tile, last);
  double width = n - last, height = last - first + 1;
  int used = threads_for_steps(f.threads, (n - last) * width * height);
  row_blocks blocks(right, n, used);
  int next_last = right + PANEL - 1;
  if (used < 2 || next_last >= n) {
    parallel_for(blocks.count, threads_for(used, blocks.count), [&](int index, int) {
      trailing_block(f, tile, last, right, n, blocks, index);
    });
    return false;
  }
  parallel_for(blocks.count, threads_for(used, blocks.count), [&](int index, int) {
    trailing_block(f, tile, last, right, next_last, blocks, index);
  });
  // Index 0, the next panel, goes out first.
  parallel_for(blocks.count + 1, threads_for(used, blocks.count + 1), [&](int index, int) {
    if (index == 0)
      factorise_columns(f.a, n, right, next_last, f.column, f.row_scale, f.pivot_rows, f.parity,
                        {right, next_last});
    else
      trailing_block(f, tile, last, next_last + 1, n, blocks, index - 1);
  });
  exchange_deferred(f.a, n, right, next_last, f.pivot_rows);
  return true;
}

void factorise_by_panels(const matrix& a, int n, const vector& row_scale,
                         const ivector& pivot_rows, float& parity, int threads) {
  vector gathered(1, n);
  vector tile(1, PANEL * n);
  panel_state f{a, n, gathered.block(), tile.block(), row_scale, pivot_rows, parity, threads};
  bool factorised = false;
  for (int first = 1; first <= n; first += PANEL) {
    int last = first + PANEL - 1 < n ? first + PANEL - 1 : n;
    if (!factorised)
      factorise_columns(a, n, first, last, f.column, row_scale, pivot_rows, parity, {1, n});
    factorised = update_right_of_panel(f, first, last);
  }
}

}  // namespace

void ludcmp(const matrix& a, int n, const ivector& pivot_rows, float& parity) {
  double steps = static_cast<double>(n) * (n - 1) * (2.0 * n - 1) / 6;
  ludcmp(a, n, pivot_rows, parity, matrix_kernel_threads(n, steps));
}

void ludcmp(const matrix& a, int n, const ivector& pivot_rows, float& parity, int threads) {
  vector row_scale(1, n);
  parity = 1.0f;
  scale_rows(a, n, row_scale);
  if (n > PANEL)
    factorise_by_panels(a, n, row_scale, pivot_rows, parity, threads);
  else
    factorise_by_columns(a, n, row_scale, pivot_rows, parity);
}

}  // namespace halvorne
