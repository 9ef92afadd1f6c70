// The table of measurements: CSV (RFC 4180, through libcsv), or tab- or
// blank-separated text; a header row, a first column of labels and the
// columns to use, detected or given; every used value checked and converted
// on the way, one row at a time, so that a file of any length streams.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace halvorne::jobtool {

enum class separator { detect, comma, semicolon, tab, blank };
enum class header_mode { detect, present, absent };
enum class label_mode { detect, present, absent };
enum class scaling { none, natural_log, log10 };

struct table_options {
  separator sep = separator::detect;
  header_mode header = header_mode::detect;
  // Whether the first column holds labels (skipped) or a variable; not
  // looked at when columns are given.
  label_mode labels = label_mode::detect;
  // Names from the header row, column numbers from 1, or ranges "2-9",
  // as given after --columns; empty for every column but the labels.
  std::vector<std::string> columns;
  bool drop_incomplete = false;
  scaling scale = scaling::none;
  // The column of group labels (a name from the header row or a number
  // from 1), empty for none: never a variable, and each used row's label
  // (blanks at either end removed) is handed to on_group before the row.
  std::string group;
  std::function<void(const std::string& label)> on_group;
};

// What the reader found and used.
struct table_summary {
  separator sep = separator::blank;
  bool header = false;
  bool labels = false;           // a first column of labels skipped
  int fields = 0;                // fields in each row
  std::vector<int> used;         // column numbers from 1, in the order used
  std::vector<std::string> names;  // of the used columns: header name or "column N"
  long long rows_used = 0;
  long long rows_dropped = 0;
  std::vector<long long> dropped_rows;  // the first few, as row numbers
  int group_column = 0;          // from 1; 0 for none
};

// Name of a separator for messages: "comma", "tab", ...
const char* separator_name(separator sep);

// The values of one used row, in the order of summary.used; count is the
// number of used columns, the same for every row.
using row_handler = std::function<void(const double* values, std::size_t count)>;

// Reads the table from fd (name appears in messages as given, so it must
// already be printable) to its end, calling on_row for every complete row,
// and returns what was found. A lone CR ends a line as LF and CR LF do.
// Throws refusal naming the row (the file's line on which the row starts,
// the header included) and the column for anything that is not a number
// with a decimal point, a missing value (unless drop_incomplete), a value
// that has no logarithm, a row with another number of fields, a malformed
// quoted field, a field longer than the job reader's longest token, or a
// file that cannot be read; and, unless the options decide it, for a first
// row or a first column that could as well be names as data. The number of
// variables is refused above 32767.
table_summary read_table(int fd, const std::string& name, const table_options& options,
                         const row_handler& on_row);

// Whether a field (blanks at either end ignored) is one of the texts taken
// for a missing value: empty, NA, NaN or "." (in any letter case).
bool is_missing_text(const std::string& field);

}  // namespace halvorne::jobtool
