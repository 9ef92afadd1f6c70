#' Write a job file for the program
#'
#' Writes the job that \code{halvorne-job make} writes for the same
#' measurements: the title line, \eqn{p}, \eqn{N} and \eqn{\lambda}, the
#' elements of \code{b} and the lower triangle of \eqn{S} row by row, each
#' real with nine significant digits of the float nearest to it, so that
#' the program stores that float. \code{halvorne FILE} then analyses it.
#'
#' @inheritParams eigenvector_test
#' @param file the job file to write; it is emptied first.
#' @param title the job's title; by default the expression given as
#'   \code{x} or \code{S}. Control characters become blanks and at most 80
#'   bytes are kept, as the program reads titles.
#' @return The job text, invisibly.
#' @examples
#' crabs <- MASS::crabs
#' job <- tempfile(fileext = ".job")
#' halvorne_job(crabs[crabs$sp == "O" & crabs$sex == "F", 4:8], job, log = TRUE,
#'              title = "orange females, log of FL RW CL CW BD")
#' cat(readLines(job), sep = "\n")
#' @export
halvorne_job <- function(x, file, b = "isometric", log = FALSE, S = NULL, n = NULL,
                         lambda = NULL, na.action = NULL, title = NULL) {
  if (missing(file) || !is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file))
    stop("file: must be the name of the job file to write", call. = FALSE)
  from_data <- !missing(x)
  check_source(from_data, S, n)
  default_title <- if (from_data) deparse1(substitute(x)) else deparse1(substitute(S))
  job_title <- check_title(title, default_title)
  lambda <- check_lambda(lambda)
  if (from_data) {
    scale <- log_scale(log)
    x <- measurement_matrix(x)
    kept <- apply_na_action(x, NULL, na.action)
    check_logarithms(kept$x, scale)
    if (nrow(kept$x) < 2L)
      stop("x: a sample covariance needs at least 2 rows", call. = FALSE)
    if (ncol(kept$x) < 2L) stop("x: the test needs at least 2 variables", call. = FALSE)
    parts <- refused_as_error(
      hv_job_from_data(kept$x, scale, check_vector(b, ncol(x)), lambda, job_title), "x")
  } else {
    S <- check_covariance(S)
    check_number(n, "n", above = 1, whole = TRUE)
    parts <- job_from_covariance(S, n, check_vector(b, ncol(S)), lambda, job_title)
  }
  if (parts$n <= parts$p)
    warning(sprintf("N = %d is not above p = %d: S is singular and the test cannot be trusted",
                    as.integer(parts$n), parts$p), call. = FALSE)
  warn_of_job(parts)
  connection <- file(file, open = "wb")
  on.exit(close(connection))
  writeBin(charToRaw(parts$job), connection)
  invisible(parts$job)
}
