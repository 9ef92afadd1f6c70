# halvorne_job writes the bytes that halvorne-job make writes for the same
# measurements and options.

make_job_with_tool <- function(data, options) {
  out <- tempfile(fileext = ".job")
  status <- system2(program_path("HALVORNE_JOB_BIN"), c("make", options, shQuote(data)),
                    stdout = out, stderr = FALSE)
  expect_identical(status, 0L)
  readBin(out, "raw", file.size(out))
}

test_that("the job file has the bytes of halvorne-job make", {
  groups <- crab_groups()
  cases <- list(
    list(x = groups[["B.M"]], args = list(log = TRUE), options = "--log"),
    list(x = groups[["O.F"]], args = list(), options = character()),
    list(x = groups[["B.F"]], args = list(log = 10), options = "--log10"),
    list(x = groups[["O.M"]], args = list(log = TRUE, b = c(1, 1, 0.8, 1, 1.25)),
         options = c("--log", "--vector=1,1,0.8,1,1.25")),
    list(x = groups[["B.M"]], args = list(log = TRUE, lambda = 0.25),
         options = c("--log", "--lambda=0.25")),
    list(x = MASS::crabs[4:8], args = list(log = TRUE), options = "--log"))
  for (case in cases) {
    title <- paste("crabs", paste(case$options, collapse = " "))
    job <- tempfile(fileext = ".job")
    do.call(halvorne_job, c(list(case$x, job, title = title), case$args))
    expected <- make_job_with_tool(exact_csv(case$x), c(case$options, paste0("--title=", shQuote(title))))
    expect_identical(readBin(job, "raw", file.size(job)), expected, label = title)
  }
})

test_that("the job from S and n is the one the test analyses", {
  x <- log(crab_groups()[["B.F"]])
  job <- tempfile(fileext = ".job")
  text <- halvorne_job(S = cov(x), n = nrow(x), file = job, title = "blue females")
  expect_identical(readChar(job, file.size(job), useBytes = TRUE), text)
  test <- eigenvector_test(S = cov(x), n = nrow(x), title = "blue females", bootstrap = 0)
  expect_identical(test$job, text)
  expect_match(text, "^blue females\n5 50 ")
})

test_that("a long title is cut to 80 bytes, control characters become blanks", {
  job <- tempfile(fileext = ".job")
  text <- halvorne_job(log(crab_groups()[["B.F"]]), job, title = paste0("a\tb", strrep("x", 100)))
  expect_identical(strsplit(text, "\n")[[1]][1], paste0("a b", strrep("x", 77)))
})
