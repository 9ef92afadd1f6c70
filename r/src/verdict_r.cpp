// The verdict's statistics for the package: the test in double precision,
// the confidence region, the coefficients with their intervals, the
// bootstrap probability and the groups, from the same library that
// halvorne-job test uses, returned as R lists.
#include <Rcpp.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "verdict/verdict.h"

using namespace Rcpp;
namespace verdict = halvorne::verdict;

namespace {

// Whole numbers of a double beyond 2^53 are not all representable; the
// seed is checked on the R side to lie below.
std::uint64_t seed_of(double seed) { return static_cast<std::uint64_t>(seed); }

// R hands the seed over as a double, and seed_of drops any fraction in turning it into the
// unsigned 64-bit seed.
verdict::options options_of(double level, int bootstrap, double seed, int threads, bool power) {
  verdict::options chosen;
  chosen.level = level;
  chosen.bootstrap = bootstrap;
  chosen.seed = seed_of(seed);
  chosen.threads = threads;
  chosen.power = power;
  return chosen;
}

// S must be square: p is its row count, and the inner loop reads that many columns. The elements
// are appended row by row, so S(i, j) ends up at i * p + j, whereas R stores a matrix by columns.
// A fraction in n is dropped.
verdict::sample sample_of(const NumericMatrix& S, double n) {
  verdict::sample data;
  data.p = S.nrow();
  data.N = static_cast<long long>(n);
  for (int i = 0; i < data.p; ++i)
    for (int j = 0; j < data.p; ++j) data.S.push_back(S(i, j));
  return data;
}

// One row for each entry of result.region, in the same order. The columns are filled separately
// and joined at the end, so each must have length m.
DataFrame region_frame(const verdict::test_result& result) {
  const std::size_t m = result.region.size();
  IntegerVector component(m);
  NumericVector eigenvalue(m), sin2(m), degrees(m), b_component(m), b_degrees(m);
  LogicalVector determined(m), poorly_separated(m);
  for (std::size_t r = 0; r < m; ++r) {
    const verdict::half_angle& h = result.region[r];
    // Components count from 0 in the library and from 1 in R, so component 0 is shown as 1.
    component[r] = h.component + 1;
    eigenvalue[r] = h.eigenvalue;
    // Any sin2 that is not finite, NaN included, reaches R as Inf; the determined column tells
    // whether the angle itself can be used.
    sin2[r] = std::isfinite(h.sin2) ? h.sin2 : R_PosInf;
    determined[r] = h.determined;
    // An undetermined half-angle is NA, so that R code cannot take the number in h.degrees for an
    // angle.
    degrees[r] = h.determined ? h.degrees : NA_REAL;
    b_component[r] = h.b_component;
    b_degrees[r] = h.b_degrees;
    poorly_separated[r] = h.poorly_separated;
  }
  return DataFrame::create(_["component"] = component, _["eigenvalue"] = eigenvalue,
                           _["sin2"] = sin2, _["determined"] = determined, _["degrees"] = degrees,
                           _["b_component"] = b_component, _["b_degrees"] = b_degrees,
                           _["poorly_separated"] = poorly_separated);
}

// A list rather than a data frame: the columns have one element per coefficient, while kind is a
// single string that says for all of them whether they are elements or ratios.
List coefficient_columns(const verdict::test_result& result) {
  const std::size_t p = result.coefficients.size();
  NumericVector estimate(p), std_error(p), conf_low(p), conf_high(p), null_value(p);
  CharacterVector mark(p);
  for (std::size_t i = 0; i < p; ++i) {
    const verdict::coefficient& c = result.coefficients[i];
    estimate[i] = c.estimate;
    std_error[i] = c.std_error;
    conf_low[i] = c.conf_low;
    conf_high[i] = c.conf_high;
    null_value[i] = c.null_value;
    mark[i] = std::string(1, c.mark);
  }
  return List::create(_["estimate"] = estimate, _["std.error"] = std_error,
                      _["conf.low"] = conf_low, _["conf.high"] = conf_high,
                      _["null.value"] = null_value, _["mark"] = mark,
                      _["kind"] = result.elements ? "element" : "ratio");
}

// An empty optional becomes NULL, so R code can test for a bootstrap with is.null. The seed and
// the exceed count go out as doubles because R's integers have only 32 bits; a double holds whole
// numbers exactly up to 2^53.
SEXP bootstrap_list(const std::optional<verdict::bootstrap_result>& bootstrap) {
  if (!bootstrap) return R_NilValue;
  return List::create(_["replicates"] = bootstrap->replicates,
                      _["seed"] = static_cast<double>(bootstrap->seed),
                      _["exceed"] = static_cast<double>(bootstrap->exceed),
                      _["p.value"] = bootstrap->p_value, _["std.error"] = bootstrap->mc_std_error);
}

// Two kinds of absence are kept apart: NULL when there is no power result at all, and NA for a
// single sample size that the result leaves empty.
SEXP power_list(const std::optional<verdict::power_result>& power) {
  if (!power) return R_NilValue;
  auto count = [](const std::optional<long long>& n) -> SEXP {
    // Both branches wrap a double, so the element is numeric in R whether or not there is a size.
    return n ? wrap(static_cast<double>(*n)) : wrap(NA_REAL);
  };
  return List::create(_["n.80"] = count(power->n_for_80), _["n.90"] = count(power->n_for_90),
                      _["power"] = power->power_at_n);
}

// Builds the list for one test, used alike for a single sample, for each group and for the pooled
// matrix, so R code can read all three in the same way.
List result_list(const verdict::test_result& result) {
  const int p = result.p;
  NumericMatrix vectors(p, p);
  // The library's eigenvectors lie flat, row after row: with p = 3, element (1, 2) is at 1 * 3 + 2
  // = 5. Copying the vector straight into R's column-ordered storage would transpose the matrix.
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) vectors(i, j) = result.eigenvectors[static_cast<std::size_t>(i * p + j)];
  // The constructor copies the indices, so the shift to R's counting from 1 in the next line
  // leaves result unchanged.
  IntegerVector poorly(result.poorly_separated_from.begin(), result.poorly_separated_from.end());
  for (R_xlen_t k = 0; k < poorly.size(); ++k) poorly[k] += 1;
  List out;
  out["p"] = p;
  out["n"] = static_cast<double>(result.N);
  out["level"] = result.level;
  out["df"] = result.df;
  out["eigenvalues"] = NumericVector(result.eigenvalues.begin(), result.eigenvalues.end());
  out["eigenvectors"] = vectors;
  out["b"] = NumericVector(result.b.begin(), result.b.end());
  out["component"] = result.component + 1;
  out["lambda"] = result.lambda;
  out["angle"] = result.angle_degrees;
  out["statistic"] = result.statistic;
  out["p.value"] = result.p_value;
  out["critical"] = result.critical;
  out["rejected"] = result.rejected;
  out["region_position"] = result.region_position;
  out["region"] = region_frame(result);
  out["coefficients"] = coefficient_columns(result);
  out["poorly_separated_from"] = poorly;
  out["bootstrap"] = bootstrap_list(result.bootstrap);
  out["power"] = power_list(result.power);
  return out;
}

}  // namespace

