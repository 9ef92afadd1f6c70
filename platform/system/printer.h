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
// Until it has been waited for, a terminating signal that ends the program
// ends the spooler too (after the report has been flushed to it).
bool start_print_job(print_job& job, std::string& reason);

// Waits for the spooler after its input has been closed; when it has not
// ended after two seconds, calls tell_waiting (when given) once and goes on
// waiting. Returns false with a reason when it did not end successfully.
bool finish_print_job(print_job& job, std::string& reason, void (*tell_waiting)() = nullptr);

}  // namespace halvorne
