#' Test a hypothesised eigenvector of a covariance matrix
#'
#' Tests whether \code{b} is an eigenvector, with eigenvalue
#' \eqn{\lambda}, of the population covariance matrix behind the sample
#' covariance matrix \eqn{S} of \eqn{N} individuals:
#' \deqn{T = (N - 1)(\lambda b' S^{-1} b + b' S b / \lambda - 2)}{T = (N - 1) (lambda b'S^-1 b + b'S b / lambda - 2)}
#' with \eqn{p - 1} degrees of freedom, \eqn{\lambda} being the eigenvalue
#' of \eqn{S} whose eigenvector is nearest to \code{b} (for the isometric
#' vector and log-measurements, usually the first principal component).
#'
#' The job is made from the measurements exactly as \code{halvorne-job make}
#' makes it (the covariance with divisor \eqn{N - 1} in one pass, the
#' eigenvalues in double precision, every real of the job the float nearest
#' to it), and the program's own reader and analysis, compiled into the
#' package, give its single-precision figures, to the bit those of its
#' report and of \code{halvorne --summary}. They run in a child process, so
#' that a job on which the program would end (a fatal numerical error, an
#' arithmetic trap) is told in \code{program$outcome} and not suffered.
#'
#' The \code{htest} block holds the statistic in double precision from the
#' unrounded \eqn{S}; \code{program} holds the program's figures.
#'
#' @param x a numeric matrix or data frame of measurements, specimens in
#'   rows and variables in columns (the interface of \code{prcomp}). Leave
#'   it out when \code{S} and \code{n} are given.
#' @param b the hypothesised vector: \code{"isometric"} (\eqn{1/\sqrt{p}} in
#'   every element) or a numeric vector with one element per variable,
#'   which is divided by its length.
#' @param log \code{FALSE}, \code{TRUE} for the natural logarithms of the
#'   measurements (as allometry uses them), or \code{10} for base-10
#'   logarithms; taken as \code{halvorne-job make --log} takes them.
#' @param S,n a covariance matrix and the number of individuals behind it,
#'   instead of \code{x}.
#' @param lambda the eigenvalue to test with, instead of the eigenvalue of
#'   \eqn{S} whose eigenvector is nearest to \code{b}.
#' @param group a factor (or a vector taken as one) of the rows of \code{x}:
#'   the test in each group, the pooled within-group matrix, and the test
#'   that \code{b} is the direction in every group, \eqn{\sum_g T_g} with
#'   \eqn{G(p - 1)} degrees of freedom.
#' @param na.action what to do with rows holding a missing value
#'   (\code{na.omit}, \code{na.exclude}, \code{na.fail}); by default
#'   \code{getOption("na.action")}.
#' @param title the job's title (at most 80 bytes are kept); by default
#'   the expression given as \code{x} or \code{S}.
#' @return An object of class \code{c("eigenvector_test", "htest")}:
#'   \item{statistic}{\eqn{T} in double precision.}
#'   \item{parameter}{the degrees of freedom, \eqn{p - 1}.}
#'   \item{p.value}{the upper tail of chi-square at \eqn{T}.}
#'   \item{estimate}{the angle in degrees between the lines of \code{b} and
#'     of the eigenvector nearest to it.}
#'   \item{null.value}{0 degrees: \code{b} is an eigenvector.}
#'   \item{method, data.name, alternative}{as in every \code{htest}.}
#'   \item{program}{the program's figures: \code{chi_square},
#'     \code{probability} and \code{lambda} (the single-precision values of
#'     its report), \code{shown_chi_square} and \code{shown_probability}
#'     (as the report prints them), \code{b_length}, \code{outcome}
#'     (\code{"ok"}, \code{"refused"}, \code{"fatal"}, \code{"trap"} or
#'     \code{"incomplete"}) and \code{message}.}
#'   \item{job}{the job text, as \code{\link{halvorne_job}} writes it.}
#'   \item{S, n, p, b, lambda, component, eigenvalues, eigenvectors,
#'     variables, condition}{the covariance matrix, the sample size, the
#'     unit \code{b}, the eigenvalue tested and the number of its component,
#'     every eigenvalue (largest first) and eigenvector, the variables'
#'     names and the condition number of \eqn{S}.}
#'   \item{coefficients}{per variable, the ratio of the eigenvector's
#'     element to \code{b}'s (for the isometric vector, 1 is isometric and
#'     above 1 grows faster than overall size), or the elements themselves
#'     when an element of \code{b} is 0.}
#'   \item{groups, pooled}{with \code{group}: the test of each group and of
#'     the pooled within-group matrix.}
#' @seealso \code{\link{halvorne_job}}, \code{\link{summary.eigenvector_test}},
#'   \code{\link{plot.eigenvector_test}}.
#' @examples
#' crabs <- MASS::crabs
#' blue_males <- crabs[crabs$sp == "B" & crabs$sex == "M", c("FL", "RW", "CL", "CW", "BD")]
#' test <- eigenvector_test(blue_males, log = TRUE)
#' test
#' test$program$shown_chi_square
#'
#' # The same from the covariance matrix and the sample size.
#' eigenvector_test(S = cov(log(blue_males)), n = nrow(blue_males))
#'
#' # Every species and sex at once.
#' by_group <- eigenvector_test(log(crabs[4:8]), group = interaction(crabs$sp, crabs$sex))
#' summary(by_group)
#' @export
eigenvector_test <- function(x, b = "isometric", log = FALSE, S = NULL, n = NULL,
                             lambda = NULL, group = NULL, na.action = NULL, title = NULL) {
  from_data <- !missing(x)
  if (from_data && (!is.null(S) || !is.null(n)))
    stop("x: give either x, or S and n, not both", call. = FALSE)
  if (!from_data && (is.null(S) || is.null(n)))
    stop("x: give the measurements x, or the covariance matrix S and its sample size n",
         call. = FALSE)
  data.name <- if (from_data) deparse1(substitute(x)) else
    paste0(deparse1(substitute(S)), ", n = ", deparse1(substitute(n)))
  job_title <- check_title(title, data.name)
  lambda <- check_lambda(lambda)
  if (from_data) {
    scale <- log_scale(log)
    x <- measurement_matrix(x)
    if (!is.null(group)) {
      if (length(group) != nrow(x))
        stop(sprintf("group: must have one element per row of x (%d); it has %d",
                     nrow(x), length(group)), call. = FALSE)
      group <- as.factor(group)
    }
    kept <- apply_na_action(x, group, na.action)
    check_logarithms(kept$x, scale)
    bv <- check_vector(b, ncol(x))
    if (!is.null(kept$group))
      return(group_test(kept$x, kept$group, bv, scale, lambda, job_title, data.name, kept$na.action))
    parts <- job_from_data(kept$x, scale, bv, lambda, job_title)
    test <- one_test(parts, colnames(x), data.name)
    test$na.action <- kept$na.action
    return(test)
  }
  if (!is.null(group)) stop("group: needs the measurements x", call. = FALSE)
  S <- check_covariance(S)
  check_number(n, "n", above = ncol(S), whole = TRUE)
  parts <- job_from_covariance(S, n, check_vector(b, ncol(S)), lambda, job_title)
  one_test(parts, colnames(S), data.name)
}

