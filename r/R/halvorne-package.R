#' halvorne: the program's test of a hypothesised eigenvector, from R
#'
#' Tests whether a hypothesised vector \eqn{b} (for allometry, the
#' isometric vector) is an eigenvector of the population covariance matrix
#' behind a sample covariance matrix \eqn{S} of \eqn{N} individuals:
#' \deqn{\chi^2 = (N - 1)(\lambda b' S^{-1} b + b' S b / \lambda - 2)}{chi-square = (N - 1) (lambda b'S^-1 b + b'S b / lambda - 2)}
#' with \eqn{p - 1} degrees of freedom.
#'
#' The package holds the program's own job reader and analysis, compiled
#' from the same sources and with the same arithmetic (every expression in
#' extended precision, no contraction into fused multiply-adds, no fast
#' math), so the single-precision figures it gives are the program's to the
#' bit; the job tool's covariance, eigen analysis and job writer make the
#' job from the measurements as \code{halvorne-job make} does.
#'
#' \itemize{
#'   \item \code{\link{eigenvector_test}}: the test, an \code{htest}.
#'   \item \code{\link{halvorne_job}}: a job file for the program.
#'   \item \code{\link{read_halvorne_summary}}: the program's summary table.
#'   \item \code{\link{halvorne_program}}: the program itself, as the package built it.
#' }
#' @keywords internal
#' @useDynLib halvorne, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
