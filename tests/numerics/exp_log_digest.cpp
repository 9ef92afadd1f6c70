// Digests of exp and log over seeded arguments, the program's own and the
// C library's, to compare machines: built for 64-bit ARM and run under
// emulation by make exp-log-arm, which compares the program's lines with
// those of the x86-64 build. Standard library only, so that it builds
// statically with a cross compiler.
//
// usage: exp_log_digest [SAMPLE_IN_THOUSANDS]   (default 1000 per sample)
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "numerics/exp_log.h"
#include "tests/numerics/exp_log_arguments.h"

namespace {

void print_digests(const char* name, const std::vector<double>& arguments, double (*ours)(double),
                   double (*library)(double)) {
  using halvorne::exp_log_arguments::results_digest;
  std::printf("program   %-38s %016llx\n", name, static_cast<unsigned long long>(results_digest(arguments, ours)));
  std::printf("C library %-38s %016llx\n", name,
              static_cast<unsigned long long>(results_digest(arguments, library)));
}

double library_exp(double x) { return std::exp(x); }
double library_log(double x) { return std::log(x); }

}  // namespace

int main(int argc, char** argv) {
  using namespace halvorne;
  std::uint64_t count = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000) * 1000;
  print_digests("log of random positive floats", exp_log_arguments::positive_floats(count, 1), correctly_rounded_log,
                library_log);
  print_digests("log of random positive doubles", exp_log_arguments::positive_doubles(count, 2),
                correctly_rounded_log, library_log);
  print_digests("exp from -745 to 709.7", exp_log_arguments::exponential_arguments(count, 3), correctly_rounded_exp,
                library_exp);
  return 0;
}
