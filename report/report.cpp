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

// Each element line is formatted whole, then written at once.
void write_block(report_stream& out, const matrix& m, int n, int first, int last) {
  char line[LINE_ROOM];
  out.write(line, format_column_numbers(line, first, last));
  for (int i = 1; i <= n; ++i) out.write(line, format_row(line, m, i, first, last));
  out.write("\n\n");
}

// ---- Formatting on several threads -----------------------------------------
//
// The text of a matrix after its opening line end is cut into pieces, in
// the order it is written: a piece is a run of up to PIECE_ROWS element
// lines of one block, preceded by the block's column numbers when it holds
// the block's first row and followed by its two empty lines when it holds
// the last. The threads format a round of pieces, each into a slot of its
// own, and the calling thread then writes the slots in order.

constexpr int PIECE_ROWS = 64;
constexpr int PIECES_PER_THREAD = 4;
constexpr std::size_t SLOT_ROOM = LINE_ROOM + PIECE_ROWS * LINE_ROOM + 2;
// Below this many fields a matrix is formatted on one thread: some 40
// microseconds of formatting.
constexpr long FIELDS_PER_THREAD = 4096;

struct piece_plan {
  const matrix& m;
  int n;
  int pieces_per_block;

  int count() const { return ((n + BLOCK_COLUMNS - 1) / BLOCK_COLUMNS) * pieces_per_block; }

  // The text of piece number index at slot; returns its length.
  std::size_t format(int index, char* slot) const {
    int first = 1 + (index / pieces_per_block) * BLOCK_COLUMNS;
    int last = first + BLOCK_COLUMNS - 1 < n ? first + BLOCK_COLUMNS - 1 : n;
    int first_row = 1 + (index % pieces_per_block) * PIECE_ROWS;
    int last_row = first_row + PIECE_ROWS - 1 < n ? first_row + PIECE_ROWS - 1 : n;
    std::size_t used = first_row == 1 ? format_column_numbers(slot, first, last) : 0;
    for (int i = first_row; i <= last_row; ++i) used += format_row(slot + used, m, i, first, last);
    if (last_row == n) {
      slot[used++] = '\n';
      slot[used++] = '\n';
    }
    return used;
  }
};

// False, having written nothing, when the slots cannot be obtained.
bool write_blocks_on_threads(report_stream& out, const matrix& m, int n, int threads) {
  piece_plan plan{m, n, (n + PIECE_ROWS - 1) / PIECE_ROWS};
  int round = PIECES_PER_THREAD * threads;
  std::size_t room = SLOT_ROOM * static_cast<std::size_t>(round);
  // Only the part of each slot that a piece fills is ever touched.
  std::unique_ptr<char[]> slots(new (std::nothrow) char[room]);
  std::unique_ptr<std::size_t[]> lengths(
      new (std::nothrow) std::size_t[static_cast<std::size_t>(round)]);
  if (!slots || !lengths) return false;
  for (int start = 0; start < plan.count(); start += round) {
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
  long useful = static_cast<long>(n) * n / FIELDS_PER_THREAD;
  long threads = available_threads();
  print_matrix(out, m, n, static_cast<int>(useful < threads ? (useful < 1 ? 1 : useful) : threads));
}

void print_matrix(report_stream& out, const matrix& m, int n, int threads) {
  out.write("\n");
  if (threads > 1 && write_blocks_on_threads(out, m, n, threads)) return;
  for (int first = 1; first <= n; first += BLOCK_COLUMNS) {
    int last = first + BLOCK_COLUMNS - 1 < n ? first + BLOCK_COLUMNS - 1 : n;
    write_block(out, m, n, first, last);
  }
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
