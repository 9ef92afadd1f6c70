# Checks of the arguments, each refusal naming the argument.

# A single TRUE or FALSE.
check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(sprintf("%s: must be TRUE or FALSE", name), call. = FALSE)
  value
}

# The data given one way: the measurements x, or S with its sample size n.
check_source <- function(from_data, S, n) {
  if (from_data && (!is.null(S) || !is.null(n)))
    stop("x: give either x, or S and n, not both", call. = FALSE)
  if (!from_data && (is.null(S) || is.null(n)))
    stop("x: give the measurements x, or the covariance matrix S and its sample size n",
         call. = FALSE)
}

# A single finite number, optionally above a bound.
check_number <- function(value, name, above = -Inf, whole = FALSE) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value))
    stop(sprintf("%s: must be a single finite number", name), call. = FALSE)
  if (!(value > above))
    stop(sprintf("%s: must be above %s (it is %s)", name, format(above), format(value)),
         call. = FALSE)
  if (whole && value != round(value))
    stop(sprintf("%s: must be a whole number (it is %s)", name, format(value)), call. = FALSE)
  value
}

# The measurements as a numeric matrix, specimens in rows: a matrix or a
# data frame whose columns are all numeric.
measurement_matrix <- function(x) {
  if (is.data.frame(x)) {
    numeric_column <- vapply(x, is.numeric, logical(1))
    if (!all(numeric_column))
      stop(sprintf("x: column %s is not numeric; give the measurements only",
                   encodeString(names(x)[!numeric_column][1], quote = "\"")), call. = FALSE)
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !is.numeric(x))
    stop("x: must be a numeric matrix or a data frame of numeric columns (specimens in rows)",
         call. = FALSE)
  storage.mode(x) <- "double"
  if (is.null(colnames(x))) colnames(x) <- paste0("V", seq_len(ncol(x)))
  x
}

# The rows of x (and of group) that na.action keeps, with what was left out.
apply_na_action <- function(x, group, na.action) {
  if (is.null(na.action)) na.action <- getOption("na.action", "na.omit")
  if (is.character(na.action)) na.action <- get(na.action, mode = "function")
  if (!is.function(na.action)) stop("na.action: must be a function such as na.omit or na.fail",
                                    call. = FALSE)
  frame <- data.frame(x, check.names = FALSE)
  if (!is.null(group)) frame$.group <- group
  kept <- na.action(frame)
  omitted <- attr(kept, "na.action")
  if (anyNA(kept)) stop("x: holds missing values that na.action did not remove", call. = FALSE)
  list(x = as.matrix(kept[colnames(x)]),
       group = if (is.null(group)) NULL else droplevels(kept$.group),
       na.action = omitted)
}

# 0, 1 or 2: no logarithm, natural, base 10.
log_scale <- function(log) {
  if (identical(log, 10) || identical(log, "log10")) return(2L)
  if (identical(log, "log")) return(1L)
  if (!is.logical(log) || length(log) != 1L || is.na(log))
    stop("log: must be TRUE (natural logarithms), FALSE, or 10 (base-10 logarithms)",
         call. = FALSE)
  if (log) 1L else 0L
}

# Refuses values that have no logarithm, naming the first.
check_logarithms <- function(x, scale) {
  if (scale == 0L) return(invisible())
  bad <- which(x <= 0, arr.ind = TRUE)
  if (nrow(bad) > 0L) {
    first <- bad[order(bad[, 1], bad[, 2])[1], ]
    stop(sprintf("x: row %d, column %s holds %s, which has no logarithm (log = %s)",
                 first[1], encodeString(colnames(x)[first[2]], quote = "\""),
                 format(x[first[1], first[2]]), if (scale == 1L) "TRUE" else "10"),
         call. = FALSE)
  }
}

# b as the C++ side takes it: numeric(0) for the isometric vector.
check_vector <- function(b, p) {
  if (is.character(b)) {
    if (!identical(b, "isometric"))
      stop("b: must be \"isometric\" or a numeric vector with one element per variable",
           call. = FALSE)
    return(numeric(0))
  }
  if (!is.numeric(b) || length(b) != p)
    stop(sprintf("b: must be \"isometric\" or a numeric vector of %d elements (one per variable); it has %d",
                 p, length(b)), call. = FALSE)
  if (!all(is.finite(b))) stop("b: must hold finite numbers", call. = FALSE)
  if (!(sqrt(sum(b^2)) > 0)) stop("b: has no direction (every element is 0)", call. = FALSE)
  as.double(b)
}

# lambda as the C++ side takes it: NA for the eigenvalue nearest b.
check_lambda <- function(lambda) {
  if (is.null(lambda)) return(NA_real_)
  check_number(lambda, "lambda", above = 0)
}

# A covariance matrix: numeric, square, symmetric, finite, p >= 2.
check_covariance <- function(S) {
  if (is.data.frame(S)) S <- as.matrix(S)
  if (!is.matrix(S) || !is.numeric(S) || nrow(S) != ncol(S))
    stop("S: must be a square numeric matrix", call. = FALSE)
  if (nrow(S) < 2L) stop("S: the test needs at least 2 variables", call. = FALSE)
  if (!all(is.finite(S))) stop("S: must hold finite numbers", call. = FALSE)
  if (!isTRUE(all.equal(S, t(S), check.attributes = FALSE, tolerance = 1e-12)))
    stop("S: must be symmetric", call. = FALSE)
  storage.mode(S) <- "double"
  # The program reads the lower triangle; the upper one is its mirror.
  S[upper.tri(S)] <- t(S)[upper.tri(S)]
  if (is.null(colnames(S))) colnames(S) <- rownames(S)
  if (is.null(colnames(S))) colnames(S) <- paste0("V", seq_len(ncol(S)))
  S
}

# The title of a job: the text given, or what was given as the data.
check_title <- function(title, default) {
  if (is.null(title)) return(default)
  if (!is.character(title) || length(title) != 1L || is.na(title))
    stop("title: must be a single character string", call. = FALSE)
  enc2utf8(title)
}
