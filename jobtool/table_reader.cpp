// The table reader: line ends made LF, records from libcsv or from the
// blank splitter, the layout decided on the first of them, then every row
// checked and handed on as it is complete.
#include "jobtool/table_reader.h"

#include <csv.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "job/job.h"
#include "job/number_token.h"
#include "jobtool/numbers.h"
#include "jobtool/refusal.h"
#include "platform/system/printable.h"

namespace halvorne::jobtool {
namespace {

constexpr std::size_t CHUNK = 1 << 20;
// The separator is decided on the first lines, at most this many bytes.
constexpr std::size_t SAMPLE_LIMIT = 1 << 16;
constexpr std::size_t SAMPLE_LINES = 30;
// The header and the labels are decided on the first records, at most
// this many (the header row included).
constexpr std::size_t DECIDING_RECORDS = 30;
// A field is read in pieces of at most this many bytes, so that one that
// never ends is refused before it fills the memory.
constexpr std::size_t FEED_PIECE = 1 << 16;
constexpr std::size_t DROPPED_SHOWN = 10;

enum class field_kind { number, missing, comma_decimal, text };

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

bool missing_token(std::string_view t) {
  return t.empty() || t == "." || equal_ignoring_case(t, "na") || equal_ignoring_case(t, "nan");
}

field_kind kind_of(std::string_view field) {
  std::string_view t = trimmed(field);
  if (missing_token(t)) return field_kind::missing;
  if (is_decimal_number(t)) return field_kind::number;
  if (is_comma_decimal(t)) return field_kind::comma_decimal;
  return field_kind::text;
}

[[noreturn]] void refuse_long_field(const std::string& name, long long line, std::size_t column) {
  throw refusal(name + ": row " + std::to_string(line) + ", column " + std::to_string(column) +
                ": a field longer than " + std::to_string(TOKEN_LIMIT) +
                " bytes, the longest the program reads as a number");
}

// One record of the file: its fields (strings reused from record to
// record) and the line on which it starts.
struct record {
  std::vector<std::string> fields;
  std::size_t count = 0;
  long long line = 0;

  std::string& next_field() {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  }
};

class record_consumer {
 public:
  virtual ~record_consumer() = default;
  virtual void take(const record& r) = 0;
};

// CSV through libcsv, strict RFC 4180 quoting, any one-byte delimiter.
// Every unquoted line end is reported (CSV_REPALL_NL), so that lines are
// counted, blank lines included.
class csv_source {
 public:
  csv_source(unsigned char delimiter, const std::string& name, record_consumer& consumer)
      : name_(name), consumer_(consumer) {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
      throw refusal(name_ + ": out of memory");
    csv_set_delim(&parser_, delimiter);
    // Blanks are trimmed around unquoted fields; the delimiter never is.
    csv_set_space_func(&parser_, delimiter == '\t' ? space_only : space_or_tab);
  }
  ~csv_source() { csv_free(&parser_); }
  csv_source(const csv_source&) = delete;
  csv_source& operator=(const csv_source&) = delete;

  void feed(const char* bytes, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
      std::size_t piece = std::min(FEED_PIECE, length - done);
      std::size_t taken = csv_parse(&parser_, bytes + done, piece, on_field, on_row_end, this);
      if (taken != piece) fail();
      done += piece;
      // The field being read, not yet complete.
      if (parser_.entry_pos > TOKEN_LIMIT) refuse_long_field(name_, row_line(), current_.count + 1);
    }
  }

  void finish() {
    if (csv_fini(&parser_, on_field, on_row_end, this) != 0) fail();
  }

 private:
  // The line on which the record being read starts.
  long long row_line() const { return current_.count > 0 ? current_.line : line_; }

  static int space_only(unsigned char c) { return c == ' '; }
  static int space_or_tab(unsigned char c) { return c == ' ' || c == '\t'; }

  [[noreturn]] void fail() {
    if (csv_error(&parser_) == CSV_EPARSE)
      throw refusal(name_ + ": row " + std::to_string(line_) +
                    ": a malformed quoted field (a quote inside a quoted field must be "
                    "doubled, and a quoted field must be closed)");
    throw refusal(name_ + ": row " + std::to_string(line_) + ": " +
                  csv_strerror(csv_error(&parser_)));
  }

