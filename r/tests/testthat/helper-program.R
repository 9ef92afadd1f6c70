# The program and its companion tool, when the tests are run beside them
# (make r-check names them in HALVORNE_BIN and HALVORNE_JOB_BIN, and the
# examples folder in HALVORNE_EXAMPLES); the tests
# that compare with them are skipped otherwise.
program_path <- function(variable) {
  path <- Sys.getenv(variable)
  if (!nzchar(path) || !file.exists(path)) testthat::skip(paste(variable, "does not name the built program"))
  path
}

# The program's summary of one job file, as the package reads it.
program_summary <- function(job, format = "json") {
  out <- tempfile(fileext = paste0(".", format))
  status <- system2(program_path("HALVORNE_BIN"), c(paste0("--summary=", format), shQuote(job)),
                    stdout = out, stderr = FALSE)
  read_halvorne_summary(out)
}

# The measurements of the crabs, written so that the tool reads back the
# very doubles R holds.
exact_csv <- function(x) {
  file <- tempfile(fileext = ".csv")
  cells <- apply(as.matrix(x), 2, function(column) sprintf("%.17g", column))
  writeLines(c(paste(colnames(x), collapse = ","), apply(cells, 1, paste, collapse = ",")), file)
  file
}

crab_groups <- function() {
  crabs <- MASS::crabs
  split(crabs[c("FL", "RW", "CL", "CW", "BD")], interaction(crabs$sp, crabs$sex, sep = "."))
}
