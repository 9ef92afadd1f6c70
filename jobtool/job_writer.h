// The job file in the program's format: the title line, p N lambda, b, and
// the lower triangle of S row by row, each real written so that the
// program stores the float nearest to the computed double.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "job/job.h"

namespace halvorne::jobtool {

// The float nearest to value, written with nine significant digits: the
// program's reader, which rounds to the nearest float, gives that float
// back. Throws refusal (what names the item) when value is outside the
// single-precision range.
std::string float_text(double value, const std::string& what);

// Whether the float nearest to value is subnormal or zero while value is
// not zero: digits lost in single precision.
bool loses_digits_in_float(double value);

// The title as the program will read it: control characters replaced by
// blanks, cut to at most TITLE_LIMIT bytes without splitting a UTF-8
// character.
// cut is set when something was cut off.
std::string job_title(const std::string& wanted, bool& cut);

// The whole job text. title must come from job_title; p = b.size() =
// S.rows(). Throws refusal for a count outside the program's range or a
// value outside single precision.
std::string job_text(const std::string& title, long long N, double lambda,
                     const Eigen::VectorXd& b, const Eigen::MatrixXd& S);

}  // namespace halvorne::jobtool