  static void on_field(void* text, std::size_t length, void* data) {
    auto* self = static_cast<csv_source*>(data);
    if (self->current_.count == 0) self->current_.line = self->line_;
    if (length > TOKEN_LIMIT)
      refuse_long_field(self->name_, self->current_.line, self->current_.count + 1);
    std::string& field = self->current_.next_field();
    if (length > 0) {
      const char* bytes = static_cast<const char*>(text);
      field.assign(bytes, length);
      // Line ends inside a quoted field still count as lines of the file.
      for (const char* c = static_cast<const char*>(std::memchr(bytes, '\n', length));
           c != nullptr;
           c = static_cast<const char*>(std::memchr(c + 1, '\n', length - (c + 1 - bytes))))
        ++self->line_;
    }
    self->after_carriage_return_ = false;
  }

  static void on_row_end(int c, void* data) {
    auto* self = static_cast<csv_source*>(data);
    bool line_feed_of_crlf = c == '\n' && self->after_carriage_return_;
    if (self->current_.count > 0) {
      self->consumer_.take(self->current_);
      self->current_.count = 0;
    }
    if (c == '\r' || (c == '\n' && !line_feed_of_crlf)) ++self->line_;
    self->after_carriage_return_ = c == '\r';
  }

  csv_parser parser_{};
  std::string name_;
  record_consumer& consumer_;
  record current_;
  long long line_ = 1;
  bool after_carriage_return_ = false;
};

bool is_blank_byte(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Fields separated by runs of blanks and tabs, one record a line; blank
// lines are skipped. No quoting.
class blank_source {
 public:
  blank_source(const std::string& name, record_consumer& consumer)
      : name_(name), consumer_(consumer) {}

  void feed(const char* bytes, std::size_t length) {
    const char* c = bytes;
    const char* end = bytes + length;
    while (c < end) {
      if (*c == '\n') {
        end_line();
        ++c;
      } else if (is_blank_byte(*c)) {
        in_field_ = false;
        ++c;
      } else {
        const char* start = c;
        while (c < end && *c != '\n' && !is_blank_byte(*c)) ++c;
        if (in_field_) {
          current_.fields[current_.count - 1].append(start, static_cast<std::size_t>(c - start));
        } else {
          if (current_.count == 0) current_.line = line_;
          current_.next_field().assign(start, static_cast<std::size_t>(c - start));
          in_field_ = true;
        }
        if (current_.fields[current_.count - 1].size() > TOKEN_LIMIT)
          refuse_long_field(name_, current_.line, current_.count);
      }
    }
  }

  void finish() {
    if (current_.count > 0) end_line();
  }

 private:
  void end_line() {
    in_field_ = false;
    if (current_.count > 0) {
      consumer_.take(current_);
      current_.count = 0;
    }
    ++line_;
  }

  std::string name_;
  record_consumer& consumer_;
  record current_;
  long long line_ = 1;
  bool in_field_ = false;
};

// Line ends as LF: a CR LF pair becomes LF, and so does a lone CR, which
// some spreadsheets write for a line end. The state carries from one
// piece of the file to the next.
class line_end_filter {
 public:
  // The bytes with line ends made LF; valid until the next call.
  std::string_view pass(const char* bytes, std::size_t length) {
    if (!after_carriage_return_ && std::memchr(bytes, '\r', length) == nullptr)
      return std::string_view(bytes, length);
    out_.clear();
    for (std::size_t i = 0; i < length; ++i) {
      char c = bytes[i];
      bool line_feed_of_crlf = c == '\n' && after_carriage_return_;
      after_carriage_return_ = c == '\r';
      if (line_feed_of_crlf) continue;
      out_.push_back(c == '\r' ? '\n' : c);
    }
    return out_;
  }

 private:
  std::string out_;
  bool after_carriage_return_ = false;
};

// --- Separator detection ----------------------------------------------------

std::vector<std::string> split_quoted(std::string_view line, char delimiter) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == delimiter && !quoted) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::vector<std::string> split_blank(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank_byte(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank_byte(line[i])) ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

// The first lines of the sample that are not blank, a line end inside
// double quotes taken as part of the line; a last line cut by the sample's
// end is left out when others are there.
std::vector<std::string_view> sample_lines(std::string_view sample, bool complete) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < sample.size() && lines.size() < SAMPLE_LINES) {
    std::size_t end = start;
    bool quoted = false;
    while (end < sample.size() && (quoted || sample[end] != '\n')) {
      if (sample[end] == '"') quoted = !quoted;
      ++end;
    }
    bool cut = end == sample.size();
    std::string_view line = sample.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (cut && !complete && !lines.empty()) break;
    if (!split_blank(line).empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Tab when every line holds a tab: a label or a name with a blank in it
// then stays one field. Otherwise each candidate splits the lines after
// the first (the first too when it is the only one); a candidate whose
// lines all have the same number of fields, at least two, scores the
// fields that look like numbers (a decimal comma and a missing value
// included). The highest score wins; ties go to the earlier candidate:
// tab, semicolon, comma, blank.
separator detect_separator(std::string_view sample, bool complete) {
  std::vector<std::string_view> lines = sample_lines(sample, complete);
  if (lines.empty()) return separator::comma;
  bool tab_in_every_line = true;
  for (std::string_view line : lines)
    tab_in_every_line = tab_in_every_line && line.find('\t') != std::string_view::npos;
  if (tab_in_every_line) return separator::tab;
  std::size_t first = lines.size() > 1 ? 1 : 0;
  struct candidate {
    separator sep;
    char delimiter;
  };
  const candidate candidates[] = {{separator::tab, '\t'},
                                  {separator::semicolon, ';'},
                                  {separator::comma, ','},
                                  {separator::blank, ' '}};
  // Without a consistent candidate (a ragged row among the first), the
  // best score among those that split the first line in two or more.
  separator best = separator::blank, fallback = separator::blank;
  long best_score = -1, fallback_score = -1;
  for (const candidate& c : candidates) {
    std::size_t fields = 0;
    long score = 0;
    bool consistent = true;
    for (std::size_t i = first; i < lines.size(); ++i) {
      std::vector<std::string> split =
          c.sep == separator::blank ? split_blank(lines[i]) : split_quoted(lines[i], c.delimiter);
      if (i == first) fields = split.size();
      consistent = consistent && split.size() == fields && fields >= 2;
      for (const std::string& field : split)
        if (kind_of(field) != field_kind::text) ++score;
    }
    if (consistent && score > best_score) {
      best = c.sep;
      best_score = score;
    }
    if (fields >= 2 && score > fallback_score) {
      fallback = c.sep;
      fallback_score = score;
    }
  }
  return best_score >= 0 ? best : fallback;
}

// --- Layout and rows ----------------------------------------------------------

// Whether the text is a whole number written with digits only, as a
// number that names a column or a specimen is; value is then its value.
bool whole_digits(std::string_view text, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Whether there are two texts or more, each a whole number above the one
// before: names such as 1, 2, 3 or specimen numbers, as well as data.
bool whole_and_rising(const std::vector<std::string_view>& texts) {
  if (texts.size() < 2) return false;
  long long before = -1;
  for (std::string_view text : texts) {
    long long value;
    if (!whole_digits(text, value) || value <= before) return false;
    before = value;
  }
  return true;
}

std::string describe_fields(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " field" : " fields");
}

class table_builder : public record_consumer {
 public:
  table_builder(const std::string& name, const table_options& options, const row_handler& on_row,
                table_summary& summary)
      : name_(name), options_(options), on_row_(on_row), summary_(summary) {}

  void take(const record& r) override {
    if (decided_) {
      process(r);
      return;
    }
    pending_.push_back(r);
    pending_.back().fields.resize(r.count);
    if (pending_.size() == DECIDING_RECORDS) decide();
  }

  void finish() {
    if (!decided_) decide();
    if (summary_.rows_used + summary_.rows_dropped == 0) {
      if (summary_.header)
        throw refusal(name_ + ": a header row and no rows of data");
      throw refusal(name_ + ": no rows of data");
    }
  }

 private:
  [[noreturn]] void refuse_at(const record& r, std::size_t column, const std::string& what) {
    std::string where = name_ + ": row " + std::to_string(r.line) + ", column " +
                        std::to_string(column + 1);
    if (summary_.header && !header_names_[column].empty())
      where += " (" + printable(header_names_[column]) + ")";
    throw refusal(where + ": " + what);
  }

  // Whether the first row names the columns: as the options say, else
  // when a field after its first is not a number. A row of whole numbers
  // in order (after a label, if any) could as well be names as data, and
  // is refused for the options to decide.
  bool header_decided() const {
    if (options_.header == header_mode::present) return true;
    if (options_.header == header_mode::absent || pending_.empty()) return false;
    const record& first = pending_[0];
    if (first.count == 1) return kind_of(first.fields[0]) == field_kind::text;
    // The first field may be a label of the first row of data.
    for (std::size_t k = 1; k < first.count; ++k)
      if (kind_of(first.fields[k]) == field_kind::text) return true;
    std::vector<std::string_view> numbers;
    for (std::size_t k = kind_of(first.fields[0]) == field_kind::text ? 1 : 0; k < first.count; ++k)
      numbers.push_back(trimmed(first.fields[k]));
    if (pending_.size() > 1 && whole_and_rising(numbers))
      throw refusal(name_ + ": row " + std::to_string(first.line) +
                    " could name the columns (its numbers are whole, distinct and in order) "
                    "or hold data; --header or --no-header tells which");
    return false;
  }

  // Whether the first column holds labels: as the options say, else when
  // the header has no name over it or its first value is not a number. A
  // column of whole numbers in order under a name could be specimen numbers
  // as well as a variable, and is refused for the options to decide.
  bool labels_decided(const record* header, bool row_names_header, std::size_t first_data_index,
                      std::size_t fields) const {
    if (options_.labels == label_mode::present) return true;
    if (options_.labels == label_mode::absent || fields < 2) return false;
    if (row_names_header) return true;
    if (first_data_index >= pending_.size()) return false;
    if (kind_of(pending_[first_data_index].fields[0]) == field_kind::text) return true;
    if (header == nullptr || header_names_[0].empty()) return false;
    std::vector<std::string_view> firsts;
    for (std::size_t i = first_data_index; i < pending_.size(); ++i)
      firsts.push_back(trimmed(pending_[i].fields[0]));
    if (whole_and_rising(firsts))
      throw refusal(name_ + ": column 1 (" + printable(header_names_[0]) +
                    ") could hold labels (whole numbers, distinct and in order, under a name) "
                    "or a variable; --labels or --no-labels tells which, or --columns chooses "
                    "the columns");
    return false;
  }

  void decide() {
    decided_ = true;
    summary_.header = header_decided();
    const record* header = summary_.header && !pending_.empty() ? &pending_[0] : nullptr;
    const record* first_data = nullptr;
    std::size_t first_data_index = summary_.header ? 1 : 0;
    if (pending_.size() > first_data_index) first_data = &pending_[first_data_index];

    std::size_t fields = first_data != nullptr ? first_data->count
                         : header != nullptr   ? header->count
                                               : 0;
    summary_.fields = static_cast<int>(fields);
    header_names_.assign(fields, std::string());
    bool row_names_header = false;  // a header with no name over the labels
    if (header != nullptr) {
      if (header->count + 1 == fields) {
        row_names_header = true;
        for (std::size_t k = 0; k < header->count; ++k)
          header_names_[k + 1] = std::string(trimmed(header->fields[k]));
      } else if (header->count == fields) {
        for (std::size_t k = 0; k < fields; ++k)
          header_names_[k] = std::string(trimmed(header->fields[k]));
        row_names_header = fields > 1 && header_names_[0].empty();
      } else {
        throw refusal(name_ + ": row " + std::to_string(first_data->line) + ": " +
                      describe_fields(fields) + ", where the header row has " +
                      std::to_string(header->count) + " names");
      }
    }

    if (options_.columns.empty()) {
      summary_.labels = labels_decided(header, row_names_header, first_data_index, fields);
      for (std::size_t k = summary_.labels ? 1 : 0; k < fields; ++k)
        summary_.used.push_back(static_cast<int>(k + 1));
    } else {
      for (const std::string& wanted : options_.columns) choose_columns(wanted, fields);
    }
    if (!options_.group.empty()) choose_group(fields);
    if (summary_.used.size() > static_cast<std::size_t>(COUNT_LIMIT))
      throw refusal(name_ + ": " + std::to_string(summary_.used.size()) +
                    " variables; the program takes at most " + std::to_string(COUNT_LIMIT));
    for (int column : summary_.used) {
      const std::string& header_name = header_names_[static_cast<std::size_t>(column - 1)];
      summary_.names.push_back(header_name.empty() ? "column " + std::to_string(column)
                                                   : header_name);
    }
    used_.assign(summary_.used.begin(), summary_.used.end());
    for (int& column : used_) --column;
    values_.assign(used_.size(), 0.0);
    first_data_line_ = first_data != nullptr ? first_data->line : 0;

    for (std::size_t i = first_data_index; i < pending_.size(); ++i) process(pending_[i]);
    pending_.clear();
  }

  // The group column, found as --columns finds a column, and taken out of
  // the variables.
  void choose_group(std::size_t fields) {
    std::vector<int> variables;
    variables.swap(summary_.used);
    try {
      choose_columns(options_.group, fields);
    } catch (const refusal& refused) {
      std::string what = refused.what();
      if (what.rfind("--columns: ", 0) == 0) what = what.substr(11);
      throw refusal("--group: " + what);
    }
    if (summary_.used.size() != 1) throw refusal("--group: one column only: " + options_.group);
    summary_.group_column = summary_.used[0];
    summary_.used.clear();
    for (int column : variables)
      if (column != summary_.group_column) summary_.used.push_back(column);
    group_ = static_cast<std::size_t>(summary_.group_column - 1);
  }

  void choose_columns(const std::string& wanted, std::size_t fields) {
    auto add = [&](long long column) {
      for (int used : summary_.used)
        if (used == column)
          throw refusal("--columns: column " + std::to_string(column) + " is given twice");
      summary_.used.push_back(static_cast<int>(column));
    };
    for (std::size_t k = 0; k < fields; ++k)
      if (summary_.header && header_names_[k] == wanted) return add(static_cast<long long>(k + 1));
    auto whole = [](std::string_view text, long long& value) {
      if (text.empty() || text.size() > 9) return false;
      value = 0;
      for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
      }
      return true;
    };
    long long first = 0, last = 0;
    std::size_t dash = wanted.find('-');
    bool number = whole(wanted, first) && (last = first, true);
    bool range = !number && dash != std::string::npos &&
                 whole(std::string_view(wanted).substr(0, dash), first) &&
                 whole(std::string_view(wanted).substr(dash + 1), last) && first <= last;
    if (!number && !range) {
      std::string message = "--columns: no column named " + quoted_text(wanted);
      if (!summary_.header) message += " (the table has no header row)";
      throw refusal(message);
    }
    if (first < 1 || last > static_cast<long long>(fields))
      throw refusal("--columns: " + wanted + " is outside the columns of the table (1 to " +
                    std::to_string(fields) + ")");
    for (long long column = first; column <= last; ++column) add(column);
  }

  void process(const record& r) {
    if (r.count != static_cast<std::size_t>(summary_.fields)) {
      std::string where = r.line == first_data_line_ || first_data_line_ == 0
                              ? std::string("the header row")
                              : "row " + std::to_string(first_data_line_);
      throw refusal(name_ + ": row " + std::to_string(r.line) + ": " + describe_fields(r.count) +
                    ", where " + where + " has " + std::to_string(summary_.fields));
    }
    bool incomplete = false;
    for (std::size_t k = 0; k < used_.size(); ++k) {
      std::size_t column = static_cast<std::size_t>(used_[k]);
      std::string_view text = trimmed(r.fields[column]);
      double value;
      if (!parse_decimal(text, value)) {
        if (missing_token(text)) {
          if (!options_.drop_incomplete)
            refuse_at(r, column,
                      "a missing value (" +
                          (text.empty() ? std::string("empty") : quoted_text(std::string(text))) +
                          "); --drop-incomplete leaves rows with one out");
          incomplete = true;
          continue;
        }
        std::string shown = quoted_text(std::string(text));
        if (is_comma_decimal(text)) {
          std::string with_point(text);
          std::size_t comma = with_point.find(',');
          bool one_comma = with_point.find(',', comma + 1) == std::string::npos;
          with_point[comma] = '.';
          refuse_at(r, column,
                    shown + " is written with a decimal comma; numbers must have a decimal point" +
                        (one_comma ? " (" + with_point + ")" : std::string()));
        }
        if (is_decimal_number(text))
          refuse_at(r, column, shown + " is outside the range of double precision");
        refuse_at(r, column, "not a number: " + shown);
      }
      if (options_.scale != scaling::none) {
        if (!(value > 0.0))
          refuse_at(r, column,
                    std::string(text) + " has no logarithm (" +
                        (options_.scale == scaling::natural_log ? "--log" : "--log10") +
                        " takes values above 0)");
        value = options_.scale == scaling::natural_log ? std::log(value) : std::log10(value);
      }
      values_[k] = value;
    }
    if (incomplete) {
      ++summary_.rows_dropped;
      if (summary_.dropped_rows.size() < DROPPED_SHOWN) summary_.dropped_rows.push_back(r.line);
      return;
    }
    if (summary_.group_column > 0) {
      std::string label(trimmed(r.fields[group_]));
      if (label.empty()) {
        if (!options_.drop_incomplete)
          refuse_at(r, group_, "no group label; --drop-incomplete leaves rows without one out");
        ++summary_.rows_dropped;
        if (summary_.dropped_rows.size() < DROPPED_SHOWN) summary_.dropped_rows.push_back(r.line);
        return;
      }
      if (options_.on_group) options_.on_group(label);
    }
    ++summary_.rows_used;
    on_row_(values_.data(), values_.size());
  }

  const std::string& name_;
  const table_options& options_;
  const row_handler& on_row_;
  table_summary& summary_;
  bool decided_ = false;
  std::vector<record> pending_;
  std::vector<std::string> header_names_;
  std::vector<int> used_;
  std::size_t group_ = 0;  // field index of the group column
  std::vector<double> values_;
  long long first_data_line_ = 0;
};

// Reads up to length bytes, retrying after interruptions; 0 at the end.
std::size_t read_some(int fd, char* buffer, std::size_t length, const std::string& name) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, length);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw refusal(name + ": cannot read: " + std::strerror(errno));
  }
}

}  // namespace

