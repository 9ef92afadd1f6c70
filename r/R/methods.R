#' Print, summarise and plot a test of a hypothesised eigenvector
#'
#' \code{print} shows the familiar block of every \code{htest}, then the
#' program's own figures as its report prints them. \code{summary} adds the
#' eigenvalues with their share of the variance, the coefficients with
#' their intervals, the confidence region's half-angles, the bootstrap, and
#' the test of every group. \code{plot} draws, in base graphics, the
#' coefficients of the tested eigenvector (with their intervals where they
#' are known) beside the scree of the eigenvalues, the tested component
#' marked.
#'
#' @param x,object a result of \code{\link{eigenvector_test}}.
#' @param digits significant digits of the figures.
#' @param which \code{"coefficients"}, \code{"scree"}, or both.
#' @param ... passed on to \code{print.htest} (\code{print}), or to the
#'   plotting functions (\code{plot}).
#' @return \code{print} and \code{plot} return \code{x} invisibly;
#'   \code{summary} an object of class \code{summary.eigenvector_test}.
#' @examples
#' crabs <- MASS::crabs
#' test <- eigenvector_test(crabs[crabs$sp == "O" & crabs$sex == "M", 4:8], log = TRUE)
#' summary(test)
#' plot(test)
#' @name eigenvector_test-methods
NULL

#' @rdname eigenvector_test-methods
#' @export
print.eigenvector_test <- function(x, digits = getOption("digits"), ...) {
  # The familiar block of the htest.
  NextMethod(digits = digits, ...)
  for (line in program_lines(x)) cat(line, "\n", sep = "")
  invisible(x)
}

# The program's figures as its report prints them, the bootstrap, and poor
# separation, a line each.
program_lines <- function(x) {
  one <- function(test, label) {
    program <- test$program
    prefix <- if (is.null(label)) "" else paste0(label, ": ")
    if (program$outcome != "ok")
      return(sprintf("%sthe program's analysis ended %s: %s", prefix, program$outcome, program$message))
    lines <- sprintf("%sthe program (single precision): Chi-square value = %s, p = %s, %d Degrees of Freedom",
                     prefix, program$shown_chi_square, program$shown_probability, test$p - 1L)
    if (length(test$poorly_separated_from) > 0L)
      lines <- c(lines, sprintf(
        "%scomponent %d is poorly separated from component%s %s: the large-sample p-value is unreliable%s",
        prefix, test$component, if (length(test$poorly_separated_from) > 1L) "s" else "",
        paste(test$poorly_separated_from, collapse = ", "),
        if (is.null(test$bootstrap)) "; the bootstrap (bootstrap = 9999) gives one to trust" else
          "; read the bootstrap's"))
    lines
  }
  lines <- if (is.null(x$groups)) one(x, NULL) else
    c(unlist(Map(one, x$groups, names(x$groups))), one(x$pooled, "pooled"))
  c(lines, bootstrap_line(x$bootstrap))
}

bootstrap_line <- function(bootstrap) {
  if (is.null(bootstrap)) return(character(0))
  sprintf("parametric bootstrap (%d replicates, seed %.0f): p-value = %s (Monte-Carlo standard error %s)",
          bootstrap$replicates, bootstrap$seed, format(bootstrap$p.value, digits = 4),
          format(bootstrap$std.error, digits = 2))
}

#' @rdname eigenvector_test-methods
#' @export
summary.eigenvector_test <- function(object, ...) {
  one <- function(test) {
    eigen_table <- data.frame(component = seq_along(test$eigenvalues),
                              eigenvalue = test$eigenvalues,
                              share = test$eigenvalues / sum(test$eigenvalues),
                              tested = seq_along(test$eigenvalues) == test$component)
    list(test = data.frame(statistic = unname(test$statistic), df = unname(test$parameter),
                           p.value = test$p.value,
                           bootstrap.p.value = if (is.null(test$bootstrap)) NA_real_ else
                             test$bootstrap$p.value,
                           angle = unname(test$estimate),
                           program.chi.square = test$program$chi_square,
                           program.p = test$program$probability,
                           outcome = test$program$outcome, n = test$n),
         eigenvalues = eigen_table, coefficients = test$coefficients, region = test$region,
         region_position = test$region_position, level = test$level,
         condition = test$condition, component = test$component,
         poorly_separated_from = test$poorly_separated_from)
  }
  out <- list(call_data = object$data.name, method = object$method,
              bootstrap = object$bootstrap)
  if (is.null(object$groups)) {
    out <- c(out, one(object))
  } else {
    out$groups <- lapply(object$groups, one)
    out$pooled <- one(object$pooled)
    out$test <- data.frame(statistic = unname(object$statistic), df = unname(object$parameter),
                           p.value = object$p.value,
                           bootstrap.p.value = if (is.null(object$bootstrap)) NA_real_ else
                             object$bootstrap$p.value)
    out$by_group <- do.call(rbind, lapply(names(object$groups), function(label)
      cbind(group = label, out$groups[[label]]$test)))
    out$by_group <- rbind(out$by_group, cbind(group = "pooled", out$pooled$test))
  }
  class(out) <- "summary.eigenvector_test"
  out
}

