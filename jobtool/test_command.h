// halvorne-job test: the verdict on b from a table of measurements, as
// text or as one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "jobtool/make_job.h"

namespace halvorne::jobtool {

struct test_options {
  make_options make;       // the table, b and the title, as make takes them
  double level = 0.95;
  int bootstrap = 9999;
  std::uint64_t seed = 20270101;
  int threads = 0;
  bool power = false;
  bool json = false;
};

struct test_report;
struct made_table;

// Reads data ("-" for standard input) as test does and analyses it; made
// receives the table as read, which the report points to. Throws refusal
// when the table cannot be read or analysed.
test_report analysed_table(const std::string& data, const test_options& options, made_table& made);

// Reads data ("-" for standard input) and writes the verdict to standard
// output. Returns the exit status: 0 when written; throws refusal when the
// table cannot be read or analysed.
int test_table(const std::string& data, const test_options& options);

}  // namespace halvorne::jobtool
