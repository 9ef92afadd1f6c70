// The pieces of the report, in the order an analysis writes them, and the
// matrix printer.
#pragma once

#include <string_view>

#include "numerics/arrays.h"

namespace halvorne {

class report_stream;

// The program's version, as project() in CMakeLists.txt defines it.
inline constexpr const char* VERSION = HALVORNE_VERSION;

// Header line and "Title:   " line; the title carries its own line end, if
// any.
void write_report_header(report_stream& out, std::string_view title);
// Heading of the covariance section, then the matrix.
void write_covariance_section(report_stream& out, const matrix& covariance, int p);
void write_covariance_heading(report_stream& out);
void write_inverse_heading(report_stream& out);
void write_check_heading(report_stream& out);

// m[1..n][1..n] in blocks of at most eight columns: a line of column numbers
// ("%8d "), an empty line, the n rows ("%8.3f " each), two empty lines.
// Large matrices are formatted on several threads (one per 4096 fields, at
// most available_threads(), or the number given), piece by piece into
// buffers that the calling thread writes in order: the text is the same
// whatever the count. Falls back to one thread when the buffers cannot be
// obtained.
void print_matrix(report_stream& out, const matrix& m, int n);
void print_matrix(report_stream& out, const matrix& m, int n, int threads);

// print_matrix in parts, for a matrix whose text is begun on one thread and
// finished on all: the opening line end, then the pieces 0..count-1 in
// order (runs of up to 64 element lines of one block, with the block's
// column numbers before its first and the two empty lines after its last).
void write_matrix_opening(report_stream& out);
int matrix_piece_count(int n);
// Piece number index, on the calling thread.
void write_matrix_piece(report_stream& out, const matrix& m, int n, int index);
// Pieces from..count-1, on as many threads as print_matrix would use for
// them, or the number given.
void write_matrix_pieces(report_stream& out, const matrix& m, int n, int from);
void write_matrix_pieces(report_stream& out, const matrix& m, int n, int from, int threads);

// "\n Chi-square value = %7.3f," with no line end.
void write_chi_square_line(report_stream& out, float chi_square);
// " p = %10.9f, %d Degrees of Freedom" with no line end.
void write_probability_line(report_stream& out, float probability, int degrees_of_freedom);
// Version and build stamp, closing the report.
void write_version_lines(report_stream& out);

}  // namespace halvorne
