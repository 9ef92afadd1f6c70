// halvorne-job's figures against values computed independently of it:
// tests/jobtool/data/expected.txt, written by tests/jobtool/reference_values.py
// (Python's decimal arithmetic at 60 digits, Jacobi eigenvalues, exact
// solves, closed-form chi-square tails; see its docstring). The p = 2 case
// is also checked by hand below.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jobtool/chi_square.h"
#include "jobtool/covariance.h"
#include "jobtool/eigen_analysis.h"
#include "jobtool/table_reader.h"

namespace halvorne::jobtool {
namespace {

// Checks the chain from a data file to a probability against expected figures kept in one text
// file. The expected file is parsed once, on first use, and shared by the tests that read it. Each
// case then goes through table reading, covariance, eigenvalues, nearest eigenvector and statistic
// in that order, and the results of the stages are kept side by side so that a mismatch can be
// placed.
const std::string SOURCE = HALVORNE_SOURCE_DIR;

// Index pairs and nearest count from 1, as in the file; the tests shift them by 1 to meet the
// zero-based results.
struct reference_case {
  std::string file, kind, scale, vector;
  long long N = 0;
  int p = 0;
  std::map<std::pair<int, int>, double> covariance;
  std::vector<double> eigenvalues;
  int nearest = 0;
  double angle = 0, lambda = 0, chi_square = 0, probability = 0;
};

struct reference_table {
  std::map<std::string, reference_case> cases;
  std::vector<std::string> order;
  struct tail_point {
    double x;
    int df;
    double q;
  };
  std::vector<tail_point> tails;
};

// The lambda runs on the first call only, and later calls return the same object, so references
// into it stay good. A file that cannot be opened records a failure and leaves the table empty.
const reference_table& table() {
  static const reference_table loaded = [] {
    reference_table t;
    std::ifstream in(SOURCE + "/tests/jobtool/data/expected.txt");
    EXPECT_TRUE(in.good()) << "tests/jobtool/data/expected.txt";
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string what, name;
      words >> what;
      // A tail line carries no case name: its second word is already x. It has to be handled
      // before the name is read, or x would become a key in cases.
      if (what == "tail") {
        std::string x, df, q;
        words >> x >> df >> q;
        t.tails.push_back({std::strtod(x.c_str(), nullptr), std::atoi(df.c_str()),
                           std::strtod(q.c_str(), nullptr)});
        continue;
      }
      words >> name;
      // The first mention of a name creates its case, so a case's lines may come in mixed order.
      // Only a "case" line puts the name in order, and only names there are run.
      reference_case& c = t.cases[name];
      std::string a, b, v;
      if (what == "case") {
        words >> c.file >> c.kind >> c.scale >> c.vector;
        t.order.push_back(name);
      } else if (what == "N") {
        words >> c.N;
      } else if (what == "p") {
        words >> c.p;
      } else if (what == "covariance") {
        words >> a >> b >> v;
        c.covariance[{std::atoi(a.c_str()), std::atoi(b.c_str())}] = std::strtod(v.c_str(), nullptr);
      } else if (what == "eigenvalue") {
        words >> a >> v;
        // The word in a is read past, not used: the place in the vector is the order of the lines,
        // which has to match the computed values, largest first.
        c.eigenvalues.push_back(std::strtod(v.c_str(), nullptr));
      } else if (what == "nearest") {
        words >> c.nearest;
      } else {
        words >> v;
        double value = std::strtod(v.c_str(), nullptr);
        if (what == "angle") c.angle = value;
        if (what == "lambda") c.lambda = value;
        if (what == "chi_square") c.chi_square = value;
        if (what == "probability") c.probability = value;
      }
    }
    return t;
  }();
  return loaded;
}

struct computed {
  table_summary summary;
  long long N = 0;
  Eigen::MatrixXd S;
  eigen_summary eigen;
  Eigen::VectorXd b;
  nearest_eigenvector nearest;
  double_figures figures;
};

// Uses only file, scale and vector from the case. The numbers of variables and rows come from the
// data, so the expected N and p have no influence on the results checked against them.
computed compute(const reference_case& c) {
  computed out;
  table_options options;
  options.scale = c.scale == "ln"      ? scaling::natural_log
                  : c.scale == "log10" ? scaling::log10
                                       : scaling::none;
  int fd = ::open((SOURCE + "/" + c.file).c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << c.file;
  std::unique_ptr<covariance_accumulator> sums;
  out.summary = read_table(fd, c.file, options, [&](const double* row, std::size_t count) {
    // The number of variables is known only when the first row arrives, so the accumulator is made
    // then.
    if (!sums) sums = std::make_unique<covariance_accumulator>(static_cast<int>(count));
    sums->add(row);
  });
  ::close(fd);
  int p = sums->variables();
  out.N = sums->rows();
  out.S.resize(p, p);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) out.S(i, j) = sums->covariance(i, j);
  out.eigen = analyse_covariance(out.S);
  out.b.resize(p);
  // Both branches leave b with length 1. For p = 4, isometric gives 0.5 in each place; the list
  // 2,1 has norm sqrt 5 and becomes about 0.894, 0.447. A list must hold exactly p numbers, since
  // resize sets no values and makes room for p only.
  if (c.vector == "isometric") {
    out.b.setConstant(1.0 / std::sqrt(static_cast<double>(p)));
  } else {
    std::istringstream items(c.vector);
    std::string item;
    for (int i = 0; std::getline(items, item, ','); ++i) out.b[i] = std::strtod(item.c_str(), nullptr);
    out.b /= out.b.norm();
  }
  out.nearest = nearest_to(out.eigen, out.b);
  out.figures = statistic_in_double(out.S, out.b, out.eigen.values[out.nearest.index],
                                    static_cast<int>(out.N));
  return out;
}

// The bound scales with the expected value, so tiny tails are held to as many digits as large
// ones. An expected zero accepts only zero, and a NaN fails because it compares false.
void expect_relative(double actual, double expected, double tolerance, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << ": " << actual << " against " << expected;
}

TEST(JobtoolReference, TableHasEveryCase) {
  // The loops over the table pass without checking anything when it is empty; these minimums turn
  // that into a failure.
  EXPECT_GE(table().order.size(), 5u);
  EXPECT_GE(table().tails.size(), 5u);
}

TEST(JobtoolReference, CountsCovarianceEigenvaluesAngleAndStatistic) {
  for (const std::string& name : table().order) {
    SCOPED_TRACE(name);
    const reference_case& c = table().cases.at(name);
    computed got = compute(c);
    const int p = c.p;
    EXPECT_EQ(got.N, c.N);
    ASSERT_EQ(static_cast<int>(got.summary.used.size()), p);
    double largest = 0.0;
    // One bound from the largest entry serves the whole matrix, because a small covariance between
    // large variables carries rounding error of their size.
    for (const auto& [where, value] : c.covariance) largest = std::fmax(largest, std::fabs(value));
    for (const auto& [where, value] : c.covariance)
      EXPECT_NEAR(got.S(where.first - 1, where.second - 1), value, 1e-13 * largest)
          << "covariance (" << where.first << ", " << where.second << ")";
    for (int k = 0; k < p; ++k)
      EXPECT_NEAR(got.eigen.values[k], c.eigenvalues[static_cast<std::size_t>(k)],
                  1e-12 * c.eigenvalues[0])
          << "eigenvalue " << k + 1;
    EXPECT_EQ(got.nearest.index + 1, c.nearest);
    EXPECT_NEAR(got.nearest.angle, c.angle, 1e-9) << "angle in degrees";
    EXPECT_NEAR(got.eigen.values[got.nearest.index], c.lambda, 1e-12 * c.lambda);
    ASSERT_TRUE(got.figures.computed);
    // Below 1 the bound stops shrinking: 0.2 is held to 1e-9, 50 to 5e-8.
    EXPECT_NEAR(got.figures.chi_square, c.chi_square, 1e-9 * std::fmax(1.0, c.chi_square));
    ASSERT_TRUE(got.figures.has_probability);
    EXPECT_NEAR(got.figures.probability, c.probability, 1e-9 * c.probability + 1e-15);
  }
}

// The p = 2 fixture by hand: x = 0 1 2 3 4, y = 0 2 1 4 3. Means 2 and 2;
// deviations (-2 -1 0 1 2) and (-2 0 -1 2 1): sums of squares 10 and 10, of
// products 4 + 0 + 0 + 2 + 2 = 8; divided by N - 1 = 4: S = [2.5 2; 2 2.5],
// eigenvalues 4.5 and 0.5 with eigenvectors (1, 1)/sqrt 2 and (1, -1)/sqrt 2.
// b = (2, 1)/sqrt 5 is atan(1/3) = 18.4349488... degrees from (1, 1): cos =
// 3/sqrt 10. b'S b = 20.5/5 = 4.1; S^-1 = [10 -8; -8 10]/9, b'S^-1 b = 18/45 =
// 0.4; chi-square = 4 (4.5 x 0.4 + 4.1/4.5 - 2) = 128/45.
TEST(JobtoolReference, TwoVariablesByHand) {
  reference_case c;
  c.file = "tests/jobtool/data/by_hand.txt";
  c.scale = "none";
  c.vector = "2,1";
  computed got = compute(c);
  EXPECT_EQ(got.N, 5);
  EXPECT_DOUBLE_EQ(got.S(0, 0), 2.5);
  EXPECT_DOUBLE_EQ(got.S(1, 1), 2.5);
  EXPECT_DOUBLE_EQ(got.S(1, 0), 2.0);
  EXPECT_NEAR(got.eigen.values[0], 4.5, 1e-14);
  EXPECT_NEAR(got.eigen.values[1], 0.5, 1e-14);
  EXPECT_NEAR(got.eigen.condition, 9.0, 1e-13);
  EXPECT_NEAR(got.nearest.angle, std::atan(1.0 / 3.0) * 180.0 / M_PI, 1e-12);
  EXPECT_NEAR(got.figures.chi_square, 128.0 / 45.0, 1e-13);
  // One degree of freedom: the tail is erfc(sqrt(x/2)).
  EXPECT_NEAR(got.figures.probability, std::erfc(std::sqrt(64.0 / 45.0)), 1e-14);
}

TEST(JobtoolReference, UpperTailAgainstClosedForms) {
  for (const auto& point : table().tails) {
    SCOPED_TRACE("x = " + std::to_string(point.x) + ", df = " + std::to_string(point.df));
    expect_relative(chi_square_upper_tail(point.x, point.df), point.q, 1e-12, "upper tail");
  }
}

TEST(JobtoolReference, UpperTailEdges) {
  EXPECT_EQ(chi_square_upper_tail(0.0, 4), 1.0);
  EXPECT_TRUE(std::isnan(upper_incomplete_gamma(0.0, 1.0)));
  EXPECT_TRUE(std::isnan(upper_incomplete_gamma(1.0, -1.0)));
  // Far in the tail the continued fraction keeps its relative accuracy:
  // for df = 2 the tail is exp(-x/2) exactly.
  expect_relative(chi_square_upper_tail(1000.0, 2), std::exp(-500.0), 1e-12, "far tail");
}

}  // namespace
}  // namespace halvorne::jobtool
