# The repository's example table, read as R users read a table: the job is
# the one halvorne-job make writes from the file, the program's figures on
# it are the package's, and the verdict is that of halvorne-job test.

example_file <- function(name) {
  folder <- Sys.getenv("HALVORNE_EXAMPLES")
  if (!nzchar(folder) || !file.exists(file.path(folder, name)))
    skip("HALVORNE_EXAMPLES does not name the repository's examples")
  file.path(folder, name)
}

tool_output <- function(arguments) {
  out <- tempfile()
  status <- system2(program_path("HALVORNE_JOB_BIN"), arguments, stdout = out, stderr = FALSE)
  expect_identical(status, 0L)
  out
}

test_that("the example table gives the tool's job and the program's figures", {
  table <- example_file("skull_and_limb_measurements.csv")
  x <- read.csv(table, check.names = FALSE)[-1]
  test <- eigenvector_test(x, log = TRUE, title = basename(table), bootstrap = 0)
  job <- tool_output(c("make", "--log", shQuote(table)))
  expect_identical(charToRaw(test$job), readBin(job, "raw", file.size(job)))
  from_program <- program_summary(job)
  for (field in c("chi_square", "probability", "lambda", "b_length"))
    expect_identical(test$program[[field]], from_program[[field]], label = field)
})

test_that("the verdict on the example table is that of halvorne-job test", {
  table <- example_file("skull_and_limb_measurements.csv")
  x <- read.csv(table, check.names = FALSE)[-1]
  test <- eigenvector_test(x, log = TRUE, bootstrap = 999, seed = 42)
  out <- tool_output(c("test", "--log", "--json", "--bootstrap=999", "--seed=42", shQuote(table)))
  from_tool <- halvorne:::hv_parse_json(paste(readLines(out), collapse = "\n"))
  expect_identical(unname(test$statistic), from_tool$statistic)
  expect_identical(test$p.value, from_tool[["p.value"]])
  expect_identical(test$bootstrap$exceed, as.double(from_tool$bootstrap$exceed))
})
