// The package's entry points: jobs made from measurements or from a
// covariance matrix by the job tool's own code, and the program's summary
// read back (the program itself, built with the package, analyses the jobs).
#include <Rcpp.h>

#if defined(__FAST_MATH__)
#error "built with fast math: the figures would not be the program's"
#endif

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "jobtool/covariance.h"
#include "jobtool/eigen_analysis.h"
#include "jobtool/job_writer.h"
#include "platform/extended/extended.h"

using namespace Rcpp;
namespace jobtool = halvorne::jobtool;

namespace {

// The hypothesised vector as the job tool takes it: the isometric vector
// 1/sqrt(p) in every element when none is given, else the one given
// divided by its length.
Eigen::VectorXd unit_vector(const NumericVector& given, int p) {
  Eigen::VectorXd b(p);
  if (given.size() == 0) {
    b.setConstant(1.0 / std::sqrt(static_cast<double>(p)));
    return b;
  }
  for (int i = 0; i < p; ++i) b[i] = given[i];
  return b / b.norm();
}

Eigen::MatrixXd eigen_matrix(const NumericMatrix& m) {
  Eigen::MatrixXd out(m.nrow(), m.ncol());
  for (int i = 0; i < m.nrow(); ++i)
    for (int j = 0; j < m.ncol(); ++j) out(i, j) = m(i, j);
  return out;
}

NumericMatrix r_matrix(const Eigen::MatrixXd& m) {
  NumericMatrix out(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    for (Eigen::Index j = 0; j < m.cols(); ++j) out(i, j) = m(i, j);
  return out;
}

NumericVector r_vector(const Eigen::VectorXd& v) {
  return NumericVector(v.data(), v.data() + v.size());
}

// The job and every figure of its making, from S (unrounded, symmetric),
// N, b and lambda (NA: the eigenvalue whose eigenvector is nearest b), as
// halvorne-job make writes it.
List job_parts(const Eigen::MatrixXd& S, long long N, const NumericVector& b_given, double lambda_wanted,
               const std::string& title_wanted) {
  const int p = static_cast<int>(S.rows());
  Eigen::VectorXd b = unit_vector(b_given, p);
  jobtool::eigen_summary eigen = jobtool::analyse_covariance(S);
  jobtool::nearest_eigenvector nearest = jobtool::nearest_to(eigen, b);
  bool lambda_given = !ISNAN(lambda_wanted);
  double lambda = lambda_given ? lambda_wanted : eigen.values[nearest.index];
  bool cut = false;
  std::string title = jobtool::job_title(title_wanted, cut);
  std::string text = jobtool::job_text(title, N, lambda, b, S);
  bool tiny = false;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) tiny = tiny || jobtool::loses_digits_in_float(S(i, j));
  List out;
  out["job"] = text;
  out["title"] = title;
  out["title_cut"] = cut;
  out["n"] = static_cast<double>(N);
  out["p"] = p;
  out["S"] = r_matrix(S);
  out["b"] = r_vector(b);
  out["lambda"] = lambda;
  out["lambda_given"] = lambda_given;
  out["component"] = nearest.index + 1;
  out["angle"] = nearest.angle;
  out["eigenvalues"] = r_vector(eigen.values);
  out["eigenvectors"] = r_matrix(eigen.vectors);
  out["positive_definite"] = eigen.positive_definite;
  out["condition"] = eigen.condition;
  out["trace"] = eigen.trace;
  out["tiny_covariances"] = tiny;
  return out;
}

}  // namespace

// The job from a table of measurements (specimens in rows, no missing
// values): the rows streamed into the job tool's covariance accumulator,
// each value first taken through the logarithm scale asks for (0 none,
// 1 natural, 2 base 10), exactly as halvorne-job make takes a table.
// [[Rcpp::export]]
List hv_job_from_data(NumericMatrix x, int scale, NumericVector b, double lambda, std::string title) {
  const int n = x.nrow(), p = x.ncol();
  jobtool::covariance_accumulator sums(p);
  std::vector<double> row(static_cast<std::size_t>(p));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) {
      double value = x(i, j);
      if (scale == 1) value = std::log(value);
      if (scale == 2) value = std::log10(value);
      row[static_cast<std::size_t>(j)] = value;
    }
    sums.add(row.data());
  }
  Eigen::MatrixXd S(p, p);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) S(i, j) = sums.covariance(i, j);
  List out = job_parts(S, sums.rows(), b, lambda, title);
  out["means"] = NumericVector(sums.means().begin(), sums.means().end());
  return out;
}

// The job from a covariance matrix S (symmetric) of n individuals.
// [[Rcpp::export]]
List hv_job_from_covariance(NumericMatrix S, double n, NumericVector b, double lambda, std::string title) {
  return job_parts(eigen_matrix(S), static_cast<long long>(n), b, lambda, title);
}

// Which extended arithmetic the package's copy of the program computes in.
// [[Rcpp::export]]
std::string hv_backend() { return HALVORNE_EXTENDED_IS_SOFTWARE ? "software" : "x87"; }

