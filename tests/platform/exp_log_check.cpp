// Whether the C library's double exp and log give the correctly rounded
// result (to nearest), checked against the wide reference: on every
// argument that ln Gamma hands to log for the degrees of freedom the
// program accepts, and on seeded random samples of the arguments that the
// incomplete gamma function can reach (log of any positive float, log of
// positive doubles, exp over the range where it neither overflows nor
// gives zero). An argument that the program reaches and the library does
// not round correctly is one where another library (another machine) may
// give other bits, unless it makes the same error.
//
// usage: exp_log_check [SAMPLE_IN_THOUSANDS]   (default 1000 per sample)
// Prints, per set, how many results were correctly rounded, wrong (the
// first few listed) or undecided, and exits with status 0 either way.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "numerics/gamma.h"
#include "tests/platform/extended_operands.h"
#include "tests/platform/wide_reference.h"

// The program's calls of log reach the library through here (the tool is
// linked with --wrap=log), so that the arguments of ln Gamma are recorded
// as the program makes them.
extern "C" double __real_log(double);

namespace {
bool recording = false;
std::vector<double> recorded_log_arguments;
}  // namespace

extern "C" double __wrap_log(double x) {
  if (recording) recorded_log_arguments.push_back(x);
  return __real_log(x);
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
};

enum class function { exponential, logarithm };

double library_value(function f, double argument) {
  return f == function::exponential ? std::exp(argument) : std::log(argument);
}

wide_reference::wide reference_value(function f, double argument) {
  return f == function::exponential ? wide_reference::exponential(wide_reference::from_double(argument))
                                    : wide_reference::logarithm(argument);
}

verdict judged(function f, double argument) {
  if (f == function::logarithm && argument == 1.0)
    return std::log(argument) == 0.0 ? verdict::correctly_rounded : verdict::wrong;
  return wide_reference::judge(library_value(f, argument), reference_value(f, argument), RELATIVE_ERROR_BITS,
                               f == function::exponential ? NO_ABSOLUTE_ERROR_BITS : LOG_ABSOLUTE_ERROR_BITS);
}

// How far the library's value lies from the exact one, in units of the
// last place of the library's value.
double error_in_ulps(function f, double argument) {
  double value = library_value(f, argument);
  wide_reference::wide error = wide_reference::difference(wide_reference::from_double(value),
                                                          reference_value(f, argument));
  double approximate = std::ldexp(static_cast<double>(error.limbs[3]), error.exponent - 64);
  double ulp = std::nextafter(std::fabs(value), INFINITY) - std::fabs(value);
  return (error.negative ? -approximate : approximate) / ulp;
}

// Judges every argument, spread over the processor's threads.
set_result judge_all(function f, const std::vector<double>& arguments) {
  unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
  std::vector<set_result> parts(thread_count);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t)
    threads.emplace_back([&, t] {
      set_result mine;
      for (std::size_t i = t; i < arguments.size(); i += thread_count) {
        switch (judged(f, arguments[i])) {
          case verdict::correctly_rounded:
            ++mine.correct;
            break;
          case verdict::wrong:
            ++mine.wrong;
            mine.wrong_arguments.push_back(arguments[i]);
            break;
          case verdict::undecided:
            ++mine.undecided;
            break;
        }
      }
      parts[t] = mine;
    });
  set_result all;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads[t].join();
    all.correct += parts[t].correct;
    all.wrong += parts[t].wrong;
    all.undecided += parts[t].undecided;
    all.wrong_arguments.insert(all.wrong_arguments.end(), parts[t].wrong_arguments.begin(),
                               parts[t].wrong_arguments.end());
  }
  return all;
}

// A digest (FNV-1a) of the library's results, to compare runs on other
// machines or with other variants of the library's code.
std::uint64_t digest_of_results(function f, const std::vector<double>& arguments) {
  std::uint64_t digest = 0xCBF29CE484222325ull;
  for (double x : arguments) {
    auto bits = std::bit_cast<std::uint64_t>(library_value(f, x));
    for (int byte = 0; byte < 8; ++byte) digest = (digest ^ ((bits >> (8 * byte)) & 0xFF)) * 0x100000001B3ull;
  }
  return digest;
}

void report(const char* name, function f, const std::vector<double>& arguments) {
  set_result result = judge_all(f, arguments);
  std::printf("%s\n  %zu values: %llu correctly rounded, %llu wrong, %llu undecided; results digest %016llx\n",
              name, arguments.size(), static_cast<unsigned long long>(result.correct),
              static_cast<unsigned long long>(result.wrong), static_cast<unsigned long long>(result.undecided),
              static_cast<unsigned long long>(digest_of_results(f, arguments)));
  for (std::size_t i = 0; i < result.wrong_arguments.size() && i < 5; ++i) {
    double x = result.wrong_arguments[i];
    std::printf("    %s(%a) = %a, %+.4f ulp from the exact value\n",
                f == function::exponential ? "exp" : "log", x, library_value(f, x), error_in_ulps(f, x));
  }
}

// Every log argument of ln Gamma(a) for a = 0.5, 1, ..., 16383 (half the
// degrees of freedom of p = 2 to 32767 variables).
std::vector<double> log_gamma_arguments() {
  recording = true;
  for (int degrees = 1; degrees <= 32766; ++degrees) log_gamma(degrees / 2.0);
  recording = false;
  return recorded_log_arguments;
}

std::vector<double> positive_floats(std::uint64_t count, std::uint64_t seed) {
  extended_agreement::random_bits random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    auto bits = static_cast<std::uint32_t>(random.next()) & 0x7FFFFFFFu;
    if (bits == 0 || bits >= 0x7F800000u) continue;
    values.push_back(static_cast<double>(std::bit_cast<float>(bits)));
  }
  return values;
}

std::vector<double> positive_doubles(std::uint64_t count, std::uint64_t seed) {
  extended_agreement::random_bits random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    std::uint64_t bits = random.next() & 0x7FFFFFFFFFFFFFFFull;
    if (bits == 0 || bits >= 0x7FF0000000000000ull) continue;
    values.push_back(std::bit_cast<double>(bits));
  }
  return values;
}

// exp's arguments from -745 to 709.7: half uniform over the range, half
// with random bits (so small magnitudes are as frequent as large ones).
std::vector<double> exponential_arguments(std::uint64_t count, std::uint64_t seed) {
  extended_agreement::random_bits random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    double x;
    if (random.coin()) {
      x = -745.0 + 1454.7 * static_cast<double>(random.next() >> 11) * 0x1p-53;
    } else {
      x = std::bit_cast<double>(random.next());
      if (!(std::fabs(x) < 709.7 && x > -745.0)) continue;
    }
    values.push_back(x);
  }
  return values;
}

}  // namespace
}  // namespace halvorne

int main(int argc, char** argv) {
  using namespace halvorne;
  std::uint64_t thousands = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  std::uint64_t count = thousands * 1000;
  report("log: arguments of ln Gamma, every degrees of freedom", function::logarithm, log_gamma_arguments());
  report("log: random positive floats", function::logarithm, positive_floats(count, 1));
  report("log: random positive doubles", function::logarithm, positive_doubles(count, 2));
  report("exp: random arguments from -745 to 709.7", function::exponential, exponential_arguments(count, 3));
  return 0;
}