# The job tool's making of a job, its refusals as errors of the caller.
job_from_data <- function(x, scale, b, lambda, title) {
  if (nrow(x) <= ncol(x))
    stop(sprintf("x: %d rows of %d variables; the test needs more rows than variables",
                 nrow(x), ncol(x)), call. = FALSE)
  if (ncol(x) < 2L) stop("x: the test needs at least 2 variables", call. = FALSE)
  refused_as_error(hv_job_from_data(x, scale, b, lambda, title), "x")
}

job_from_covariance <- function(S, n, b, lambda, title) {
  refused_as_error(hv_job_from_covariance(S, n, b, lambda, title), "S")
}

refused_as_error <- function(expr, name) {
  tryCatch(expr, error = function(e)
    stop(sprintf("%s: %s", name, conditionMessage(e)), call. = FALSE))
}

# The coefficients of the eigenvector tested: e_k,i / b_i, or the elements
# when an element of b is 0; e_k taken with b . e_k >= 0.
coefficient_table <- function(parts, variables) {
  e <- parts$eigenvectors[, parts$component]
  if (sum(e * parts$b) < 0) e <- -e
  ratios <- all(parts$b != 0)
  data.frame(term = variables,
             estimate = if (ratios) e / parts$b else e,
             std.error = NA_real_, conf.low = NA_real_, conf.high = NA_real_,
             null.value = if (ratios) 1 else parts$b,
             kind = if (ratios) "ratio" else "element",
             stringsAsFactors = FALSE)
}

