// The verdict's formulas and random variates against values computed
// independently: tests/verdict/data/expected.txt, written by
// tests/verdict/reference_values.py (numpy and scipy for the formulas,
// Python's integers and math module for the variates; see its docstring).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "verdict/bootstrap.h"
#include "verdict/random.h"
#include "verdict/verdict.h"

namespace halvorne::verdict {
namespace {

// Replays a file of reference values against the random variates and the formulas. The text passes
// through lines(), which drops empty lines and those starting with #, and the first word of a line
// then says what it holds. Variate lines are checked straight from that form; for the formulas,
// cases() gathers the lines after a case header into one record. Both tests read the file anew and
// check how much they found, because a file that cannot be opened gives no lines and the loops
// would otherwise pass without comparing anything.
const std::string SOURCE = HALVORNE_SOURCE_DIR;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::vector<std::string>> lines() {
  std::ifstream in(SOURCE + "/tests/verdict/data/expected.txt");
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(words(line));
  return out;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
// Read as an integer because a double keeps only 53 bits, too few for every 64-bit seed or raw
// draw.
std::uint64_t whole(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

std::vector<double> numbers_after(const std::vector<std::string>& line, std::size_t first) {
  std::vector<double> out;
  for (std::size_t i = first; i < line.size(); ++i) out.push_back(number(line[i]));
  return out;
}

TEST(VerdictReference, VariatesAreTheSameBitsAsTheIndependentOnes) {
  int checked = 0;
  for (const auto& line : lines()) {
    const std::string& kind = line[0];
    if (kind != "raw" && kind != "uniform" && kind != "normal" && kind != "gamma" && kind != "chisq") continue;
    stream draws(whole(line[1]), whole(line[2]), whole(line[3]));
    SCOPED_TRACE(kind + " " + line[1] + " " + line[2] + " " + line[3]);
    const double gamma_shapes[] = {1.0, 1.5, 4.5, 37.0};
    const int chi_dfs[] = {1, 2, 3, 39};
    // The first three numbers name the stream, and the values on the line are drawn from it in
    // order, so a draw that used up one variate too many would shift those that follow. For gamma
    // and chisq, n also picks the parameter: word 6 (n = 2) belongs to shape 4.5 or to 3 degrees
    // of freedom.
    for (std::size_t i = 4; i < line.size(); ++i) {
      std::size_t n = i - 4;
      if (kind == "raw") {
        EXPECT_EQ(draws.next(), whole(line[i]));
        continue;
      }
      double got = kind == "uniform"  ? draws.uniform()
                   : kind == "normal" ? draws.normal()
                   : kind == "gamma"  ? draws.gamma(gamma_shapes[n])
                                      : draws.chi_square(chi_dfs[n]);
      // Bit for bit: the same double.
      EXPECT_EQ(got, number(line[i])) << "draw " << n;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 20);
}

struct reference_case {
  std::string name;
  int p = 0;
  long long N = 0;
  std::map<std::string, std::vector<std::string>> fields;
  // The stored line still starts with its key, so the values begin at word 1; a missing key
  // throws.
  std::vector<double> values(const std::string& key) const { return numbers_after(fields.at(key), 1); }
};

// A header starts a record, and the lines up to the next header join it under their first word.
// Lines before the first header are passed over, and a repeated word replaces the earlier line.
std::vector<reference_case> cases() {
  std::vector<reference_case> out;
  for (const auto& line : lines()) {
    if (line[0] == "case") {
      out.push_back({line[1], std::stoi(line[2]), std::stoll(line[3]), {}});
      continue;
    }
    if (!out.empty()) out.back().fields[line[0]] = line;
  }
  return out;
}

// The tolerance is scaled by the wanted value, so a wanted 0 accepts only an exact 0. A NaN fails,
// as it compares false.
void expect_relative(double got, double wanted, double tolerance, const std::string& what) {
  EXPECT_LE(std::fabs(got - wanted), tolerance * std::fabs(wanted)) << what << ": " << got << " against " << wanted;
}

TEST(VerdictReference, FormulasAgreeWithNumpyAndScipy) {
  std::vector<reference_case> all = cases();
  ASSERT_EQ(all.size(), 4u);
  for (const reference_case& c : all) {
    SCOPED_TRACE(c.name);
    sample s{c.p, c.N, c.values("S")};
    options chosen;
    chosen.bootstrap = 0;
    chosen.power = true;
    test_result r = analyse(s, c.values("b"), chosen);
    std::vector<double> l = c.values("eigenvalues");
    for (int j = 0; j < c.p; ++j) expect_relative(r.eigenvalues[static_cast<std::size_t>(j)], l[static_cast<std::size_t>(j)], 1e-12, "eigenvalue");
    EXPECT_EQ(r.component, std::stoi(c.fields.at("component")[1]));
    expect_relative(r.statistic, c.values("statistic")[0], 1e-9, "T");
    expect_relative(r.p_value, c.values("p_value")[0], 1e-9, "p");
    expect_relative(r.critical, c.values("critical")[0], 1e-12, "c");
    const auto& halves = c.fields.at("half_angles");
    ASSERT_EQ(r.region.size(), halves.size() - 1);
    for (std::size_t j = 0; j < r.region.size(); ++j) {
      if (halves[j + 1] == "none") {
        EXPECT_FALSE(r.region[j].determined);
        EXPECT_TRUE(r.region[j].poorly_separated);
      } else {
        EXPECT_TRUE(r.region[j].determined);
        EXPECT_NEAR(r.region[j].degrees, number(halves[j + 1]), 1e-9);
      }
    }
    std::vector<double> estimates = c.values("estimates"), errors = c.values("std_errors");
    EXPECT_EQ(r.elements, c.name == "zero");
    for (int i = 0; i < c.p; ++i) {
      const coefficient& k = r.coefficients[static_cast<std::size_t>(i)];
      EXPECT_NEAR(k.estimate, estimates[static_cast<std::size_t>(i)], 1e-10);
      expect_relative(k.std_error, errors[static_cast<std::size_t>(i)], 1e-9, "std.error");
      // The upper end lies 1.96 standard errors above the estimate, as in a 95 % normal interval,
      // so chosen must keep the default level here; a standard error of 0.1 gives 0.196.
      EXPECT_NEAR(k.conf_high - k.estimate, 1.959963984540054 * k.std_error, 1e-12);
    }
    ASSERT_TRUE(r.power);
    EXPECT_NEAR(r.power->power_at_n, c.values("power")[0], 1e-9);
    const auto& n_for = c.fields.at("n_for");
    EXPECT_EQ(r.power->n_for_80.value_or(-1), std::stoll(n_for[1]));
    EXPECT_EQ(r.power->n_for_90.value_or(-1), std::stoll(n_for[2]));
    Eigen::MatrixXd S = Eigen::Map<const Eigen::MatrixXd>(s.S.data(), c.p, c.p);
    Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(r.b.data(), c.p);
    Eigen::MatrixXd S0 = null_covariance(S, b);
    std::vector<double> wanted = c.values("null_covariance");
    // Row and column come from the running index: with p = 3, i = 5 is row 1, column 2. The
    // tolerance follows the size of S as a whole, so elements near 0 are not held to a relative
    // error.
    for (int i = 0; i < c.p * c.p; ++i)
      EXPECT_NEAR(S0(i / c.p, i % c.p), wanted[static_cast<std::size_t>(i)], 1e-12 * S.norm());
  }
}

}  // namespace
}  // namespace halvorne::verdict
