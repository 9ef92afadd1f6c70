// What check takes for a change of the answer: two probabilities that a
// level or a tenth separates, and the chi-square that moves a probability
// of 0.05 by a tenth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "jobtool/chi_square.h"
#include "jobtool/job_check.h"

namespace halvorne::jobtool {
namespace {

TEST(Findings, ProbabilitiesThatGiveAnotherAnswer) {
  struct pair {
    double program, exact;
    const char* why;
  } pairs[] = {
      // The issue's case: df = 999, the program's p = 0.036 beside 0.0501.
      {0.036, 0.0501, "fall on different sides of 0.05"},
      {0.0501, 0.036, "fall on different sides of 0.05"},
      {0.0105, 0.0095, "fall on different sides of 0.01"},
      {0.5, 0.56, "differ by 11 %"},
      {0.0012, 0.0009, "differ by 33 %"},
      {0.002, 0.0, "differ: the double-precision one is 0"},
      {0.0009, 0.0, ""},
      {0.5, 0.52, ""},
      {0.2, 0.21, ""},
      {0.3, 0.3, ""},
      {0.04, 0.042, ""},
      // Both far below 0.001: rejected either way.
      {0.0004, 0.0009, ""},
      {1e-12, 1e-7, ""},
      {1.0, 1.0, ""},
  };
  for (const pair& p : pairs) {
    SCOPED_TRACE(std::to_string(p.program) + " against " + std::to_string(p.exact));
    EXPECT_EQ(probabilities_disagree(p.program, p.exact), p.why);
  }
}

TEST(Findings, TheIssuesCaseIsWithinOnePercentOfChiSquare) {
  // Why a tolerance on the chi-square let it pass: at df = 999 the two
  // chi-squares are less than 1 % apart.
  double program = chi_square_critical_value(0.036, 999);
  double exact = chi_square_critical_value(0.0501, 999);
  EXPECT_LT(std::fabs(program - exact), 0.01 * exact);
  EXPECT_EQ(probabilities_disagree(chi_square_upper_tail(program, 999),
                                   chi_square_upper_tail(exact, 999)),
            "fall on different sides of 0.05");
}

TEST(Findings, DecisiveChiSquareMovesFivePercentByATenth) {
  for (int df : {1, 2, 7, 30, 999, 16382}) {
    SCOPED_TRACE(df);
    double critical = chi_square_critical_value(0.05, df);
    EXPECT_NEAR(chi_square_upper_tail(critical, df), 0.05, 1e-11);
    double decisive = decisive_chi_square(df);
    EXPECT_GT(decisive, 0.0);
    EXPECT_NEAR(chi_square_upper_tail(critical - decisive, df), 0.055, 1e-11);
  }
  // The figures the manual gives.
  EXPECT_NEAR(decisive_chi_square(7), 0.27, 0.005);
  EXPECT_NEAR(decisive_chi_square(999), 2.2, 0.05);
}

}  // namespace
}  // namespace halvorne::jobtool
