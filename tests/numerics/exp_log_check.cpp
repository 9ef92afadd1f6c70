// Whether the program's exp and log, and the C library's, give the
// correctly rounded result (to nearest), checked against the wide
// reference: on every argument that ln Gamma hands to log for the degrees
// of freedom the program accepts, and on seeded random samples of the
// arguments that the incomplete gamma function can reach (log of any
// positive float, log of positive doubles, exp over the range where it
// neither overflows nor gives zero). Where the C library does not round
// correctly, another library (another machine) may give other bits; the
// program's own functions give the correctly rounded ones everywhere.
//
// usage: exp_log_check [SAMPLE_IN_THOUSANDS]   (default 1000 per sample)
// Prints, per set and for both, how many results were correctly rounded,
// wrong (the first few listed) or undecided, a digest of the results, and
// for the program's functions the largest relative error of the
// double-double value before rounding. Exits with status 1 when any of the
// program's results is not correctly rounded, else 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "numerics/gamma.h"
#include "numerics/exp_log.h"
#include "tests/numerics/exp_log_arguments.h"
#include "tests/numerics/wide_reference.h"
#include "tests/support/on_every_thread.h"

// The incomplete gamma function's calls of the logarithm pass through here
// (the tool is linked with --wrap for halvorne::correctly_rounded_log), so
// that the arguments of ln Gamma are recorded as the program makes them.
extern "C" double __real__ZN8halvorne21correctly_rounded_logEd(double);

namespace {
bool recording = false;
std::vector<double> recorded_log_arguments;
}  // namespace

extern "C" double __wrap__ZN8halvorne21correctly_rounded_logEd(double x) {
  if (recording) recorded_log_arguments.push_back(x);
  return __real__ZN8halvorne21correctly_rounded_logEd(x);
}

namespace halvorne {
namespace {

using wide_reference::verdict;

// The margins of the reference's error, well outside its bounds: relative
// for both, and for log also absolute (for its results near zero); exp has
// no absolute part, its results reaching down to the denormals.
constexpr int RELATIVE_ERROR_BITS = 200;
constexpr int LOG_ABSOLUTE_ERROR_BITS = 215;
constexpr int NO_ABSOLUTE_ERROR_BITS = 100000;

struct set_result {
  std::uint64_t correct = 0, wrong = 0, undecided = 0;
  std::vector<double> wrong_arguments;

  void merge(const set_result& part) {
    correct += part.correct;
    wrong += part.wrong;
    undecided += part.undecided;
    wrong_arguments.insert(wrong_arguments.end(), part.wrong_arguments.begin(), part.wrong_arguments.end());
  }
};

enum class function { exponential, logarithm };
enum class source { program, library };

double value_of(source from, function f, double argument) {
  if (from == source::library) return f == function::exponential ? std::exp(argument) : std::log(argument);
  return f == function::exponential ? correctly_rounded_exp(argument) : correctly_rounded_log(argument);
}

wide_reference::wide reference_value(function f, double argument) {
  return f == function::exponential ? wide_reference::exponential(wide_reference::from_double(argument))
                                    : wide_reference::logarithm(argument);
}

verdict judged(double value, function f, double argument, const wide_reference::wide& exact) {
  if (f == function::logarithm && argument == 1.0) return value == 0.0 ? verdict::correctly_rounded : verdict::wrong;
  return wide_reference::judge(value, exact, RELATIVE_ERROR_BITS,
                               f == function::exponential ? NO_ABSOLUTE_ERROR_BITS : LOG_ABSOLUTE_ERROR_BITS);
}

// A wide value as the nearest double, roughly (for printing).
double approximately(const wide_reference::wide& x) {
  double magnitude = std::ldexp(static_cast<double>(x.limbs[3]), x.exponent - 64);
  return x.negative ? -magnitude : magnitude;
}

// How far value lies from the exact one, in units of value's last place.
double error_in_ulps(double value, const wide_reference::wide& exact) {
  double error = approximately(wide_reference::difference(wide_reference::from_double(value), exact));
  return error / (std::nextafter(std::fabs(value), INFINITY) - std::fabs(value));
}

// The relative error of the program's double-double value before rounding,
// where it has one (0 elsewhere).
double pair_relative_error(function f, double argument, const wide_reference::wide& exact) {
  if (f == function::exponential && !(argument > -600.0 && argument < 709.0)) return 0.0;
  if (f == function::logarithm && argument == 1.0) return 0.0;
  double_double::pair value = f == function::exponential ? exp_as_pair(argument) : log_as_pair(argument);
  wide_reference::wide both = wide_reference::sum(wide_reference::from_double(value.hi), wide_reference::from_double(value.lo));
  return std::fabs(approximately(wide_reference::difference(both, exact)) / approximately(exact));
}

struct both_results {
  set_result program, library;
  double worst_pair_error = 0.0;

