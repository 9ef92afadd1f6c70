// The main loop: one pass per analysis. A pass shows the title and
// instruction screens, asks for the job file and the destination, analyses
// the job, closes the job file and the report (telling the user when the
// report was not taken whole), waits for a key and asks whether to go on.
#include "run/main_loop.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "analysis/analysis.h"
#include "job/reader.h"
#include "platform/system/exit_status.h"
#include "platform/system/files.h"
#include "platform/system/memory.h"
#include "platform/system/printable.h"
#include "platform/system/printer.h"
#include "platform/terminal/console.h"
#include "report/report_stream.h"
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

// A file name typed at prompt, which Up at the same prompt brings back
// later. One longer than the system's path limit is refused, without being
// kept, and asked for again.
std::string read_name(const char* prompt, console::name_list which) {
  for (;;) {
    bool too_long = false;
    std::optional<std::string> name = console::read_name(prompt, which, PATH_MAX, too_long);
    if (!name) throw end_of_input{};
    if (!too_long) return *name;
    console::write_text("\n A file name cannot be longer than " + std::to_string(PATH_MAX) +
                        " bytes");
  }
}

void require(bool got_key) {
  if (!got_key) throw end_of_input{};
}


// Where the report of a pass goes, and what must be finished afterwards.
struct destination {
  std::unique_ptr<report_stream> out;
  std::string shown_name;  // for messages: the quoted file name, or "the printer"
  print_job printer;
};

// The job file: asked for until one can be opened for reading.
std::unique_ptr<job_file> ask_for_job_file(file_identity& identity) {
  for (;;) {
    std::string name =
        read_name("\n Enter name of file containing input data ", console::name_list::job_files);
    if (name.empty()) continue;  // asked again
    job_file_handle file;
    std::string reason;
    if (open_job_file(name, file, reason)) {
      identity = file.identity;
      return std::make_unique<job_file>(file.fd, name);
    }
    console::write_text("\n Cannot read " + quoted_name(name) + ": " + reason);
  }
}

// The report file named by the user, or -1 after telling the user why it
// cannot be used.
int open_report_or_tell(const std::string& name, const file_identity& job_identity) {
  report_file_handle file;
  std::string reason;
  if (open_report_file(name, job_identity, file, reason)) return file.fd;
  if (file.is_job_file)
    console::write_text("\n " + quoted_name(name) +
                        " is the job file itself; the report would destroy it");
  else
    console::write_text("\n Cannot write " + quoted_name(name) + ": " + reason);
  return -1;
}

destination choose_destination(const file_identity& job_identity) {
  destination chosen;
  for (;;) {
    console::write_text("\n Output to S)creen, F)ile or P)rinter?");
    int key = read_answer_key();
    if (key == 'S') {
      chosen.out = std::make_unique<report_stream>(report_stream::sink::screen, STDOUT_FILENO, false);
      return chosen;
    }
    if (key == 'F') {
      for (;;) {
        std::string name =
            read_name("\n Name of file to receive output ", console::name_list::report_files);
        if (name.empty()) break;  // back to the destination prompt
        int fd = open_report_or_tell(name, job_identity);
        if (fd >= 0) {
          chosen.shown_name = quoted_name(name);
          chosen.out = std::make_unique<report_stream>(report_stream::sink::descriptor, fd, true,
                                                       chosen.shown_name);
          return chosen;
        }
      }
    }
    if (key == 'P') {
      std::string reason;
      if (!start_print_job(chosen.printer, reason)) {
        console::write_text("\n The printer cannot be used: " + reason);
        continue;
      }
      chosen.shown_name = "the printer";
      chosen.out = std::make_unique<report_stream>(report_stream::sink::descriptor,
                                                   chosen.printer.input_fd, true,
                                                   chosen.shown_name);
      console::clear_screen();
      require(show_printer_screen());
      return chosen;
    }
  }
}

// After the analysis and the closing of the job file: the report stream
// closed (the printer waited for), and the user told on the error stream,
// with the name and the reason, when the destination did not take it all.
// Returns whether it took it all.
bool finish_destination(destination& chosen) {
  bool complete = chosen.out->close();
  std::string reason = complete ? "" : std::strerror(chosen.out->error_number());
  if (chosen.printer.pid >= 0) {
    std::string spooler_reason;
    auto tell_waiting = [] { console::write_text("\n Waiting for the print spooler lp to finish"); };
    if (!finish_print_job(chosen.printer, spooler_reason, tell_waiting)) {
      complete = false;
      reason = reason.empty() ? spooler_reason : reason + "; " + spooler_reason;
    }
  }
  if (!complete)
    console::write_error(" The report was not written completely to " + chosen.shown_name +
                         ": " + reason + "\n");
  return complete;
}

// The dialogue's screen is cleared once the title is read, so that the
// report shown on it starts on an empty screen.
class screen_clearer : public analysis_observer {
 public:
  void title_read(const std::string& /*title*/) override { console::clear_screen(); }
};

// One pass; clears all_complete when its job was refused or its report was
// not written completely (before the wait, which input may end).
void run_pass(bool& all_complete) {
  console::clear_screen();
  require(show_title_screen());
  console::clear_screen();
  require(show_instruction_screen());
  console::clear_screen();
  file_identity job_identity;
  std::unique_ptr<job_file> job_in = ask_for_job_file(job_identity);
  destination chosen = choose_destination(job_identity);
  bool analysed = true;
  {
    analysis_arrays arrays;  // given back before the memory is
    screen_clearer clearer;
    try {
      analyse_job(*job_in, *chosen.out, arrays, &clearer);
    } catch (const job_refused& refusal) {
      chosen.out->flush();
      console::write_error(std::string(refusal.what()) + "\n");
      analysed = false;
    }
  }
  give_back_free_memory();
  job_in->close();
  bool written = finish_destination(chosen);
  if (!analysed || !written) all_complete = false;
  require(end_of_analysis_wait());
}

}  // namespace

int run_dialogue() {
  // A spooler that dies early, and a file that reaches the file-size limit,
  // must show up as failed writes (EPIPE, EFBIG), not end us.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
  return status_code(all_complete ? exit_status::success : exit_status::trouble);
}

}  // namespace halvorne
