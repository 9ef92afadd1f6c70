# The result is an htest as R's other tests are: print shows the familiar
# block, and broom's tidy reads it into one row.

test_that("print shows the htest block, then the program's figures", {
  test <- eigenvector_test(log(crab_groups()[["B.M"]]), bootstrap = 99, seed = 3)
  shown <- capture.output(print(test))
  expected <- c("test of a hypothesised eigenvector of a covariance matrix",
                "chi-squared = 187.37, df = 4, p-value < 2.2e-16",
                "alternative hypothesis: true angle is greater than 0",
                "the program (single precision): Chi-square value = 187.366, p = 0.000000000, 4 Degrees of Freedom",
                "parametric bootstrap (99 replicates, seed 3): p-value = 0.01")
  for (line in expected) expect_true(any(grepl(line, shown, fixed = TRUE)), label = line)
})

test_that("broom's tidy gives one row of the test", {
  skip_if_not_installed("broom")
  one <- eigenvector_test(log(crab_groups()[["O.F"]]), bootstrap = 0)
  tidied <- broom::tidy(one)
  expect_identical(nrow(tidied), 1L)
  expect_identical(unname(tidied$statistic), unname(one$statistic))
  expect_identical(tidied$p.value, one$p.value)
  expect_identical(unname(tidied$estimate), unname(one$estimate))
  expect_equal(unname(tidied$parameter), 4)
  expect_identical(tidied$method, one$method)
  crabs <- MASS::crabs
  by_group <- eigenvector_test(log(crabs[4:8]), group = crabs$sex, bootstrap = 0)
  tidied <- broom::tidy(by_group)
  expect_identical(nrow(tidied), 1L)
  expect_equal(unname(tidied$parameter), 8)
  expect_identical(unname(unlist(tidied[c("estimate1", "estimate2")])), unname(by_group$estimate))
})
