// The seeded simulations behind docs/validation.md: the size of the
// large-sample and of the bootstrap test, the coverage of the coefficient
// intervals, the sample-size rule against simulated power, and the test in
// every group; with the Monte-Carlo error of every rate, and the time of the
// bootstrap per 1000 replicates. Replications are spread over threads, each
// with its own streams, so the tables do not depend on their number.
// usage: verdict_validation [--replications=R] [--bootstrap=B] [--threads=T] [--timing] OUTPUT
// (--timing: the time of the bootstrap alone, no simulations)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/verdict/simulation.h"

namespace {

using namespace halvorne::verdict;
using namespace halvorne::verdict::simulation;

// The seed named in the report's heading, so that a reader can tell which run the tables belong
// to.
constexpr std::uint64_t SEED = 20270119;

// The defaults of the command line; main refuses a count below 1. The bootstrap default keeps (B +
// 1) * 0.05 whole, here 200 * 0.05 = 10, as the report's introduction says of the size; another
// default should keep that property.
struct settings {
  int replications = 10000;
  int bootstrap = 199;
  int threads = 8;
  bool timing_only = false;
};

// Runs count replications of work(r) -> hits (0 or 1 each of its counts)
// over the threads; the sums are independent of the order.
template <class Work>
std::vector<long long> spread(int count, int threads, int counters, Work work) {
  // One row of counters per thread, so that work adds to its row without a lock. All rows exist
  // before the first thread starts and none is added later, so the references handed to work stay
  // valid.
  std::vector<std::vector<long long>> partial(static_cast<std::size_t>(threads),
                                              std::vector<long long>(static_cast<std::size_t>(counters), 0));
  // Hands out each replication number once. A thread stops at the first number at or above count,
  // so next ends above count by up to the number of threads less one.
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Which thread gets r depends on scheduling, so work must draw from r and never from the
      // thread. The threads share one work object, captured by reference, so it may write only to
      // the row it is given. An exception that leaves work ends the program.
      for (int r; (r = next.fetch_add(1)) < count;) work(r, partial[static_cast<std::size_t>(t)]);
    });
  // The rows may be read only after every join; the threads also hold references to locals of this
  // function, which must outlive them.
  for (std::thread& thread : pool) thread.join();
  std::vector<long long> sums(static_cast<std::size_t>(counters), 0);
  for (const auto& p : partial)
    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] += p[c];
  return sums;
}

// The error is the binomial one. 500 hits in 10000 trials give r = 0.05 and e = sqrt(0.05 * 0.95 /
// 10000) = 0.00218, printed as 0.0500 ± 0.0022. No trials give two zeros in place of a division by
// zero.
std::string rate_text(long long hits, long long trials) {
  double r = trials ? static_cast<double>(hits) / static_cast<double>(trials) : 0.0;
  double e = trials ? std::sqrt(r * (1.0 - r) / static_cast<double>(trials)) : 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f ± %.4f", r, e);
  return buffer;
}

// A population of the tables: the text of its row and its eigenvalues, largest first. Their number
// is p.
struct named_population {
  std::string name;
  std::vector<double> eigenvalues;
};

// Eigenvalues like those of the example table (log measurements of 40
// specimens: 0.196, 0.0040, 0.0024, ...), cut to p, and a case with
// l1/l2 = 1.2.
std::vector<named_population> populations() {
  std::vector<double> example{0.195609, 0.00396359, 0.00240437, 0.00222786,
                              0.00191993, 0.00131670, 0.000939649, 0.000772554};
  // The order counts: power_table takes entry 2 (p = 8) and group_table entry 1 (p = 5) by
  // position, so a new population belongs at the end.
  return {
      {"p = 3, example-like", {example.begin(), example.begin() + 3}},
      {"p = 5, example-like", {example.begin(), example.begin() + 5}},
      {"p = 8, example-like", example},
      {"p = 5, l1/l2 = 1.2", {1.2, 1.0, 0.3, 0.2, 0.1}},
  };
}

