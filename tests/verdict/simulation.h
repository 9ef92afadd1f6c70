// Seeded simulations of the verdict's claims, shared by the unit tests
// (few replications, loose bounds) and the validation program that writes
// docs/validation.md (many): samples of N normal individuals drawn one by
// one from a population with known covariance (not through the Bartlett
// path that the bootstrap uses), and the rates of rejection and coverage.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "verdict/analysis.h"
#include "verdict/bootstrap.h"
#include "verdict/random.h"
#include "verdict/verdict.h"

namespace halvorne::verdict::simulation {

// Streams of the simulated samples: far from the bootstrap's analysis numbers.
inline constexpr std::uint64_t SAMPLE_STREAMS = 1u << 20;

// A population: covariance Q diag(eigenvalues) Q' with Q a fixed rotation
// (Householder reflection of (1, ..., 1)/sqrt(p) onto e_1, so that the first
// component of the population is exactly the isometric vector).
struct population {
  Eigen::MatrixXd Sigma;
  Eigen::MatrixXd L;         // its lower Cholesky factor
  Eigen::VectorXd isometric;
  Eigen::MatrixXd vectors;   // columns: the population's eigenvectors
};

inline population population_with(const std::vector<double>& eigenvalues) {
  const int p = static_cast<int>(eigenvalues.size());
  population pop;
  pop.isometric = Eigen::VectorXd::Constant(p, 1.0 / std::sqrt(static_cast<double>(p)));
  Eigen::VectorXd v = pop.isometric - Eigen::VectorXd::Unit(p, 0);
  Eigen::MatrixXd Q = Eigen::MatrixXd::Identity(p, p);
  if (v.norm() > 0) Q -= 2.0 * v * v.transpose() / v.squaredNorm();
  pop.vectors = Q;  // column 0 = isometric
  Eigen::VectorXd l(p);
  for (int i = 0; i < p; ++i) l[i] = eigenvalues[static_cast<std::size_t>(i)];
  Eigen::MatrixXd Sigma = Q * l.asDiagonal() * Q.transpose();
  pop.Sigma = 0.5 * (Sigma + Sigma.transpose());
  pop.L = Eigen::LLT<Eigen::MatrixXd>(pop.Sigma).matrixL();
  return pop;
}

// The sample covariance (divisor N - 1) of N individuals L z, z standard
// normal, from the stream (seed, SAMPLE_STREAMS + cell, replication).
inline Eigen::MatrixXd sample_covariance(const population& pop, long long N, std::uint64_t seed,
                                         std::uint64_t cell, std::uint64_t replication) {
  const Eigen::Index p = pop.L.rows();
  stream draws(seed, SAMPLE_STREAMS + cell, replication);
  Eigen::VectorXd mean = Eigen::VectorXd::Zero(p);
  Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(p, p);
  Eigen::VectorXd z(p);
  for (long long n = 0; n < N; ++n) {
    for (Eigen::Index i = 0; i < p; ++i) z[i] = draws.normal();
    Eigen::VectorXd x = pop.L * z;
    Eigen::VectorXd delta = x - mean;
    mean += delta / static_cast<double>(n + 1);
    sums += delta * (x - mean).transpose();
  }
  Eigen::MatrixXd S = sums / static_cast<double>(N - 1);
  return 0.5 * (S + S.transpose());
}

inline sample as_sample(const Eigen::MatrixXd& S, long long N) {
  sample s;
  s.p = static_cast<int>(S.rows());
  s.N = N;
  s.S.assign(S.data(), S.data() + S.size());
  return s;
}

inline std::vector<double> as_vector(const Eigen::VectorXd& b) { return {b.data(), b.data() + b.size()}; }

struct rate {
  long long hits = 0;
  long long trials = 0;
  double value() const { return trials ? static_cast<double>(hits) / static_cast<double>(trials) : 0.0; }
  // The Monte-Carlo standard error of the rate.
  double error() const {
    double r = value();
    return trials ? std::sqrt(r * (1.0 - r) / static_cast<double>(trials)) : 0.0;
  }
};

struct size_result {
  rate large_sample;  // chi-square p <= alpha
  rate bootstrap;     // bootstrap p <= alpha
};

inline void add(size_result& to, const size_result& one) {
  to.large_sample.hits += one.large_sample.hits;
  to.large_sample.trials += one.large_sample.trials;
  to.bootstrap.hits += one.bootstrap.hits;
  to.bootstrap.trials += one.bootstrap.trials;
}

// The options of replication r of a cell: B bootstrap replicates on one
// thread (replications are spread instead), the seed the cell's and r's.
inline options replication_options(int B, std::uint64_t cell, int r) {
  options chosen;
  chosen.bootstrap = B;
  chosen.threads = 1;
  chosen.seed = mix64(cell * 1000003u + static_cast<std::uint64_t>(r));
  return chosen;
}

// One replication under the hypothesis (b the population's first
// component): whether each test rejects at alpha = 0.05. B = 0 leaves out
// the bootstrap, which runs on one thread (replications are spread instead).
inline size_result size_of_one(const population& pop, long long N, int r, int B, std::uint64_t cell) {
  size_result out;
  const options chosen = replication_options(B, cell, r);
  const double alpha = 1.0 - chosen.level;
  Eigen::MatrixXd S = sample_covariance(pop, N, 1, cell, static_cast<std::uint64_t>(r));
  test_result t = analyse(as_sample(S, N), as_vector(pop.isometric), chosen);
  out.large_sample = {t.p_value <= alpha ? 1 : 0, 1};
  if (t.bootstrap) out.bootstrap = {t.bootstrap->p_value <= alpha ? 1 : 0, 1};
  return out;
}

inline size_result size_of(const population& pop, long long N, int replications, int B, std::uint64_t cell) {
  size_result out;
  for (int r = 0; r < replications; ++r) add(out, size_of_one(pop, N, r, B, cell));
  return out;
}

// b off the population's first component (its elements scaled by 1, 1.1,
// 1.2 in turn), so that the coefficients are not all 1.
inline Eigen::VectorXd leaning_b(const population& pop) {
  Eigen::VectorXd b = pop.vectors.col(0);
  for (Eigen::Index i = 0; i < b.size(); ++i) b[i] *= 1.0 + 0.1 * static_cast<double>(i % 3);
  return b / b.norm();
}

// One replication: how many of the coefficient intervals cover the
// population's coefficients, of how many (none when the sample's nearest
// component is not the first).
inline rate coverage_of_one(const population& pop, long long N, int r, std::uint64_t cell) {
  rate covered;
  options chosen;
  chosen.bootstrap = 0;
  const Eigen::VectorXd truth = pop.vectors.col(0);
  const Eigen::VectorXd b = leaning_b(pop);
  Eigen::MatrixXd S = sample_covariance(pop, N, 1, cell, static_cast<std::uint64_t>(r));
  test_result t = analyse(as_sample(S, N), as_vector(b), chosen);
  if (t.component != 0) return covered;
  for (std::size_t i = 0; i < t.coefficients.size(); ++i) {
    double wanted = truth[static_cast<Eigen::Index>(i)] / b[static_cast<Eigen::Index>(i)];
    covered.trials++;
    covered.hits += t.coefficients[i].conf_low <= wanted && wanted <= t.coefficients[i].conf_high;
  }
  return covered;
}

inline rate coverage_of(const population& pop, long long N, int replications, std::uint64_t cell) {
  rate covered;
  for (int r = 0; r < replications; ++r) {
    rate one = coverage_of_one(pop, N, r, cell);
    covered.hits += one.hits;
    covered.trials += one.trials;
  }
  return covered;
}

// A population whose first component leans from the isometric vector by
// degrees toward its second; b is set to the isometric vector.
inline population tilted(const std::vector<double>& eigenvalues, double degrees, Eigen::VectorXd& b) {
  population pop = population_with(eigenvalues);
  b = pop.isometric;
  const Eigen::Index p = pop.Sigma.rows();
  double t = degrees * 3.14159265358979323846 / 180.0;
  Eigen::VectorXd u = pop.vectors.col(0), w = pop.vectors.col(1);
  Eigen::MatrixXd R = Eigen::MatrixXd::Identity(p, p) +
                      (std::cos(t) - 1.0) * (u * u.transpose() + w * w.transpose()) +
                      std::sin(t) * (w * u.transpose() - u * w.transpose());
  pop.vectors = R * pop.vectors;
  Eigen::VectorXd l(p);
  for (Eigen::Index i = 0; i < p; ++i) l[i] = eigenvalues[static_cast<std::size_t>(i)];
  Eigen::MatrixXd Sigma = pop.vectors * l.asDiagonal() * pop.vectors.transpose();
  pop.Sigma = 0.5 * (Sigma + Sigma.transpose());
  pop.L = Eigen::LLT<Eigen::MatrixXd>(pop.Sigma).matrixL();
  return pop;
}

// One replication of the large-sample test of b under pop: rejected?
inline bool rejected_once(const population& pop, const Eigen::VectorXd& b, long long N, int r,
                          std::uint64_t cell) {
  options chosen;
  chosen.bootstrap = 0;
  Eigen::MatrixXd S = sample_covariance(pop, N, 1, cell, static_cast<std::uint64_t>(r));
  return analyse(as_sample(S, N), as_vector(b), chosen).rejected;
}

// The power the sample-size rule gives at N for a sample equal to the
// population.
inline double predicted_power(const population& pop, const Eigen::VectorXd& b, long long N) {
  options chosen;
  chosen.bootstrap = 0;
  chosen.power = true;
  return analyse(as_sample(pop.Sigma, N), as_vector(b), chosen).power->power_at_n;
}

// One replication of the test in every group under the hypothesis: groups
// of the sizes given, each from pop (b its first component).
inline size_result group_size_of_one(const population& pop, const std::vector<long long>& sizes, int r,
                                     int B, std::uint64_t cell) {
  size_result out;
  const options chosen = replication_options(B, cell, r);
  const double alpha = 1.0 - chosen.level;
  std::vector<group_sample> groups;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    Eigen::MatrixXd S = sample_covariance(pop, sizes[g], 1, cell * 16 + g, static_cast<std::uint64_t>(r));
    groups.push_back({"g" + std::to_string(g), as_sample(S, sizes[g])});
  }
  group_test_result t = analyse_groups(groups, as_vector(pop.isometric), chosen);
  out.large_sample = {t.p_value <= alpha ? 1 : 0, 1};
  if (t.bootstrap) out.bootstrap = {t.bootstrap->p_value <= alpha ? 1 : 0, 1};
  return out;
}

inline size_result group_size_of(const population& pop, const std::vector<long long>& sizes,
                                 int replications, int B, std::uint64_t cell) {
  size_result out;
  for (int r = 0; r < replications; ++r) add(out, group_size_of_one(pop, sizes, r, B, cell));
  return out;
}

}  // namespace halvorne::verdict::simulation