# Warnings of what makes the program's figures, or the test, doubtful.
warn_of_job <- function(parts, label = "") {
  where <- if (nzchar(label)) paste0(label, ": ") else ""
  if (!parts$positive_definite)
    warning(where, "S is not positive definite: the test cannot be trusted", call. = FALSE)
  else if (parts$condition > 1e4)
    warning(sprintf("%sthe condition number of S is %.3g: the program's single-precision figures lose digits",
                    where, parts$condition), call. = FALSE)
  if (parts$tiny_covariances)
    warning(where, "some covariances are too small for single precision and lose digits; rescale the data",
            call. = FALSE)
}

# One test from the made job: the double-precision statistic, the program's
# figures, and what the job was made from.
one_test <- function(parts, variables, data.name, label = "") {
  warn_of_job(parts, label)
  program <- hv_program(parts$job, parts$title)
  if (program$outcome != "ok")
    warning(sprintf("%sthe program's analysis ended %s: %s",
                    if (nzchar(label)) paste0(label, ": ") else "", program$outcome,
                    program$message), call. = FALSE)
  names(parts$b) <- variables
  dimnames(parts$S) <- list(variables, variables)
  rownames(parts$eigenvectors) <- variables
  colnames(parts$eigenvectors) <- paste0("PC", seq_len(parts$p))
  structure(list(
    statistic = c("chi-squared" = parts$statistic),
    parameter = c(df = parts$p - 1L),
    p.value = parts$p.value,
    estimate = c(angle = parts$angle),
    null.value = c(angle = 0),
    alternative = "greater",
    method = "test of a hypothesised eigenvector of a covariance matrix",
    data.name = data.name,
    program = program,
    job = parts$job, title = parts$title,
    S = parts$S, n = parts$n, p = parts$p, b = parts$b, lambda = parts$lambda,
    lambda_given = parts$lambda_given, component = parts$component,
    eigenvalues = parts$eigenvalues, eigenvectors = parts$eigenvectors,
    variables = variables, condition = parts$condition,
    coefficients = coefficient_table(parts, variables)),
    class = c("eigenvector_test", "htest"))
}

# The test in every group, of the pooled within-group matrix, and the test
# that b is the direction in all of them: the sum of the groups' statistics
# with G(p - 1) degrees of freedom.
group_test <- function(x, group, b, scale, lambda, title, data.name, na.action) {
  labels <- levels(group)
  if (length(labels) < 2L) stop("group: needs at least 2 groups", call. = FALSE)
  p <- ncol(x)
  groups <- lapply(labels, function(label) {
    rows <- x[group == label, , drop = FALSE]
    if (nrow(rows) <= p)
      stop(sprintf("group: group %s has %d rows of %d variables; each group needs more rows than variables",
                   encodeString(label, quote = "\""), nrow(rows), p), call. = FALSE)
    check_logarithms(rows, scale)
    parts <- job_from_data(rows, scale, b, lambda, paste0(title, ": ", label))
    test <- one_test(parts, colnames(x), paste0(data.name, ", ", label), label)
    test$label <- label
    test
  })
  names(groups) <- labels
  sizes <- vapply(groups, function(g) g$n, numeric(1))
  within <- Reduce(`+`, Map(function(g, n) (n - 1) * g$S, groups, sizes))
  N <- sum(sizes)
  G <- length(labels)
  pooled_parts <- job_from_covariance(unname(within / (N - G)), N - G + 1, b, lambda,
                                      paste0(title, ": pooled within groups"))
  pooled <- one_test(pooled_parts, colnames(x), paste0(data.name, ", pooled within groups"),
                     "pooled")
  statistic <- sum(vapply(groups, function(g) unname(g$statistic), numeric(1)))
  df <- G * (p - 1L)
  structure(list(
    statistic = c("chi-squared" = statistic),
    parameter = c(df = df),
    p.value = stats::pchisq(statistic, df, lower.tail = FALSE),
    estimate = stats::setNames(vapply(groups, function(g) unname(g$estimate), numeric(1)),
                               paste("angle in", labels)),
    null.value = c(angle = 0),
    alternative = "greater",
    method = "test of a hypothesised eigenvector in every group",
    data.name = paste0(data.name, " by group"),
    groups = groups, pooled = pooled, labels = labels, p = p, n = N,
    variables = colnames(x), b = pooled$b, na.action = na.action),
    class = c("eigenvector_test", "htest"))
}
