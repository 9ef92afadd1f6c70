// Report pieces and the matrix printer.
#include "report/report.h"

#include <memory>
#include <new>
#include <string>

#include "platform/system/build_stamp.h"
#include "platform/system/worker_pool.h"
#include "report/format.h"
#include "report/report_stream.h"

namespace halvorne {
namespace {

constexpr int BLOCK_COLUMNS = 8;
// The longest line of a block: eight fields of any width, each with its
// blank, and the line end.
constexpr std::size_t LINE_ROOM = BLOCK_COLUMNS * (FORMAT_ROOM + 1) + 1;

// The line of column numbers and the empty line after it, at text; returns
// the number of characters.
std::size_t format_column_numbers(char* text, int first, int last) {
  std::size_t used = 0;
  for (int k = first; k <= last; ++k) {
    used += format_integer(text + used, k, 8);
    text[used++] = ' ';
  }
  text[used++] = '\n';
  text[used++] = '\n';
  return used;
}

// Element line i of the block of columns first..last, at text.
std::size_t format_row(char* text, const matrix& m, int i, int first, int last) {
  const float* row = m.row_start(i) + (first - m.first_column());
  std::size_t used = 0;
  for (int j = first; j <= last; ++j) {
    used += format_fixed(text + used, static_cast<double>(row[j - first]), 8, 3);
    text[used++] = ' ';
  }
  text[used++] = '\n';
  return used;
}

// ---- Pieces ------------------------------------------------------------------
//
// The text of a matrix after its opening line end is cut into pieces, in
// the order it is written: a piece is a run of up to PIECE_ROWS element
// lines of one block, preceded by the block's column numbers when it holds
// the block's first row and followed by its two empty lines when it holds
// the last. One thread writes the pieces one after another, each element
// line formatted whole and then written at once; several threads format a
// round of pieces, each into a slot of its own, and the calling thread then
// writes the slots in order.

constexpr int PIECE_ROWS = 64;
constexpr int PIECES_PER_THREAD = 4;
constexpr std::size_t SLOT_ROOM = LINE_ROOM + PIECE_ROWS * LINE_ROOM + 2;
// Below this many fields a matrix is formatted on one thread: some 40
// microseconds of formatting.
constexpr long FIELDS_PER_THREAD = 4096;

// Pieces of a matrix of order n.
int pieces_of(int n) {
  return ((n + BLOCK_COLUMNS - 1) / BLOCK_COLUMNS) * ((n + PIECE_ROWS - 1) / PIECE_ROWS);
}

struct piece_plan {
  const matrix& m;
  int n;
  int pieces_per_block;

  piece_plan(const matrix& m_, int n_)
      : m(m_), n(n_), pieces_per_block((n + PIECE_ROWS - 1) / PIECE_ROWS) {}

  int count() const { return pieces_of(n); }
  int first_column(int index) const { return 1 + (index / pieces_per_block) * BLOCK_COLUMNS; }
  int last_column(int index) const {
    int first = first_column(index);
    return first + BLOCK_COLUMNS - 1 < n ? first + BLOCK_COLUMNS - 1 : n;
  }
  int first_row(int index) const { return 1 + (index % pieces_per_block) * PIECE_ROWS; }
  int last_row(int index) const {
    int first = first_row(index);
    return first + PIECE_ROWS - 1 < n ? first + PIECE_ROWS - 1 : n;
  }

  // The text of piece number index at slot; returns its length.
  std::size_t format(int index, char* slot) const {
    int first = first_column(index), last = last_column(index);
    std::size_t used = first_row(index) == 1 ? format_column_numbers(slot, first, last) : 0;
    for (int i = first_row(index); i <= last_row(index); ++i)
      used += format_row(slot + used, m, i, first, last);
    if (last_row(index) == n) {
      slot[used++] = '\n';
      slot[used++] = '\n';
    }
    return used;
  }

