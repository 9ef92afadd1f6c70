// The printer destination: the report's bytes handed to the system print
// spooler (`lp` found on PATH), started without a shell.
#pragma once

#include <string>
#include <sys/types.h>

namespace halvorne {

struct print_job {
  pid_t pid = -1;
  int input_fd = -1;  // the spooler's standard input; the report goes here
};

// Starts the spooler. On failure returns false with a reason in `reason`.
bool start_print_job(print_job& job, std::string& reason);

// Waits for the spooler after its input has been closed. Returns false with
// a reason when it did not end successfully.
bool finish_print_job(print_job& job, std::string& reason);

}  // namespace halvorne