// The verdict on one sample: S (symmetric, divisor n - 1) of n
// individuals, b of unit length.
// [[Rcpp::export]]
List hv_verdict(NumericMatrix S, double n, NumericVector b, double level, int bootstrap, double seed,
                int threads, bool power) {
  std::vector<double> unit(b.begin(), b.end());
  try {
    // The options and the sample are built inside the try as well, so an std::invalid_argument
    // from any step becomes an R error with its own message.
    return result_list(verdict::analyse(sample_of(S, n), unit,
                                        options_of(level, bootstrap, seed, threads, power)));
  } catch (const std::invalid_argument& wrong) {
    stop(wrong.what());
  }
}

// The verdict on every group, their pooled within-group matrix and the
// combined test.
// [[Rcpp::export]]
List hv_verdict_groups(List covariances, NumericVector sizes, CharacterVector labels, NumericVector b,
                       double level, int bootstrap, double seed, int threads, bool power) {
  std::vector<verdict::group_sample> groups;
  // The three R vectors are matched by position: group g takes its matrix, label and size from
  // index g. Labels and sizes must therefore be at least as long as covariances, whose length sets
  // the number of groups.
  for (R_xlen_t g = 0; g < covariances.size(); ++g)
    groups.push_back({std::string(labels[g]), sample_of(as<NumericMatrix>(covariances[g]), sizes[g])});
  std::vector<double> unit(b.begin(), b.end());
  // Declared before the try because the lists are built from it after the catch; stop leaves the
  // function by an exception, so the code below runs only with a finished result.
  verdict::group_test_result result;
  try {
    result = verdict::analyse_groups(groups, unit, options_of(level, bootstrap, seed, threads, power));
  } catch (const std::invalid_argument& wrong) {
    stop(wrong.what());
  }
  List each(result.groups.size());
  for (std::size_t g = 0; g < result.groups.size(); ++g) each[static_cast<R_xlen_t>(g)] = result_list(result.groups[g]);
  // The statistic, df, p.value and bootstrap at this level belong to the combined test; each group
  // and the pooled matrix carry their own inside their lists.
  return List::create(_["groups"] = each, _["pooled"] = result_list(result.pooled),
                      _["statistic"] = result.statistic, _["df"] = result.df,
                      _["p.value"] = result.p_value, _["bootstrap"] = bootstrap_list(result.bootstrap));
}