  // Piece number index written to out line by line.
  void write(report_stream& out, int index) const {
    char line[LINE_ROOM];
    int first = first_column(index), last = last_column(index);
    if (first_row(index) == 1) out.write(line, format_column_numbers(line, first, last));
    for (int i = first_row(index); i <= last_row(index); ++i)
      out.write(line, format_row(line, m, i, first, last));
    if (last_row(index) == n) out.write("\n\n");
  }
};

// Pieces from..count-1 on `threads` threads; false, having written
// nothing, when the slots cannot be obtained.
bool write_pieces_on_threads(report_stream& out, const piece_plan& plan, int from, int threads) {
  int round = PIECES_PER_THREAD * threads;
  std::size_t room = SLOT_ROOM * static_cast<std::size_t>(round);
  // Only the part of each slot that a piece fills is ever touched.
  std::unique_ptr<char[]> slots(new (std::nothrow) char[room]);
  std::unique_ptr<std::size_t[]> lengths(
      new (std::nothrow) std::size_t[static_cast<std::size_t>(round)]);
  if (!slots || !lengths) return false;
  for (int start = from; start < plan.count(); start += round) {
    int pieces = plan.count() - start < round ? plan.count() - start : round;
    parallel_for(pieces, threads, [&](int index, int) {
      std::size_t slot = static_cast<std::size_t>(index);
      lengths[slot] = plan.format(start + index, slots.get() + SLOT_ROOM * slot);
    });
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(pieces); ++slot)
      out.write(slots.get() + SLOT_ROOM * slot, lengths[slot]);
  }
  return true;
}

// The threads that formatting fields fields is worth, out of those there are.
int text_threads(long fields) {
  long useful = fields / FIELDS_PER_THREAD;
  long threads = available_threads();
  return static_cast<int>(useful < threads ? (useful < 1 ? 1 : useful) : threads);
}

}  // namespace

void write_report_header(report_stream& out, std::string_view title) {
  out.write("\n                                Halvorne Test Output\n");
  out.write("\n Title:   ");
  // Written as a C string: a NUL byte in the title line ends it there.
  out.write(title.substr(0, title.find('\0')));
}

void write_covariance_heading(report_stream& out) { out.write("\n Variance-Covariance Matrix\n"); }

void write_covariance_section(report_stream& out, const matrix& covariance, int p) {
  write_covariance_heading(out);
  print_matrix(out, covariance, p);
}

void write_inverse_heading(report_stream& out) {
  out.write("\n Inverse of Variance-Covariance Matrix \n");
}

void write_check_heading(report_stream& out) { out.write("\n Inverse Check Matrix \n"); }

void print_matrix(report_stream& out, const matrix& m, int n) {
  print_matrix(out, m, n, text_threads(static_cast<long>(n) * n));
}

void print_matrix(report_stream& out, const matrix& m, int n, int threads) {
  write_matrix_opening(out);
  write_matrix_pieces(out, m, n, 0, threads);
}

void write_matrix_opening(report_stream& out) { out.write("\n"); }

int matrix_piece_count(int n) { return pieces_of(n); }

void write_matrix_piece(report_stream& out, const matrix& m, int n, int index) {
  piece_plan(m, n).write(out, index);
}

void write_matrix_pieces(report_stream& out, const matrix& m, int n, int from, int threads) {
  piece_plan plan(m, n);
  if (threads > 1 && write_pieces_on_threads(out, plan, from, threads)) return;
  for (int index = from; index < plan.count(); ++index) plan.write(out, index);
}

void write_matrix_pieces(report_stream& out, const matrix& m, int n, int from) {
  int left = matrix_piece_count(n) - from;
  long fields = static_cast<long>(left) * PIECE_ROWS * BLOCK_COLUMNS;
  write_matrix_pieces(out, m, n, from, text_threads(fields));
}

void write_chi_square_line(report_stream& out, float chi_square) {
  out.write("\n Chi-square value = ");
  out.write(fixed_text(static_cast<double>(chi_square), 7, 3));
  out.write(",");
}

void write_probability_line(report_stream& out, float probability, int degrees_of_freedom) {
  out.write(" p = ");
  out.write(fixed_text(static_cast<double>(probability), 10, 9));
  out.write(", ");
  out.write(integer_text(degrees_of_freedom, 0));
  out.write(" Degrees of Freedom");
}

void write_version_lines(report_stream& out) {
  out.write("\n\nHalvorne VERSION: ");
  out.write(VERSION);
  out.write("\nCompilation Date and Time:  ");
  out.write(build_date());
  out.write(" ");
  out.write(build_time());
  out.write("\n");
}

}  // namespace halvorne