const char* separator_name(separator sep) {
  switch (sep) {
    case separator::comma: return "comma";
    case separator::semicolon: return "semicolon";
    case separator::tab: return "tab";
    case separator::blank: return "blank";
    case separator::detect: break;
  }
  return "detected";
}

bool is_missing_text(const std::string& field) { return missing_token(trimmed(field)); }

table_summary read_table(int fd, const std::string& name, const table_options& options,
                         const row_handler& on_row) {
  table_summary summary;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> buffer(new char[CHUNK]);

  // The sample: the first bytes, up to SAMPLE_LIMIT or the end.
  std::size_t length = 0;
  bool ended = false;
  while (length < SAMPLE_LIMIT) {
    std::size_t got = read_some(fd, buffer.get() + length, CHUNK - length, name);
    if (got == 0) {
      ended = true;
      break;
    }
    length += got;
  }
  std::size_t start = 0;
  if (length >= 3 && std::memcmp(buffer.get(), "\xEF\xBB\xBF", 3) == 0) start = 3;  // a BOM

  line_end_filter line_ends;
  std::string sample(line_ends.pass(buffer.get() + start, length - start));
  summary.sep = options.sep != separator::detect ? options.sep : detect_separator(sample, ended);

  table_builder builder(name, options, on_row, summary);
  std::unique_ptr<csv_source> csv;
  std::unique_ptr<blank_source> blank;
  if (summary.sep == separator::blank)
    blank = std::make_unique<blank_source>(name, builder);
  else
    csv = std::make_unique<csv_source>(summary.sep == separator::tab         ? '\t'
                                       : summary.sep == separator::semicolon ? ';'
                                                                             : ',',
                                       name, builder);
  auto feed = [&](std::string_view bytes) {
    if (csv)
      csv->feed(bytes.data(), bytes.size());
    else
      blank->feed(bytes.data(), bytes.size());
  };
  feed(sample);
  while (!ended) {
    std::size_t got = read_some(fd, buffer.get(), CHUNK, name);
    if (got == 0) break;
    feed(line_ends.pass(buffer.get(), got));
  }
  if (csv)
    csv->finish();
  else
    blank->finish();
  builder.finish();
  return summary;
}

}  // namespace halvorne::jobtool