// The hypothesis holds in every cell, since b is the population's own first component. Each
// rejection is therefore a false one, and the share of rejections estimates the size of the test.
void size_table(std::ostream& out, const settings& s) {
  const long long sizes[] = {10, 15, 25, 50, 100, 400};
  out << "## Size at alpha = 0.05\n\n"
      << "b is the population's first component. Each cell: " << s.replications
      << " replications, each a sample of N normal individuals drawn one by one; the bootstrap with B = "
      << s.bootstrap << " replicates in every replication. Rate ± its Monte-Carlo standard error.\n\n"
      << "| population | N | large-sample test | bootstrap test |\n|---|---|---|---|\n";
  // Cell numbers keep the simulations of different cells apart. The tables start at 100, 200, 300
  // and 400 and count up by one; the longest takes 24 numbers (101 to 124), so no two tables share
  // one.
  std::uint64_t cell = 100;
  int cells = 0, within = 0;
  double worst = 0.0, worst_large = 0.0;
  for (const named_population& np : populations()) {
    population pop = population_with(np.eigenvalues);
    for (long long N : sizes) {
      // Counted before the skip below, so that a size left out still uses up its number and the
      // later cells keep theirs.
      ++cell;
      // observed_analysis refuses N at or below p. The smallest size here, 10, lies above the
      // largest p, 8, so the guard matters once a larger population or a smaller size is added.
      if (N <= static_cast<long long>(np.eigenvalues.size())) continue;
      auto sums = spread(s.replications, s.threads, 2, [&](int r, std::vector<long long>& hits) {
        size_result one = size_of_one(pop, N, r, s.bootstrap, cell);
        hits[0] += one.large_sample.hits;
        hits[1] += one.bootstrap.hits;
      });
      out << "| " << np.name << " | " << N << " | " << rate_text(sums[0], s.replications) << " | "
          << rate_text(sums[1], s.replications) << " |\n";
      // Each finished row goes to the file at once, so a long run can be followed and keeps its
      // rows if it is stopped.
      out.flush();
      std::fprintf(stderr, "size: %s, N = %lld done\n", np.name.c_str(), N);
      double boot = static_cast<double>(sums[1]) / s.replications;
      double large = static_cast<double>(sums[0]) / s.replications;
      // The bootstrap summary leaves out N = 10, which makes 4 populations times 5 sizes, 20
      // cells, while worst_large below takes in every size. A rate of 0.0583 departs by 0.0083 and
      // counts as within; 0.0612 departs by 0.0112 and does not.
      if (N >= 15) {
        ++cells;
        within += std::fabs(boot - 0.05) <= 0.01 ? 1 : 0;
        worst = std::max(worst, std::fabs(boot - 0.05));
      }
      worst_large = std::max(worst_large, large);
    }
  }
  char summary[400];
  // Only the four figures are computed. The closing words on p and N are fixed text, to be
  // compared with the table whenever the populations or sizes change.
  std::snprintf(summary, sizeof summary,
                "\nThe bootstrap test's size lies within 0.05 ± 0.01 in %d of the %d cells with N ≥ 15 (the "
                "largest departure from 0.05 is %.4f); the large-sample test rejects up to %.4f of the time, "
                "its departure growing with p and shrinking with N.\n\n",
                within, cells, worst, worst_large);
  out << summary;
}

void coverage_table(std::ostream& out, const settings& s) {
  // The sizes start at 15, above the largest p of 8, so this table needs no check of N against p.
  const long long sizes[] = {15, 25, 50, 100, 400};
  out << "## Coverage of the 95 % coefficient intervals\n\n"
      << "b leans off the population's first component (its elements scaled by 1, 1.1, 1.2 in turn), so the "
         "coefficients e_1,i / b_i differ from 1. Each cell: " << s.replications
      << " replications; the rate over all variables (each interval on its own). Replications in which "
         "the sample's nearest component was not the first are left out.\n\n"
      << "| population | N | coverage |\n|---|---|---|\n";
  std::uint64_t cell = 200;
  for (const named_population& np : populations()) {
    population pop = population_with(np.eigenvalues);
    for (long long N : sizes) {
      ++cell;
      auto sums = spread(s.replications, s.threads, 2, [&](int r, std::vector<long long>& hits) {
        rate one = coverage_of_one(pop, N, r, cell);
        hits[0] += one.hits;
        // The trials are summed along with the hits because their number is not known beforehand:
        // a replication left out adds none. The rate below is therefore taken over sums[1] and not
        // over the replications.
        hits[1] += one.trials;
      });
      out << "| " << np.name << " | " << N << " | " << rate_text(sums[0], sums[1]) << " |\n";
      out.flush();
    }
  }
  // This conclusion is fixed text too: its figures for N and l1/l2 do not follow the table by
  // themselves.
  out << "\nThe intervals rest on the large-sample covariance of e_1, which needs the first eigenvalue well "
         "apart from the second: where l1/l2 = 1.2 they cover less than their level even at N = 400, and "
         "there `halvorne-job test` warns that component 1 is poorly separated from component 2. With the "
         "example-like eigenvalues they cover near 95 % from N = 50 on, somewhat less below.\n\n";
}

