// The verdict of halvorne-job test written out: as text for a person, or
// as one JSON object (its layout is documented in halvorne-job(1); fields
// are only ever added).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobtool/make_job.h"
#include "jobtool/program_figures.h"
#include "jobtool/test_command.h"
#include "verdict/verdict.h"

namespace halvorne::jobtool {

// One analysis: the whole table, a group, or the pooled within-group matrix.
struct analysed_sample {
  std::string label;          // the group's label; empty for the others
  verdict::test_result result;
  program_outcome program;    // the program's own figures on its job
};

struct test_report {
  const made_table* made = nullptr;
  const test_options* options = nullptr;
  std::string sha256;         // of the table's bytes
  // Without groups one analysis; with them every group in turn.
  std::vector<analysed_sample> analyses;
  std::optional<analysed_sample> pooled;
  std::optional<verdict::group_test_result> grouped;
};

std::string verdict_text(const test_report& report);
std::string verdict_json(const test_report& report);

}  // namespace halvorne::jobtool
