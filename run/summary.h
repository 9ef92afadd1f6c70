// The machine-readable summary of a batch: one record per job, as
// tab-separated values under a header line or as JSON Lines.
//
// Fields, in this order: file, title, p, N, lambda, b_length (sqrt(b'b) in
// double precision), chi_square, df, probability, outcome (ok, refused,
// fatal, trap, incomplete) and message. lambda, chi_square and probability
// are the stored single-precision values with nine significant digits
// ("%.9g"), which name each float exactly; b_length has seventeen. A field
// that the job never reached is empty (TSV) or null (JSON).
#pragma once

#include <string>

#include "analysis/job_record.h"

namespace halvorne {

// "file\ttitle\t...\tmessage\n".
std::string tsv_header();

// One line; a tab, line feed, carriage return or backslash inside a field
// is written as \t, \n, \r or \\, every other C0 control (NUL included)
// and DEL as \xHH (two upper-case hexadecimal digits).
std::string tsv_line(const job_record& record);

// One JSON object on one line. Strings are valid UTF-8: an invalid byte
// (of a title, a file name) is replaced by U+FFFD.
std::string json_line(const job_record& record);

}  // namespace halvorne
