# read_halvorne_summary gives the same data frame, with the program's types,
# from the TSV and the JSON summary of one batch.

batch_jobs <- function() {
  folder <- tempfile("jobs")
  dir.create(folder)
  good <- file.path(folder, "blue males.job")
  halvorne_job(log(crab_groups()[["B.M"]]), good, title = "blue\tmales \\ log")
  # A title that holds a tab and a backslash, written as a job by hand.
  escaped <- file.path(folder, "escaped.job")
  writeBin(charToRaw("tab\there \\ back\n3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n"), escaped)
  refused <- file.path(folder, "comma.job")
  writeBin(charToRaw("A decimal comma\n3 50 8.0\n0.58 0.58 0,58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n"), refused)
  c(good, escaped, refused)
}

run_summary <- function(jobs, format) {
  out <- tempfile()
  system2(program_path("HALVORNE_BIN"), c(paste0("--summary=", format), shQuote(jobs)),
          stdout = out, stderr = FALSE)
  read_halvorne_summary(out)
}

test_that("TSV and JSON give the same frame with the program's types", {
  jobs <- batch_jobs()
  tsv <- run_summary(jobs, "tsv")
  json <- run_summary(jobs, "json")
  expect_identical(tsv, json)
  expect_identical(vapply(tsv, function(column) class(column)[1], ""),
                   c(file = "character", title = "character", p = "integer", N = "integer",
                     lambda = "numeric", b_length = "numeric", chi_square = "numeric",
                     df = "integer", probability = "numeric", outcome = "factor",
                     message = "character"))
  expect_identical(as.character(tsv$outcome), c("ok", "ok", "refused"))
  expect_identical(tsv$title[2], "tab\there \\ back")
  expect_identical(tsv$chi_square[3], NA_real_)
  expect_match(tsv$message[3], "expected element 3 of the theoretical vector, found \"0,58\"", fixed = TRUE)
  expect_identical(tsv$message[1], NA_character_)
})

test_that("the worked example's figures are read exactly", {
  job <- tempfile(fileext = ".job")
  writeBin(charToRaw("Three correlated measurements\n3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n"), job)
  summary <- run_summary(job, "json")
  # The floats that the nine digits name, not the doubles nearest to them.
  expect_identical(sprintf("%a", summary$chi_square), "0x1.cd9efcp-1")
  expect_identical(sprintf("%a", summary$probability), "0x1.463438p-1")
  expect_false(identical(summary$chi_square, 0.90160358))
  expect_identical(summary$b_length, 1.0045894394832324)
})

test_that("a summary written by hand is read without the program", {
  lines <- c(paste(c("file", "title", "p", "N", "lambda", "b_length", "chi_square", "df",
                     "probability", "outcome", "message"), collapse = "\t"),
             "a.job\ta\\tb\t3\t50\t8\t1\t0.90160358\t2\t0.637117147\tok\t",
             "b.job\t\t\t\t\t\t\t\t\trefused\tb.job: cannot read")
  summary <- read_halvorne_summary(textConnection(lines), format = "tsv")
  expect_identical(summary$title, c("a\tb", NA))
  expect_identical(summary$p, c(3L, NA))
  expect_identical(summary$message, c(NA, "b.job: cannot read"))
})
