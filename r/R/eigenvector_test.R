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
#' unrounded \eqn{S}, from the same library as \code{halvorne-job test};
#' \code{program} holds the program's figures.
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
#' @param level the confidence level of the region, of the coefficients'
#'   intervals and of the test (\eqn{1 - \alpha}).
#' @param bootstrap the number of replicates of the parametric bootstrap
#'   (samples drawn from the nearest covariance matrix for which \code{b} is
#'   an eigenvector); 0 for none.
#' @param seed the seed of the bootstrap's random numbers (a whole number
#'   below \eqn{2^{53}}): the same seed gives the same replicates, to the
#'   bit, on every machine and whatever the number of threads.
#' @param power \code{TRUE} for the sample size at which the test would
#'   reject with probability 0.8 and 0.9 if the population were as the
#'   sample, and the power at the sample's own size.
#' @param threads the threads of the bootstrap; 0 for every CPU the process
#'   may use. It never changes a figure.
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
#'   \item{coefficients}{a data frame, per variable: the ratio of the
#'     eigenvector's element to \code{b}'s (for the isometric vector, 1 is
#'     isometric and above 1 grows faster than overall size), or the elements
#'     themselves when an element of \code{b} is 0, with its large-sample
#'     standard error, its interval at \code{level} and a mark: \code{+}
#'     interval above the hypothesised value, \code{-} below, \code{=}
#'     covering it.}
#'   \item{bootstrap}{the bootstrap: \code{replicates}, \code{seed},
#'     \code{exceed} (the replicates whose statistic is at least \eqn{T}),
#'     \code{p.value} (\eqn{(1 + exceed)/(B + 1)}) and \code{std.error}
#'     (its Monte-Carlo standard error); \code{NULL} without.}
#'   \item{region, region_position, critical, rejected, level}{the confidence
#'     region of the population's component: its half-angle in degrees
#'     toward every other component (\code{NA} where it is not determined),
#'     \code{b}'s lean toward each, and \eqn{T/c}, above 1 exactly when
#'     \code{b} lies outside the region, i.e. when the test rejects at
#'     \code{level} (\eqn{c} the critical value).}
#'   \item{poorly_separated_from}{the components toward which the region's
#'     half-angle is 30 degrees or more (or not determined): the large-sample
#'     probability is then unreliable, and the bootstrap's is the one to read.}
#'   \item{power}{with \code{power = TRUE}: \code{n.80}, \code{n.90} and
#'     \code{power}.}
#'   \item{groups, pooled}{with \code{group}: the test of each group and of
#'     the pooled within-group matrix, with \eqn{N - G + 1} as its sample
#'     size.}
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
                             lambda = NULL, group = NULL, level = 0.95, bootstrap = 9999,
                             seed = 20270101, power = FALSE, threads = 0, na.action = NULL,
                             title = NULL) {
  from_data <- !missing(x)
  check_source(from_data, S, n)
  data.name <- if (from_data) deparse1(substitute(x)) else
    paste0(deparse1(substitute(S)), ", n = ", deparse1(substitute(n)))
  job_title <- check_title(title, data.name)
  lambda <- check_lambda(lambda)
  chosen <- verdict_options(level, bootstrap, seed, power, threads)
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
      return(group_test(kept$x, kept$group, bv, scale, lambda, job_title, data.name,
                        kept$na.action, chosen))
    parts <- job_from_data(kept$x, scale, bv, lambda, job_title)
    test <- one_test(parts, verdict_of(parts, chosen, "x"), colnames(x), data.name)
    test$na.action <- kept$na.action
    return(test)
  }
  if (!is.null(group)) stop("group: needs the measurements x", call. = FALSE)
  S <- check_covariance(S)
  check_number(n, "n", above = ncol(S), whole = TRUE)
  parts <- job_from_covariance(S, n, check_vector(b, ncol(S)), lambda, job_title)
  one_test(parts, verdict_of(parts, chosen, "S"), colnames(S), data.name)
}

# The options of the verdict, checked.
verdict_options <- function(level, bootstrap, seed, power, threads) {
  check_number(level, "level", above = 0)
  if (!(level < 1)) stop(sprintf("level: must lie between 0 and 1 (it is %s)", format(level)),
                         call. = FALSE)
  check_number(bootstrap, "bootstrap", above = -1, whole = TRUE)
  if (bootstrap > .Machine$integer.max)
    stop("bootstrap: at most ", .Machine$integer.max, " replicates", call. = FALSE)
  check_number(seed, "seed", above = -1, whole = TRUE)
  if (seed >= 2^53) stop("seed: must be a whole number below 2^53", call. = FALSE)
  check_flag(power, "power")
  check_number(threads, "threads", above = -1, whole = TRUE)
  list(level = level, bootstrap = as.integer(bootstrap), seed = seed, power = power,
       threads = as.integer(threads))
}