// The fields of the program's JSON summary lines, one vector per field in
// the program's order; a null or missing field is NA.
// [[Rcpp::export]]
List hv_parse_summary_json(CharacterVector lines) {
  const char* text_fields[] = {"file", "title", "outcome", "message"};
  const char* integer_fields[] = {"p", "N", "df"};
  const char* real_fields[] = {"lambda", "b_length", "chi_square", "probability"};
  const R_xlen_t n = lines.size();
  List out;
  std::vector<CharacterVector> texts(4, CharacterVector(n));
  for (auto& column : texts) column = CharacterVector(n);
  std::vector<IntegerVector> integers;
  for (int k = 0; k < 3; ++k) integers.push_back(IntegerVector(n));
  std::vector<NumericVector> reals;
  for (int k = 0; k < 4; ++k) reals.push_back(NumericVector(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    nlohmann::json record;
    try {
      record = nlohmann::json::parse(std::string(lines[i]));
    } catch (const nlohmann::json::exception& error) {
      stop("file: line " + std::to_string(i + 1) + " is not a JSON record: " + error.what());
    }
    if (!record.is_object()) stop("file: line " + std::to_string(i + 1) + " is not a JSON object");
    for (int k = 0; k < 4; ++k) {
      auto field = record.find(text_fields[k]);
      bool present = field != record.end() && field->is_string();
      texts[static_cast<std::size_t>(k)][i] =
          present ? String(field->get<std::string>(), CE_UTF8) : String(NA_STRING);
    }
    for (int k = 0; k < 3; ++k) {
      auto field = record.find(integer_fields[k]);
      bool present = field != record.end() && field->is_number_integer();
      integers[static_cast<std::size_t>(k)][i] = present ? field->get<int>() : NA_INTEGER;
    }
    for (int k = 0; k < 4; ++k) {
      auto field = record.find(real_fields[k]);
      bool present = field != record.end() && field->is_number();
      reals[static_cast<std::size_t>(k)][i] = present ? field->get<double>() : NA_REAL;
    }
  }
  return List::create(_["file"] = texts[0], _["title"] = texts[1], _["p"] = integers[0],
                      _["N"] = integers[1], _["lambda"] = reals[0], _["b_length"] = reals[1],
                      _["chi_square"] = reals[2], _["df"] = integers[2], _["probability"] = reals[3],
                      _["outcome"] = texts[2], _["message"] = texts[3]);
}

// The single-precision values of the summary's fields lambda, chi_square
// and probability: "%.9g" names each float, whose exact value is the
// nearest float to the number read.
// [[Rcpp::export]]
NumericVector hv_as_float(NumericVector values) {
  NumericVector out(values.size());
  for (R_xlen_t i = 0; i < values.size(); ++i)
    out[i] = ISNAN(values[i]) ? values[i] : static_cast<double>(static_cast<float>(values[i]));
  return out;
}

// A TSV field of the program's summary with its escapes (\t, \n, \r, \\)
// undone; anything else after a backslash is kept as it stands.
// [[Rcpp::export]]
CharacterVector hv_unescape_tsv(CharacterVector fields) {
  CharacterVector out(fields.size());
  for (R_xlen_t i = 0; i < fields.size(); ++i) {
    if (CharacterVector::is_na(fields[i])) {
      out[i] = NA_STRING;
      continue;
    }
    std::string field(fields[i]), plain;
    for (std::size_t k = 0; k < field.size(); ++k) {
      char c = field[k];
      if (c == '\\' && k + 1 < field.size()) {
        char next = field[k + 1];
        char meant = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next == '\\' ? '\\' : 0;
        if (meant != 0) {
          plain.push_back(meant);
          ++k;
          continue;
        }
      }
      plain.push_back(c);
    }
    out[i] = String(plain, CE_UTF8);
  }
  return out;
}

namespace {

// A JSON value as R holds it: an object a named list, an array a list, a
// number a double, a string a character string, true and false logicals,
// null NULL.
SEXP r_value(const nlohmann::json& value) {
  if (value.is_object()) {
    List out(value.size());
    CharacterVector names(value.size());
    R_xlen_t k = 0;
    for (auto item = value.begin(); item != value.end(); ++item, ++k) {
      names[k] = String(item.key(), CE_UTF8);
      out[k] = r_value(item.value());
    }
    out.attr("names") = names;
    return out;
  }
  if (value.is_array()) {
    List out(value.size());
    for (std::size_t k = 0; k < value.size(); ++k) out[static_cast<R_xlen_t>(k)] = r_value(value[k]);
    return out;
  }
  if (value.is_boolean()) return wrap(value.get<bool>());
  if (value.is_number()) return wrap(value.get<double>());
  if (value.is_string()) return CharacterVector::create(String(value.get<std::string>(), CE_UTF8));
  return R_NilValue;
}

}  // namespace

// One JSON document (halvorne-job test --json) as R lists.
// [[Rcpp::export]]
SEXP hv_parse_json(std::string text) {
  try {
    return r_value(nlohmann::json::parse(text));
  } catch (const nlohmann::json::exception& error) {
    stop(std::string("not a JSON document: ") + error.what());
  }
}
