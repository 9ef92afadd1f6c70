// The pointer added to a refused job that is a table of measurements rather
// than a job: "halvorne-job make" turns such a table into a job.
#pragma once

#include <string>
#include <string_view>

namespace halvorne {

// Whether head (the first bytes of a file) begins like a table of
// measurements: its first lines (up to three, at least two) each split by
// the same separator, a tab, a semicolon or a comma, into the same number
// of fields, at least two. A job's lines never do: its title is one line
// and the lines after it hold numbers separated by blanks.
bool looks_like_a_table(std::string_view head);

// The pointer for the job named job_name: "\"NAME\" looks like a table of
// measurements; halvorne-job make turns a table into a job".
std::string table_hint(const std::string& job_name);

}  // namespace halvorne