# The verdict's statistics on the job's unrounded S and unit b.
verdict_of <- function(parts, chosen, name) {
  refused_as_error(hv_verdict(parts$S, parts$n, parts$b, chosen$level, chosen$bootstrap,
                              chosen$seed, chosen$threads, chosen$power), name)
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

# The coefficients of the eigenvector tested, per variable: e_k,i / b_i
# (or the elements, when an element of b is 0) with their intervals.
coefficient_table <- function(verdict, variables) {
  k <- verdict$coefficients
  data.frame(term = variables, estimate = k$estimate, std.error = k$std.error,
             conf.low = k$conf.low, conf.high = k$conf.high, null.value = k$null.value,
             mark = k$mark, kind = k$kind, stringsAsFactors = FALSE)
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

# One test from the made job and the verdict on it: the statistic in
# double precision, the region, the coefficients and the bootstrap, and
# the program's figures for the job.
one_test <- function(parts, verdict, variables, data.name, label = "") {
  warn_of_job(parts, label)
  program <- run_program(parts$job)
  if (program$outcome != "ok")
    warning(sprintf("%sthe program's analysis ended %s: %s",
                    if (nzchar(label)) paste0(label, ": ") else "", program$outcome,
                    program$message), call. = FALSE)
  names(verdict$b) <- variables
  S <- parts$S
  dimnames(S) <- list(variables, variables)
  vectors <- verdict$eigenvectors
  dimnames(vectors) <- list(variables, paste0("PC", seq_len(verdict$p)))
  structure(list(
    statistic = c("chi-squared" = verdict$statistic),
    parameter = c(df = verdict$df),
    p.value = verdict$p.value,
    estimate = c(angle = verdict$angle),
    null.value = c(angle = 0),
    alternative = "greater",
    method = "test of a hypothesised eigenvector of a covariance matrix",
    data.name = data.name,
    program = program,
    bootstrap = verdict$bootstrap,
    power = verdict$power,
    level = verdict$level, critical = verdict$critical, rejected = verdict$rejected,
    region = verdict$region, region_position = verdict$region_position,
    poorly_separated_from = verdict$poorly_separated_from,
    coefficients = coefficient_table(verdict, variables),
    job = parts$job, title = parts$title,
    S = S, n = verdict$n, p = verdict$p, b = verdict$b, lambda = verdict$lambda,
    component = verdict$component, eigenvalues = verdict$eigenvalues, eigenvectors = vectors,
    variables = variables, condition = parts$condition),
    class = c("eigenvector_test", "htest"))
}

# The test in every group, of the pooled within-group matrix, and the test
# that b is the direction in all of them: the sum of the groups' statistics
# with G(p - 1) degrees of freedom, with its bootstrap.
group_test <- function(x, group, b, scale, lambda, title, data.name, na.action, chosen) {
  labels <- levels(group)
  if (length(labels) < 2L) stop("group: needs at least 2 groups", call. = FALSE)
  p <- ncol(x)
  made <- lapply(labels, function(label) {
    rows <- x[group == label, , drop = FALSE]
    if (nrow(rows) <= p)
      stop(sprintf("group: group %s has %d rows of %d variables; each group needs more rows than variables",
                   encodeString(label, quote = "\""), nrow(rows), p), call. = FALSE)
    job_from_data(rows, scale, b, lambda, paste0(title, " [", label, "]"))
  })
  sizes <- vapply(made, function(parts) parts$n, numeric(1))
  verdict <- refused_as_error(
    hv_verdict_groups(lapply(made, `[[`, "S"), sizes, labels, made[[1]]$b, chosen$level,
                      chosen$bootstrap, chosen$seed, chosen$threads, chosen$power), "group")
  groups <- Map(function(parts, result, label) {
    test <- one_test(parts, result, colnames(x), paste0(data.name, " [", label, "]"), label)
    test$label <- label
    test
  }, made, verdict$groups, labels)
  names(groups) <- labels
  # The pooled within-group matrix as halvorne-job test makes its job.
  within <- Reduce(`+`, Map(function(parts, n) (n - 1) * parts$S, made, sizes))
  N <- sum(sizes)
  G <- length(labels)
  pooled_parts <- job_from_covariance(within / (N - G), N - G + 1, b, lambda,
                                      paste0(title, " [pooled]"))
  pooled <- one_test(pooled_parts, verdict$pooled, colnames(x),
                     paste0(data.name, " [pooled]"), "pooled")
  structure(list(
    statistic = c("chi-squared" = verdict$statistic),
    parameter = c(df = verdict$df),
    p.value = verdict$p.value,
    estimate = stats::setNames(vapply(groups, function(g) unname(g$estimate), numeric(1)),
                               paste("angle in", labels)),
    null.value = c(angle = 0),
    alternative = "greater",
    method = "test of a hypothesised eigenvector in every group",
    data.name = paste0(data.name, " by group"),
    bootstrap = verdict$bootstrap,
    groups = groups, pooled = pooled, labels = labels, p = p, n = N,
    variables = colnames(x), b = pooled$b, na.action = na.action),
    class = c("eigenvector_test", "htest"))
}
