// halvorne-job make: from a table of measurements to a job file.
#pragma once

#include <string>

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
};

// Reads data ("-" for standard input), tells what it found on the error
// stream and writes the job. Throws refusal when no job can be made or
// written; nothing is then written, and no output file created or emptied.
void make_job(const std::string& data, const make_options& options);

}  // namespace halvorne::jobtool
