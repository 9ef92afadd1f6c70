# The double-precision statistic against a plain R computation of
# T = (N - 1)(l b'S^-1 b + b'S b / l - 2), l the eigenvalue whose
# eigenvector is nearest b.

plain_statistic <- function(x, b = rep(1 / sqrt(ncol(x)), ncol(x))) {
  S <- cov(x)
  b <- b / sqrt(sum(b^2))
  e <- eigen(S, symmetric = TRUE)
  nearest <- which.max(abs(crossprod(e$vectors, b)))
  l <- e$values[nearest]
  statistic <- (nrow(x) - 1) * (l * drop(t(b) %*% solve(S, b)) + drop(t(b) %*% S %*% b) / l - 2)
  angle <- acos(min(1, abs(sum(e$vectors[, nearest] * b)))) * 180 / pi
  list(statistic = statistic, p.value = pchisq(statistic, ncol(x) - 1, lower.tail = FALSE),
       angle = angle, lambda = l)
}

test_that("the statistic equals the plain computation to 1e-10", {
  set.seed(20270101)
  correlated <- matrix(rnorm(60 * 4), 60) %*% chol(matrix(c(4, 2, 1, 1, 2, 3, 1, 1, 1, 1, 2, 0.5, 1, 1, 0.5, 1), 4))
  cases <- c(lapply(crab_groups(), log),
             list(raw = crab_groups()[["B.M"]], simulated = correlated))
  for (label in names(cases)) {
    x <- as.matrix(cases[[label]])
    test <- eigenvector_test(x, title = label, bootstrap = 0)
    plain <- plain_statistic(x)
    expect_equal(unname(test$statistic), plain$statistic, tolerance = 1e-10, label = label)
    expect_equal(test$p.value, plain$p.value, tolerance = 1e-8, label = label)
    expect_equal(test$lambda, plain$lambda, tolerance = 1e-12, label = label)
    expect_equal(unname(test$estimate), plain$angle, tolerance = 1e-6, label = label)
  }
})

test_that("a vector of one's own is divided by its length", {
  x <- log(crab_groups()[["O.M"]])
  b <- c(1, 0.8, 1.1, 1.1, 1.2)
  test <- eigenvector_test(x, b = b, bootstrap = 0)
  expect_equal(unname(test$statistic), plain_statistic(as.matrix(x), b)$statistic, tolerance = 1e-10)
  expect_equal(sqrt(sum(test$b^2)), 1)
})

test_that("log = TRUE is the test of the logarithms", {
  x <- crab_groups()[["B.F"]]
  expect_identical(eigenvector_test(x, log = TRUE, bootstrap = 0)$statistic, eigenvector_test(log(x), bootstrap = 0)$statistic)
})

test_that("S and n give the test of the measurements", {
  x <- log(crab_groups()[["B.F"]])
  from_data <- eigenvector_test(x, bootstrap = 0)
  from_S <- eigenvector_test(S = cov(x), n = nrow(x), bootstrap = 0)
  expect_equal(from_S$statistic, from_data$statistic, tolerance = 1e-10)
})

test_that("the groups' test is the sum of theirs", {
  crabs <- MASS::crabs
  test <- eigenvector_test(log(crabs[4:8]), group = crabs$sp, bootstrap = 0)
  expect_equal(unname(test$statistic),
               sum(vapply(split(log(crabs[4:8]), crabs$sp),
                          function(x) plain_statistic(as.matrix(x))$statistic, 0)),
               tolerance = 1e-10)
  expect_identical(unname(test$parameter), 8L)
})