  void merge(const both_results& part) {
    program.merge(part.program);
    library.merge(part.library);
    worst_pair_error = std::max(worst_pair_error, part.worst_pair_error);
  }
};

void count(set_result& result, verdict v, double argument) {
  switch (v) {
    case verdict::correctly_rounded:
      ++result.correct;
      break;
    case verdict::wrong:
      ++result.wrong;
      result.wrong_arguments.push_back(argument);
      break;
    case verdict::undecided:
      ++result.undecided;
      break;
  }
}

// Judges every argument for both sources, spread over the processor's
// threads.
both_results judge_all(function f, const std::vector<double>& arguments) {
  return testing_support::on_every_thread<both_results>(
      [&](unsigned t, unsigned thread_count, both_results& mine) {
        for (std::size_t i = t; i < arguments.size(); i += thread_count) {
          double x = arguments[i];
          wide_reference::wide exact = reference_value(f, x);
          count(mine.program, judged(value_of(source::program, f, x), f, x, exact), x);
          count(mine.library, judged(value_of(source::library, f, x), f, x, exact), x);
          mine.worst_pair_error = std::max(mine.worst_pair_error, pair_relative_error(f, x, exact));
        }
      });
}

std::uint64_t digest_of_results(source from, function f, const std::vector<double>& arguments) {
  return exp_log_arguments::results_digest(arguments, [&](double x) { return value_of(from, f, x); });
}

void print_counts(const char* who, source from, function f, const set_result& result,
                  const std::vector<double>& arguments) {
  std::printf("  %s: %llu correctly rounded, %llu wrong, %llu undecided; results digest %016llx\n", who,
              static_cast<unsigned long long>(result.correct), static_cast<unsigned long long>(result.wrong),
              static_cast<unsigned long long>(result.undecided),
              static_cast<unsigned long long>(digest_of_results(from, f, arguments)));
  for (std::size_t i = 0; i < result.wrong_arguments.size() && i < 5; ++i) {
    double x = result.wrong_arguments[i];
    double value = value_of(from, f, x);
    std::printf("    %s(%a) = %a, %+.4f ulp from the exact value\n", f == function::exponential ? "exp" : "log", x,
                value, error_in_ulps(value, reference_value(f, x)));
  }
}

// Prints the set's counts; returns whether the program's results were all
// correctly rounded.
bool report(const char* name, function f, const std::vector<double>& arguments) {
  both_results result = judge_all(f, arguments);
  std::printf("%s, %zu values\n", name, arguments.size());
  print_counts("program", source::program, f, result.program, arguments);
  std::printf("    its double-double values: largest relative error 2^%.1f\n",
              result.worst_pair_error > 0 ? std::log2(result.worst_pair_error) : -INFINITY);
  print_counts("C library", source::library, f, result.library, arguments);
  return result.program.wrong == 0 && result.program.undecided == 0;
}

// Every log argument of ln Gamma(a) for a = 0.5, 1, ..., 16383 (half the
// degrees of freedom of p = 2 to 32767 variables).
std::vector<double> log_gamma_arguments() {
  recording = true;
  for (int degrees = 1; degrees <= 32766; ++degrees) log_gamma(degrees / 2.0);
  recording = false;
  return recorded_log_arguments;
}

}  // namespace
}  // namespace halvorne

int main(int argc, char** argv) {
  using namespace halvorne;
  std::uint64_t thousands = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  std::uint64_t count = thousands * 1000;
  bool all_correct = report("log: arguments of ln Gamma, every degrees of freedom", function::logarithm,
                            log_gamma_arguments());
  all_correct &= report("log: random positive floats", function::logarithm, exp_log_arguments::positive_floats(count, 1));
  all_correct &= report("log: random positive doubles", function::logarithm, exp_log_arguments::positive_doubles(count, 2));
  all_correct &= report("exp: random arguments from -745 to 709.7", function::exponential,
                        exp_log_arguments::exponential_arguments(count, 3));
  return all_correct ? 0 : 1;
}
