# The package's figures are the program's: the same job analysed by the
# built program (halvorne --summary=json) gives the very floats the
# package returns.

cases <- function() {
  groups <- crab_groups()
  list(
    list(name = "blue males, log", x = groups[["B.M"]], log = TRUE, b = "isometric"),
    list(name = "blue females, log", x = groups[["B.F"]], log = TRUE, b = "isometric"),
    list(name = "orange males, log", x = groups[["O.M"]], log = TRUE, b = "isometric"),
    list(name = "orange females, log", x = groups[["O.F"]], log = TRUE, b = "isometric"),
    list(name = "orange females, raw mm", x = groups[["O.F"]], log = FALSE, b = "isometric"),
    list(name = "blue males, a vector of their own", x = groups[["B.M"]], log = 10,
         b = c(1, 0.8, 1.1, 1.1, 1.2)),
    list(name = "all crabs, log", x = MASS::crabs[4:8], log = TRUE, b = "isometric"))
}

test_that("the chi-square, p and lambda are the program's to the bit", {
  for (case in cases()) {
    test <- eigenvector_test(case$x, b = case$b, log = case$log, title = case$name, bootstrap = 0)
    job <- tempfile(fileext = ".job")
    writeBin(charToRaw(test$job), job)
    from_program <- program_summary(job)
    expect_identical(from_program$outcome, factor("ok", levels = levels(from_program$outcome)),
                     label = case$name)
    for (field in c("chi_square", "probability", "lambda", "b_length"))
      expect_identical(test$program[[field]], from_program[[field]],
                       label = paste(case$name, field))
    expect_identical(test$program$title, from_program$title, label = case$name)
  }
})

test_that("every crab group and the pooled matrix are the program's to the bit", {
  crabs <- MASS::crabs
  test <- eigenvector_test(log(crabs[4:8]), group = interaction(crabs$sp, crabs$sex), bootstrap = 0)
  for (one in c(test$groups, list(pooled = test$pooled))) {
    job <- tempfile(fileext = ".job")
    writeBin(charToRaw(one$job), job)
    from_program <- program_summary(job)
    expect_identical(one$program$chi_square, from_program$chi_square, label = one$title)
    expect_identical(one$program$probability, from_program$probability, label = one$title)
  }
})

test_that("the shown figures are the report's closing line", {
  test <- eigenvector_test(crab_groups()[["O.F"]], log = TRUE, bootstrap = 0)
  job <- tempfile(fileext = ".job")
  writeBin(charToRaw(test$job), job)
  report <- system2(program_path("HALVORNE_BIN"), shQuote(job), stdout = TRUE)
  closing <- grep("Chi-square value", report, value = TRUE)
  expect_identical(closing, sprintf(" Chi-square value = %7s, p = %s, 4 Degrees of Freedom",
                                    test$program$shown_chi_square, test$program$shown_probability))
})

# The figures of the x86-64 program for these jobs, as exact floats, for
# the runs without the program beside them (the comparison above proves
# them; under the software backend they must not change either).
test_that("the figures are the known floats of the program", {
  groups <- crab_groups()
  known <- list(
    B.M = c(chi_square = "0x1.76bb98p+7", probability = "0x1.53d98p-129"),
    O.F = c(chi_square = "0x1.1c42a6p+3", probability = "0x1.0680f8p-4"))
  for (label in names(known)) {
    test <- eigenvector_test(groups[[label]], log = TRUE, bootstrap = 0)
    expect_identical(sprintf("%a", test$program$chi_square), known[[label]][["chi_square"]],
                     label = label)
    expect_identical(sprintf("%a", test$program$probability), known[[label]][["probability"]],
                     label = label)
  }
})

test_that("the backend is the one the build asked for", {
  wanted <- Sys.getenv("HALVORNE_R_BACKEND")
  if (!nzchar(wanted)) skip("HALVORNE_R_BACKEND not set")
  expect_identical(halvorne:::hv_backend(), wanted)
})

test_that("a job on which the program ends is told, and R goes on", {
  # Nearly singular, and singular once rounded to single precision: the
  # program's chi-square comes out far below 0 and its probability
  # function refuses it, a fatal numerical error; in double precision the
  # statistic is fine.
  S <- matrix(c(1, 1 - 1e-9, 1 - 1e-9, 1), 2)
  expect_warning(
    expect_warning(test <- eigenvector_test(S = S, n = 30, bootstrap = 0),
                   "the program's analysis ended fatal"),
    "the condition number of S is 2e+09", fixed = TRUE)
  expect_identical(test$program$outcome, "fatal")
  expect_identical(test$program$message, "Invalid arguments in routine GAMMP")
  expect_true(test$program$chi_square < 0)
  expect_identical(test$program$probability, NA_real_)
  expect_true(is.finite(test$statistic))
  expect_output(print(test), "the program's analysis ended fatal")
})

test_that("the program is the package's own", {
  expect_match(system2(halvorne_program(), "--version", stdout = TRUE)[1], "^halvorne ")
})
