// The main loop: one pass per analysis, each step in its fixed order.
#include "run/main_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "job/reader.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/printer.h"
#include "report/report_stream.h"
#include "run/analysis.h"
#include "run/screens.h"

namespace halvorne {
namespace {

// Input ended at a prompt or key wait: the run ends cleanly.
struct end_of_input {};

int upper_case(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

int read_answer_key() {
  std::optional<int> key = console::read_key();
  if (!key) throw end_of_input{};
  return upper_case(*key);
}

std::string read_name(const char* prompt) {
  console::write_stdout(prompt);
  std::optional<std::string> name = console::read_line();
  if (!name) throw end_of_input{};
  return *name;
}

void require(bool got_key) {
  if (!got_key) throw end_of_input{};
}

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

// Where the report of a pass goes, and what must be finished afterwards.
struct destination {
  std::unique_ptr<report_stream> out;
  std::string shown_name;  // for messages: the quoted file name, or "the printer"
  print_job printer;
};

// A typed name holding a NUL byte would name another file than the one
// typed; no file can have such a name.
constexpr const char* NUL_IN_NAME = "a file name cannot contain a NUL character";

// Opens name with flags; on failure returns -1 with the reason.
int open_named(const std::string& name, int flags, std::string& reason) {
  if (name.find('\0') != std::string::npos) {
    reason = NUL_IN_NAME;
    return -1;
  }
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

// The job file: asked for until one can be opened for reading.
std::unique_ptr<job_file> open_job_file(struct stat& identity) {
  for (;;) {
    std::string name = read_name("\n Enter name of file containing input data ");
    std::string reason;
    int fd = open_named(name, O_RDONLY, reason);
    if (fd >= 0) {
      int error = ::fstat(fd, &identity) != 0 ? errno : S_ISDIR(identity.st_mode) ? EISDIR : 0;
      if (error == 0) return std::make_unique<job_file>(fd, name);
      reason = std::strerror(error);
      ::close(fd);
    }
    console::write_stdout("\n Cannot read " + quoted(name) + ": " + reason);
  }
}

// Opens name for the report without emptying it first, so that the job
// file itself (same device and inode, however it is spelled) is refused
// intact. Returns the descriptor, or -1 after telling the user why not.
int open_report_file(const std::string& name, const struct stat& job_identity) {
  std::string reason;
  int fd = open_named(name, O_WRONLY | O_CREAT, reason);
  struct stat identity;
  if (fd >= 0 && ::fstat(fd, &identity) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    console::write_stdout("\n Cannot write " + quoted(name) + ": " + reason);
    return -1;
  }
  if (identity.st_dev == job_identity.st_dev && identity.st_ino == job_identity.st_ino) {
    ::close(fd);
    console::write_stdout("\n " + quoted(name) +
                          " is the job file itself; the report would destroy it");
    return -1;
  }
  if (S_ISREG(identity.st_mode) && ::ftruncate(fd, 0) != 0) {
    console::write_stdout("\n Cannot write " + quoted(name) + ": " + std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

destination choose_destination(const struct stat& job_identity) {
  destination chosen;
  for (;;) {
    console::write_stdout("\n Output to S)creen, F)ile or P)rinter?");
    int key = read_answer_key();
    if (key == 'S') {
      chosen.out = std::make_unique<report_stream>(report_stream::sink::screen, STDOUT_FILENO, false);
      return chosen;
    }
    if (key == 'F') {
      for (;;) {
        std::string name = read_name("\n Name of file to receive output ");
        int fd = open_report_file(name, job_identity);
        if (fd >= 0) {
          chosen.shown_name = quoted(name);
          chosen.out = std::make_unique<report_stream>(report_stream::sink::descriptor, fd, true);
          return chosen;
        }
      }
    }
    if (key == 'P') {
      std::string reason;
      if (!start_print_job(chosen.printer, reason)) {
        console::write_stdout("\n The printer cannot be used: " + reason);
        continue;
      }
      chosen.shown_name = "the printer";
      chosen.out = std::make_unique<report_stream>(report_stream::sink::descriptor,
                                                   chosen.printer.input_fd, true);
      console::clear_screen();
      require(show_printer_screen());
      return chosen;
    }
  }
}

// Step 20 and what follows from it: the report stream closed (the printer
// waited for), and the user told when the destination did not take it all.
// Returns whether it took it all.
bool finish_destination(destination& chosen) {
  bool complete = chosen.out->close();
  std::string reason = complete ? "" : std::strerror(chosen.out->error_number());
  if (chosen.printer.pid >= 0) {
    std::string spooler_reason;
    if (!finish_print_job(chosen.printer, spooler_reason)) {
      complete = false;
      reason = reason.empty() ? spooler_reason : reason + "; " + spooler_reason;
    }
  }
  if (!complete)
    console::write_error(" The report was not written completely to " + chosen.shown_name +
                         ": " + reason + "\n");
  return complete;
}

// One pass; clears all_complete when its job was refused or its report was
// not written completely (before the wait, which input may end).
void run_pass(bool& all_complete) {
  console::clear_screen();
  require(show_title_screen());
  console::clear_screen();
  require(show_instruction_screen());
  console::clear_screen();
  struct stat job_identity;
  std::unique_ptr<job_file> job_in = open_job_file(job_identity);
  destination chosen = choose_destination(job_identity);
  analysis_arrays arrays;
  bool analysed = true;
  try {
    analyse_job(*job_in, *chosen.out, arrays, &console::clear_screen);
  } catch (const job_refused& refusal) {
    chosen.out->flush();
    console::write_error(std::string(refusal.what()) + "\n");
    analysed = false;
  }
  arrays.release();
  job_in->close();
  bool written = finish_destination(chosen);
  if (!analysed || !written) all_complete = false;
  require(end_of_analysis_wait());
}

}  // namespace

int run_dialogue() {
  // A spooler that dies early must show up as a failed write, not end us.
  std::signal(SIGPIPE, SIG_IGN);
  // Scripts learn from the status whether every job went through.
  bool all_complete = true;
  try {
    for (;;) {
      run_pass(all_complete);
      console::clear_screen();
      console::write_text("\n Do you wish to continue with another analysis (Y/N)? ");
      if (read_answer_key() != 'Y') break;
    }
  } catch (const end_of_input&) {
  }
  return all_complete ? 0 : 2;
}

}  // namespace halvorne
