# The program's own figures for a job: the program, built from its own
# sources with the package and installed as its bin/halvorne, analyses
# the job as `halvorne --summary=json -o REPORT -` does, in a process of its
# own, so that a fatal numerical error or an arithmetic trap ends that
# process, not R, and is told.

#' The program installed with the package
#'
#' The path of the \code{halvorne} program that the package built from the
#' same sources and runs on every job: the one whose figures
#' \code{\link{eigenvector_test}} gives. It takes the command line of the
#' program (see \code{man halvorne}): job files, \code{-o}, \code{-d},
#' \code{--summary}.
#'
#' @return The program's file name.
#' @examples
#' system2(halvorne_program(), "--version")
#' @export
halvorne_program <- function() {
  path <- system.file(paste0("bin", Sys.getenv("R_ARCH")), "halvorne", package = "halvorne")
  if (!nzchar(path)) stop("the package's program (bin/halvorne) is missing; reinstall the package",
                          call. = FALSE)
  path
}

# The summary record of the job (its single-precision figures as floats)
# and the report's closing line as printed.
run_program <- function(job) {
  folder <- tempfile("halvorne")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  job_file <- file.path(folder, "job")
  writeBin(charToRaw(job), job_file)
  report <- file.path(folder, "report")
  lines <- suppressWarnings(system2(halvorne_program(), c("--summary=json", "-o", shQuote(report), "-"),
                                    stdin = job_file, stdout = TRUE, stderr = FALSE))
  record <- hv_parse_summary_json(lines)
  for (field in c("lambda", "chi_square", "probability"))
    record[[field]] <- hv_as_float(record[[field]])
  closing <- if (file.exists(report)) grep("^ Chi-square value = ", readLines(report, warn = FALSE),
                                          value = TRUE) else character(0)
  shown <- regmatches(closing, regexec("^ Chi-square value = *([^,]*), p = *([^,]*),", closing))
  figures <- if (length(shown) == 1L && length(shown[[1]]) == 3L) shown[[1]][2:3] else
    c(NA_character_, NA_character_)
  if (length(record$outcome) != 1L)
    return(list(outcome = "incomplete", chi_square = NA_real_, probability = NA_real_,
                lambda = NA_real_, b_length = NA_real_, title = NA_character_,
                message = "the program gave no summary", shown_chi_square = NA_character_,
                shown_probability = NA_character_))
  list(outcome = record$outcome, chi_square = record$chi_square, probability = record$probability,
       lambda = record$lambda, b_length = record$b_length, title = record$title,
       message = record$message, shown_chi_square = figures[1], shown_probability = figures[2])
}
