// Report pieces and the matrix printer.
#include "report/report.h"

#include <string>

#include "platform/build_stamp.h"
#include "report/format.h"
#include "report/report_stream.h"

namespace halvorne {
namespace {

constexpr int BLOCK_COLUMNS = 8;

void write_column_numbers(report_stream& out, int first, int last) {
  char field[FORMAT_ROOM];
  for (int k = first; k <= last; ++k) {
    std::size_t length = format_integer(field, k, 8);
    field[length++] = ' ';
    out.write(field, length);
  }
  out.write("\n\n");
}

// Each element line is formatted whole, then written at once.
void write_block_rows(report_stream& out, const matrix& m, int n, int first, int last) {
  char line[BLOCK_COLUMNS * (FORMAT_ROOM + 1) + 1];
  for (int i = 1; i <= n; ++i) {
    const float* row = m.row_start(i) + (first - m.first_column());
    std::size_t used = 0;
    for (int j = first; j <= last; ++j) {
      used += format_fixed(line + used, static_cast<double>(row[j - first]), 8, 3);
      line[used++] = ' ';
    }
    line[used++] = '\n';
    out.write(line, used);
  }
  out.write("\n\n");
}

}  // namespace

void write_report_header(report_stream& out, std::string_view title) {
  out.write("\n                                Halvorne Test Output\n");
  out.write("\n Title:   ");
  // Written as a C string: a NUL byte in the title line ends it there.
  out.write(title.substr(0, title.find('\0')));
}

void write_covariance_section(report_stream& out, const matrix& covariance, int p) {
  out.write("\n Variance-Covariance Matrix\n");
  print_matrix(out, covariance, p);
}

void write_inverse_heading(report_stream& out) {
  out.write("\n Inverse of Variance-Covariance Matrix \n");
}

void write_check_heading(report_stream& out) { out.write("\n Inverse Check Matrix \n"); }

void print_matrix(report_stream& out, const matrix& m, int n) {
  out.write("\n");
  for (int first = 1; first <= n; first += BLOCK_COLUMNS) {
    int last = first + BLOCK_COLUMNS - 1 < n ? first + BLOCK_COLUMNS - 1 : n;
    write_column_numbers(out, first, last);
    write_block_rows(out, m, n, first, last);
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