// Here the hypothesis is false by a known angle, so the share of rejections is the power, to be
// set beside what the sample-size rule predicts.
void power_table(std::ostream& out, const settings& s) {
  const long long sizes[] = {25, 50, 100, 200};
  const double tilts[] = {2.0, 4.0};
  out << "## The sample-size rule against simulated power\n\n"
      << "The population's first component leans from the isometric b toward its second by the angle given "
         "(p = 8, example-like eigenvalues). Predicted: the power the rule gives at N for a sample equal to "
         "the population (non-central chi-square, non-centrality T(N) of the population). Simulated: the "
         "large-sample test's rejection rate at alpha = 0.05 over " << s.replications
      << " samples. The rule takes the large-sample test for exact, so at small N, where that test is "
         "liberal, the simulated rate lies above the prediction.\n\n"
      << "| lean | N | predicted | simulated |\n|---|---|---|---|\n";
  std::uint64_t cell = 300;
  for (double tilt : tilts) {
    Eigen::VectorXd b;
    // b is empty until this call fills it; the population and b belong together for every N of
    // this lean.
    population pop = tilted(populations()[2].eigenvalues, tilt, b);
    for (long long N : sizes) {
      ++cell;
      auto sums = spread(s.replications, s.threads, 1, [&](int r, std::vector<long long>& hits) {
        hits[0] += rejected_once(pop, b, N, r, cell) ? 1 : 0;
      });
      char predicted[32];
      // The prediction comes from the population, b and N without a draw, so it has no Monte-Carlo
      // error and is printed without one.
      std::snprintf(predicted, sizeof predicted, "%.4f", predicted_power(pop, b, N));
      out << "| " << tilt << "° | " << N << " | " << predicted << " | " << rate_text(sums[0], s.replications) << " |\n";
      out.flush();
    }
  }
  out << "\n";
}

void group_table(std::ostream& out, const settings& s) {
  // Three equal designs and one unequal. Each group size must exceed p = 5, and the rows print
  // exactly two sizes per design.
  const std::vector<std::vector<long long>> designs{{15, 15}, {25, 25}, {50, 50}, {15, 40}};
  out << "## The test in every group, size at alpha = 0.05\n\n"
      << "Two groups from the same population (p = 5, example-like), b its first component; each cell "
      << s.replications << " replications, the bootstrap with B = " << s.bootstrap << ".\n\n"
      << "| group sizes | large-sample test | bootstrap test |\n|---|---|---|\n";
  population pop = population_with(populations()[1].eigenvalues);
  std::uint64_t cell = 400;
  for (const auto& design : designs) {
    ++cell;
    auto sums = spread(s.replications, s.threads, 2, [&](int r, std::vector<long long>& hits) {
      size_result one = group_size_of_one(pop, design, r, s.bootstrap, cell);
      // The rate divides by the replications and not by the groups, so a replication may add at
      // most 1 for its whole design.
      hits[0] += one.large_sample.hits;
      hits[1] += one.bootstrap.hits;
    });
    out << "| " << design[0] << " and " << design[1] << " | " << rate_text(sums[0], s.replications) << " | "
        << rate_text(sums[1], s.replications) << " |\n";
    out.flush();
    std::fprintf(stderr, "groups: %lld and %lld done\n", design[0], design[1]);
  }
  out << "\n";
}