#' @rdname eigenvector_test-methods
#' @export
print.summary.eigenvector_test <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\n", x$method, "\n\ndata: ", x$call_data, "\n\n", sep = "")
  if (!is.null(x$by_group)) {
    cat("The test in every group:\n")
    print(format(x$test, digits = digits), row.names = FALSE)
    cat("\nEach group, and the pooled within-group matrix:\n")
    print(format(x$by_group, digits = digits), row.names = FALSE)
    cat("\n")
    return(invisible(x))
  }
  cat("The test (statistic in double precision; the program's single-precision figures):\n")
  print(format(x$test, digits = digits), row.names = FALSE)
  cat("\nEigenvalues of S (condition number ", format(x$condition, digits = 3), "):\n", sep = "")
  print(format(x$eigenvalues, digits = digits), row.names = FALSE)
  cat(sprintf("\nCoefficients of eigenvector %d, with %g %% intervals:\n", x$component, 100 * x$level))
  shown <- x$coefficients[c("term", "estimate", "std.error", "conf.low", "conf.high", "null.value", "mark")]
  print(format(shown, digits = digits), row.names = FALSE)
  cat(sprintf("\nThe %g %% confidence region of component %d: its half-angle toward each other component\n",
              100 * x$level, x$component))
  region <- x$region[c("component", "eigenvalue", "degrees", "b_degrees", "poorly_separated")]
  names(region) <- c("toward", "eigenvalue", "half-angle", "b's lean", "poorly separated")
  print(format(region, digits = digits), row.names = FALSE)
  cat(sprintf("b is %s the region (T / c = %s).\n",
              if (x$region_position > 1) "outside" else "inside", format(x$region_position, digits = digits)))
  cat("\n")
  invisible(x)
}

#' @rdname eigenvector_test-methods
#' @export
plot.eigenvector_test <- function(x, which = c("coefficients", "scree"), ...) {
  which <- match.arg(which, several.ok = TRUE)
  test <- if (is.null(x$groups)) x else x$pooled
  if (length(which) == 2L) {
    old <- graphics::par(mfrow = c(1, 2))
    on.exit(graphics::par(old))
  }
  if ("coefficients" %in% which) plot_coefficients(test, ...)
  if ("scree" %in% which) plot_scree(test, ...)
  invisible(x)
}

# The coefficients with their intervals (where known) and the value that
# b stands for.
plot_coefficients <- function(test, ...) {
  k <- test$coefficients
  at <- seq_len(nrow(k))
  span <- range(k$estimate, k$conf.low, k$conf.high, k$null.value, na.rm = TRUE)
  graphics::plot(at, k$estimate, ylim = span, xaxt = "n", pch = 19, xlab = "",
                 ylab = if (k$kind[1] == "ratio") "coefficient (element / b's)" else "element",
                 main = sprintf("Component %d against b", test$component), ...)
  graphics::axis(1, at = at, labels = k$term)
  known <- !is.na(k$conf.low) & !is.na(k$conf.high)
  if (any(known))
    graphics::arrows(at[known], k$conf.low[known], at[known], k$conf.high[known],
                     angle = 90, code = 3, length = 0.05)
  if (k$kind[1] == "ratio") graphics::abline(h = 1, lty = 2) else
    graphics::points(at, k$null.value, pch = 4)
}

# The eigenvalues, largest first, the tested component filled.
plot_scree <- function(test, ...) {
  values <- test$eigenvalues
  graphics::plot(seq_along(values), values, type = "b", xlab = "component", ylab = "eigenvalue",
                 main = "Scree", pch = ifelse(seq_along(values) == test$component, 19, 1),
                 xaxt = "n", ...)
  graphics::axis(1, at = seq_along(values))
}
