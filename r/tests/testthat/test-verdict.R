# The verdict's figures: the bootstrap reproducible for a seed whatever the
# threads, the region and the test agreeing, the coefficients' intervals.

test_that("the bootstrap is the same for the same seed, whatever the threads", {
  x <- log(crab_groups()[["O.F"]])
  first <- eigenvector_test(x, bootstrap = 999, seed = 7, threads = 1)
  again <- eigenvector_test(x, bootstrap = 999, seed = 7, threads = 4)
  other <- eigenvector_test(x, bootstrap = 999, seed = 8)
  expect_identical(first$bootstrap, again$bootstrap)
  expect_identical(first$bootstrap$seed, 7)
  expect_identical(first$bootstrap$replicates, 999L)
  expect_identical(first$bootstrap$p.value, (1 + first$bootstrap$exceed) / 1000)
  expect_false(identical(first$bootstrap$exceed, other$bootstrap$exceed) &&
                 identical(first$bootstrap$p.value, other$bootstrap$p.value) &&
                 identical(first$bootstrap, other$bootstrap))
})

test_that("the grouped bootstrap is reproducible and sums the groups", {
  crabs <- MASS::crabs
  run <- function(threads) eigenvector_test(log(crabs[4:8]), group = crabs$sex, bootstrap = 199,
                                            seed = 11, threads = threads)
  one <- run(1)
  expect_identical(one$bootstrap, run(3)$bootstrap)
  expect_identical(one$groups$F$bootstrap$replicates, 199L)
  expect_equal(unname(one$statistic), sum(sapply(one$groups, function(g) unname(g$statistic))))
})

test_that("b lies outside the region exactly when the test rejects", {
  groups <- crab_groups()
  for (label in names(groups)) {
    test <- eigenvector_test(log(groups[[label]]), bootstrap = 0)
    expect_identical(test$region_position > 1, test$p.value < 1 - test$level, label = label)
    expect_equal(test$region_position, unname(test$statistic) / test$critical, label = label)
  }
})

test_that("the coefficients' intervals hold their estimates and their marks say where 1 lies", {
  test <- eigenvector_test(log(crab_groups()[["B.M"]]), bootstrap = 0)
  k <- test$coefficients
  expect_identical(k$term, c("FL", "RW", "CL", "CW", "BD"))
  expect_true(all(k$conf.low < k$estimate & k$estimate < k$conf.high))
  expect_identical(k$mark, ifelse(k$conf.low > 1, "+", ifelse(k$conf.high < 1, "-", "=")))
  # For the isometric vector the coefficients are sqrt(p) times the eigenvector.
  expect_equal(k$estimate, unname(sqrt(5) * test$eigenvectors[, test$component]))
})

test_that("the figures are those of halvorne-job test", {
  tool <- program_path("HALVORNE_JOB_BIN")
  x <- crab_groups()[["B.F"]]
  data <- exact_csv(x)
  out <- tempfile(fileext = ".json")
  status <- system2(tool, c("test", "--log", "--json", "--bootstrap=499", "--seed=5", shQuote(data)),
                    stdout = out, stderr = FALSE)
  expect_identical(status, 0L)
  from_tool <- halvorne:::hv_parse_json(paste(readLines(out), collapse = "\n"))
  test <- eigenvector_test(x, log = TRUE, bootstrap = 499, seed = 5)
  expect_identical(unname(test$statistic), from_tool$statistic)
  expect_identical(test$p.value, from_tool[["p.value"]])
  expect_identical(unname(test$estimate), from_tool$estimate)
  expect_identical(test$bootstrap$exceed, as.double(from_tool$bootstrap$exceed))
  expect_identical(test$bootstrap$p.value, from_tool$bootstrap[["p.value"]])
  expect_identical(test$coefficients$conf.low,
                   vapply(from_tool$coefficients$terms, function(t) t[["conf.low"]], 0))
  expect_identical(test$region$degrees,
                   vapply(from_tool$region$half_angles, function(h) if (is.null(h$degrees)) NA_real_ else h$degrees, 0))
  expect_identical(test$program$shown_chi_square, from_tool$program$shown_statistic)
  expect_identical(test$program$shown_probability, from_tool$program[["shown_p.value"]])
})