// The time of 1000 bootstrap replicates (the whole analysis with B = 1000
// less the same without the bootstrap) at p = 8, 30, 100, on one thread and
// on the threads given: a sample of N = 3p from eigenvalues 1/j.
void timing_table(std::ostream& out, const settings& s) {
  out << "## Time of the bootstrap per 1000 replicates\n\n"
      << "Wall-clock time of 1000 replicates (the analysis with B = 1000, less the analysis alone), N = 3p, "
         "eigenvalues 1/j; the best of 3 runs, on the machine that ran this (a machine shared "
         "with other work gives upper bounds).\n\n"
      << "| p | 1 thread | " << s.threads << " threads |\n|---|---|---|\n";
  for (int p : {8, 30, 100}) {
    std::vector<double> l;
    for (int j = 1; j <= p; ++j) l.push_back(1.0 / j);
    population pop = population_with(l);
    const long long N = 3 * p;
    // One sample serves every run at this p, so the runs differ only in B and in the threads. N =
    // 3p, for example 24 at p = 8, keeps N above p as the analysis requires.
    Eigen::MatrixXd S = sample_covariance(pop, N, 1, 900 + static_cast<std::uint64_t>(p), 0);
    auto seconds = [&](int threads, int B) {
      options chosen;
      chosen.bootstrap = B;
      chosen.threads = threads;
      // Larger than any run, so the first one replaces it. The least of the three is kept because
      // other work on the machine can only add time.
      double best = 1e300;
      for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        analyse(as_sample(S, N), as_vector(pop.isometric), chosen);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
      }
      return best;
    };
    // The analysis without replicates, timed once and taken off both columns: 0.250 s in all less
    // 0.010 s alone gives 0.240 s for the replicates.
    double alone = seconds(1, 0);
    char row[160];
    std::snprintf(row, sizeof row, "| %d | %.3f s | %.3f s |\n", p, seconds(1, 1000) - alone,
                  seconds(s.threads, 1000) - alone);
    out << row;
    out.flush();
  }
  out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    // atoi gives 0 for text that is not a number, so --replications=abc ends in the usage message
    // below. When an option is repeated, the last one holds.
    if (std::strncmp(argv[i], "--replications=", 15) == 0) s.replications = std::atoi(argv[i] + 15);
    else if (std::strncmp(argv[i], "--bootstrap=", 12) == 0) s.bootstrap = std::atoi(argv[i] + 12);
    else if (std::strncmp(argv[i], "--threads=", 10) == 0) s.threads = std::atoi(argv[i] + 10);
    else if (std::strcmp(argv[i], "--timing") == 0) s.timing_only = true;
    else output = argv[i];
  }
  // Exit status 2 means a wrong command line; 1 means that the output stream failed.
  if (output == nullptr || s.replications < 1 || s.bootstrap < 1 || s.threads < 1) {
    std::fprintf(stderr,
                 "usage: verdict_validation [--replications=R] [--bootstrap=B] [--threads=T] [--timing] OUTPUT\n");
    return 2;
  }
  std::ofstream out(output);
  if (s.timing_only) {
    timing_table(out, s);
    return out ? 0 : 1;
  }
  auto start = std::chrono::steady_clock::now();
  out << "# Validation of halvorne-job test by seeded simulation\n\n"
      << "Written by `make validation` (tests/verdict/validation.cpp, seed " << SEED
      << "); the same tables on every machine and for any number of threads. Every rate is given with its "
         "Monte-Carlo standard error, sqrt(r(1 − r)/replications).\n\n"
      << "With B = " << s.bootstrap << " the bootstrap probability takes the values k/" << s.bootstrap + 1
      << "; since (B + 1) × 0.05 is a whole number the bootstrap test's size is exactly that of a test with "
         "B infinite, up to the Monte-Carlo error; a smaller B costs power, not size. `halvorne-job test` "
         "uses B = 9999 by default.\n\n";
  // The tables run one after another on the same stream; threads work only inside a cell. Each
  // table sets its own cell numbers, so changing this order moves the sections but not the
  // simulated figures.
  size_table(out, s);
  coverage_table(out, s);
  power_table(out, s);
  group_table(out, s);
  timing_table(out, s);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  out << "The simulations took " << static_cast<long long>(took.count()) << " s on " << s.threads
      << " threads.\n";
  // A file that could not be opened, or an earlier write that failed, leaves the stream in a
  // failed state, which is reported only here, after all the work.
  return out ? 0 : 1;
}
