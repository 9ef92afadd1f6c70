// halvorne-job make: from a table of measurements to a job file.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "jobtool/table_reader.h"

namespace halvorne::jobtool {

struct make_options {
  table_options table;
  // "isometric", a list "v1,v2,..." or the name of a file holding the
  // elements.
  std::string vector = "isometric";
  bool lambda_given = false;
  double lambda = 0.0;
  bool title_given = false;
  std::string title;
  std::string output;  // empty: standard output
  // With table.group: the folder that receives one job per group, named
  // after its label, and the pooled within-group one (pooled.job).
  std::string directory;
};

// Reads data ("-" for standard input), tells what it found on the error
// stream and writes the job. Throws refusal when no job can be made or
// written; nothing is then written, and no output file created or emptied.
void make_job(const std::string& data, const make_options& options);

// The title of a group's job: the table's title and the label in brackets,
// cut as job_title cuts.
std::string group_job_title(const std::string& title, const std::string& label);

// The file name of a group's job: the label with every byte but letters,
// digits, '-', '_' and '.' replaced by '_', a leading '.' too (no hidden
// files, no "." or ".."), at most 64 bytes, and ".job".
std::string group_file_name(const std::string& label);

// The table read as make reads it, for halvorne-job test: S, N and b as
// make would write them (before rounding to the job's floats), the job's
// title, and with options.table.group the S and N of every group, in the
// order of their first rows.
struct made_table {
  std::string shown;  // the data's name in messages
  table_summary table;
  Eigen::MatrixXd S;
  long long N = 0;
  Eigen::VectorXd b;
  std::string vector_described;
  std::string title;
  std::vector<std::string> labels;
  std::vector<Eigen::MatrixXd> group_S;
  std::vector<long long> group_N;
};

// fd holds the table (name for messages, as_input: it came from standard
// input); throws refusal as make_job does.
made_table read_as_make(int fd, const std::string& name, bool as_input, const make_options& options);

}  // namespace halvorne::jobtool
