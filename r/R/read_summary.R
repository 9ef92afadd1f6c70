#' Read the program's summary
#'
#' Reads the table that \code{halvorne --summary} (tab-separated values
#' under a header line) or \code{halvorne --summary=json} (one JSON object
#' per line) writes for a batch of jobs, into a data frame of one row per
#' job with the program's types: \code{p}, \code{N} and \code{df} integers;
#' \code{lambda}, \code{b_length}, \code{chi_square} and \code{probability}
#' doubles (\code{lambda}, \code{chi_square} and \code{probability} the
#' very single-precision values of the report, which the nine digits of the
#' summary name; \code{b_length} a double);
#' \code{outcome} a factor of \code{ok}, \code{refused}, \code{fatal},
#' \code{trap} and \code{incomplete}; \code{file}, \code{title} and
#' \code{message} character. A field the job never reached is \code{NA}.
#'
#' @param file the summary's file name (or a connection).
#' @param format \code{"tsv"}, \code{"json"}, or \code{"auto"}: JSON when
#'   the first line starts with \code{\{}.
#' @return A data frame.
#' @examples
#' crabs <- MASS::crabs
#' jobs <- file.path(tempdir(), c("blue_females.job", "orange_females.job"))
#' halvorne_job(log(crabs[crabs$sp == "B" & crabs$sex == "F", 4:8]), jobs[1])
#' halvorne_job(log(crabs[crabs$sp == "O" & crabs$sex == "F", 4:8]), jobs[2])
#' # The program's summary of the two jobs, as halvorne --summary=json writes it.
#' summary_file <- tempfile(fileext = ".json")
#' system2(halvorne_program(), c("--summary=json", shQuote(jobs)), stdout = summary_file)
#' read_halvorne_summary(summary_file)
#' @export
read_halvorne_summary <- function(file, format = c("auto", "tsv", "json")) {
  format <- match.arg(format)
  lines <- tryCatch(readLines(file, encoding = "UTF-8", warn = FALSE),
                    error = function(e) stop("file: ", conditionMessage(e), call. = FALSE))
  if (format == "auto")
    format <- if (length(lines) > 0L && startsWith(lines[1], "{")) "json" else "tsv"
  columns <- if (format == "json") hv_parse_summary_json(lines[nzchar(lines)]) else tsv_columns(lines)
  for (field in c("lambda", "chi_square", "probability"))
    columns[[field]] <- hv_as_float(columns[[field]])
  frame <- as.data.frame(columns, stringsAsFactors = FALSE)
  frame$outcome <- factor(frame$outcome, levels = c("ok", "refused", "fatal", "trap", "incomplete"))
  frame
}

summary_fields <- c("file", "title", "p", "N", "lambda", "b_length", "chi_square", "df",
                    "probability", "outcome", "message")

# The TSV's columns: split at tabs (no field is quoted), escapes undone,
# empty fields NA, numbers converted.
tsv_columns <- function(lines) {
  if (length(lines) == 0L || !identical(strsplit(lines[1], "\t", fixed = TRUE)[[1]], summary_fields))
    stop("file: the first line is not the header of the program's summary", call. = FALSE)
  rows <- strsplit(lines[-1], "\t", fixed = TRUE)
  rows <- lapply(rows, function(fields) c(fields, rep("", length(summary_fields) - length(fields))))
  if (any(lengths(rows) != length(summary_fields)))
    stop("file: a line has more fields than the summary's header", call. = FALSE)
  cells <- matrix(unlist(rows, use.names = FALSE), ncol = length(summary_fields), byrow = TRUE)
  cells[cells == ""] <- NA_character_
  text <- function(k) hv_unescape_tsv(cells[, k])
  whole <- function(k) as.integer(cells[, k])
  real <- function(k) as.numeric(cells[, k])
  list(file = text(1), title = text(2), p = whole(3), N = whole(4), lambda = real(5),
       b_length = real(6), chi_square = real(7), df = whole(8), probability = real(9),
       outcome = cells[, 10], message = text(11))
}
