# Bad arguments are refused with a message that names the argument.

test_that("bad arguments are refused with their message", {
  x <- crab_groups()[["B.M"]]
  with_zero <- x
  with_zero[3, "RW"] <- 0
  refusals <- list(
    list(quote(eigenvector_test(x, b = "isometrc")), "b: must be \"isometric\" or a numeric vector"),
    list(quote(eigenvector_test(x, b = c(1, 1))), "b: must be \"isometric\" or a numeric vector of 5 elements (one per variable); it has 2"),
    list(quote(eigenvector_test(x, b = rep(0, 5))), "b: has no direction (every element is 0)"),
    list(quote(eigenvector_test(x, b = c(1, NA, 1, 1, 1))), "b: must hold finite numbers"),
    list(quote(eigenvector_test(x, log = "yes")), "log: must be TRUE (natural logarithms), FALSE, or 10"),
    list(quote(eigenvector_test(with_zero, log = TRUE)), "x: row 3, column \"RW\" holds 0, which has no logarithm (log = TRUE)"),
    list(quote(eigenvector_test(MASS::crabs)), "x: column \"sp\" is not numeric; give the measurements only"),
    list(quote(eigenvector_test(letters)), "x: must be a numeric matrix or a data frame"),
    list(quote(eigenvector_test(x[1:5, ])), "x: 5 rows of 5 variables; the test needs more rows than variables"),
    list(quote(eigenvector_test(x[, 1, drop = FALSE])), "x: the test needs at least 2 variables"),
    list(quote(eigenvector_test(x, lambda = -1)), "lambda: must be above 0 (it is -1)"),
    list(quote(eigenvector_test(x, lambda = c(1, 2))), "lambda: must be a single finite number"),
    list(quote(eigenvector_test(x, S = cov(x), n = 50)), "x: give either x, or S and n, not both"),
    list(quote(eigenvector_test(S = cov(x))), "x: give the measurements x, or the covariance matrix S and its sample size n"),
    list(quote(eigenvector_test(S = cov(x), n = 4)), "n: must be above 5 (it is 4)"),
    list(quote(eigenvector_test(S = cov(x), n = 40.5)), "n: must be a whole number (it is 40.5)"),
    list(quote(eigenvector_test(S = matrix(1:6, 2), n = 40)), "S: must be a square numeric matrix"),
    list(quote(eigenvector_test(S = matrix(c(2, 1, 0, 2), 2), n = 40)), "S: must be symmetric"),
    list(quote(eigenvector_test(x, group = c("a", "b"))), "group: must have one element per row of x (50); it has 2"),
    list(quote(eigenvector_test(x, group = rep("a", 50))), "group: needs at least 2 groups"),
    list(quote(eigenvector_test(x, group = rep(c("a", "b"), c(45, 5)))), "group: group \"b\" has 5 rows of 5 variables"),
    list(quote(eigenvector_test(x, title = 3)), "title: must be a single character string"),
    list(quote(eigenvector_test(x, level = 1)), "level: must lie between 0 and 1 (it is 1)"),
    list(quote(eigenvector_test(x, level = 0)), "level: must be above 0 (it is 0)"),
    list(quote(eigenvector_test(x, bootstrap = 99.5)), "bootstrap: must be a whole number (it is 99.5)"),
    list(quote(eigenvector_test(x, bootstrap = -1)), "bootstrap: must be above -1 (it is -1)"),
    list(quote(eigenvector_test(x, seed = 2^53)), "seed: must be a whole number below 2^53"),
    list(quote(eigenvector_test(x, seed = "a")), "seed: must be a single finite number"),
    list(quote(eigenvector_test(x, power = NA)), "power: must be TRUE or FALSE"),
    list(quote(eigenvector_test(x, threads = 1.5)), "threads: must be a whole number (it is 1.5)"),
    list(quote(eigenvector_test(x, na.action = 3)), "na.action: must be a function"),
    list(quote(halvorne_job(x)), "file: must be the name of the job file to write"),
    list(quote(halvorne_job(x * 1e30, tempfile())), "is outside the single-precision range of the program; rescale the data"),
    list(quote(read_halvorne_summary(textConnection("a\tb"))), "file: the first line is not the header of the program's summary"))
  for (refusal in refusals)
    expect_error(eval(refusal[[1]]), refusal[[2]], fixed = TRUE, label = deparse(refusal[[1]]))
})

test_that("missing values follow na.action", {
  x <- crab_groups()[["O.F"]]
  x[c(4, 9), "CW"] <- NA
  expect_error(eigenvector_test(x, na.action = na.fail), "missing values")
  omitted <- eigenvector_test(x, na.action = na.omit, bootstrap = 0)
  expect_identical(omitted$n, 48)
  expect_identical(as.integer(omitted$na.action), c(4L, 9L))
  expect_identical(omitted$statistic, eigenvector_test(x[-c(4, 9), ], bootstrap = 0)$statistic)
})

test_that("loading the package says nothing", {
  output <- system2(file.path(R.home("bin"), "Rscript"),
                    c("-e", shQuote("suppressWarnings(library(halvorne, lib.loc = .libPaths()))")),
                    stdout = TRUE, stderr = TRUE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_identical(output, character(0))
})
