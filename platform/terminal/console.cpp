// The console proper: the choice between terminal and plain mode, the
// terminal's settings and the key mode, the attributes, and the signals that
// must give the terminal back. The screen writer (screen_writer.cpp) and the
// key reader (key_reader.cpp) do the rest.
//
// Terminal mode (standard input and standard output are both terminals).
// Control sequences written to the terminal on standard output:
//   "\x1b[H\x1b[2J"       cursor to the top left, then erase the whole screen
//   "\x1b[<row>;<col>H"   cursor to (col, row), both counted from 1
//   "\x1b[6n"             cursor-position report query; the terminal answers
//                         on standard input with "\x1b[<row>;<col>R"
//   "\x1b[1m"             bold, the high-intensity attribute
//   "\x1b[22m"            normal intensity: back to the attribute the
//                         terminal had, its colours untouched
//   "\r\n"                for every line feed of the text, and after a
//                         character that lands in column 80 (a bare "\n"
//                         where the terminal itself adds the "\r", ONLCR)
// Assumed of the terminal: it understands these ECMA-48 sequences (any
// VT100-compatible terminal does), it is 80 columns by 25 rows, and it holds
// the cursor in column 80 with a wrap pending after the last column, where
// the screen of the dialogue goes on at column 1 of the next row at once.
// That difference, and the refusal of a cursor move beyond the screen, are
// handled by the screen writer, which tracks the cursor over everything it
// writes or echoes. A terminal that does not answer the position query
// within a few hundred milliseconds is asked no more; the tracked row serves
// then. No text (from a job file's title, say) can send the terminal a
// control of its own: every C0 control other than line feed and tab, DEL,
// every C1 control (raw, or encoded in UTF-8) and every byte outside a valid
// UTF-8 sequence is shown as '?'; tabs become blanks to the next multiple of
// eight columns.
//
// Keys are read with ICANON and ECHO cleared (ISIG kept, so Ctrl-C works),
// and only while a key or the position answer is awaited. Ctrl-C, Ctrl-\,
// SIGTERM, SIGHUP and every other signal whose default action ends the
// program run the exit path in a hurry (what the report destination takes
// at once flushed, the report closed, the terminal given back, a print
// spooler ended) and end the program by the same signal; Ctrl-Z gives the
// terminal back before stopping and takes the key mode again after.
//
// Standard input a terminal but standard output not (the output into a pipe
// or a file): keys are still read as single keys in the key mode, and lines
// in the terminal's canonical mode; the text goes out as in plain mode.
//
// Plain mode (no terminal on standard input): keys are the bytes of standard
// input, lines its lines; text goes out unchanged, no control sequence is
// written and nothing is ever asked of the other side.
#include "platform/terminal/console.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "platform/terminal/console_state.h"
#include "platform/system/exit_path.h"
#include "platform/system/exit_status.h"
#include "platform/terminal/line_editor.h"
#include "platform/terminal/screen_writer.h"

namespace halvorne::console {
namespace state {

bool terminal_mode = false;
bool keys_from_terminal = false;
bool errors_on_screen = false;
termios found_settings;
termios key_settings;
volatile std::sig_atomic_t key_mode_on = 0;
volatile std::sig_atomic_t bold_on = 0;

}  // namespace state

namespace {

// Every signal whose default action ends the program (or dumps core) and
// that the program does not handle otherwise: not SIGFPE (the arithmetic
// trap), SIGPIPE and SIGXFSZ (ignored, so that the write fails and is told),
// nor SIGKILL and SIGSTOP, which cannot be caught.
// Under AddressSanitizer the faults of a broken program (SIGSEGV, SIGBUS,
// SIGILL, SIGABRT, SIGTRAP) are left to its runtime, which reports them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool FAULTS_TO_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool FAULTS_TO_SANITIZER = true;
#else
constexpr bool FAULTS_TO_SANITIZER = false;
#endif
#else
constexpr bool FAULTS_TO_SANITIZER = false;
#endif

void terminating_signals(sigset_t& set) noexcept {
  sigemptyset(&set);
  for (int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
        SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS})
    sigaddset(&set, signal_number);
  if (!FAULTS_TO_SANITIZER)
    for (int signal_number : {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGSEGV})
      sigaddset(&set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaddset(&set, signal_number);
}

// ---- terminal modes -------------------------------------------------------

// Holds the signals whose handlers read the key-mode flag for the life of
// the object, so that a handler never sees a flag that disagrees with the
// terminal. Held only around tcsetattr(), which does not wait.
class signals_held {
 public:
  signals_held() noexcept {
    sigset_t held;
    terminating_signals(held);
    for (int signal_number : {SIGTSTP, SIGCONT}) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

void apply_settings(const termios& settings) noexcept {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

void enter_key_mode() noexcept {
  signals_held held;
  if (state::key_mode_on) return;
  state::key_mode_on = 1;
  apply_settings(state::key_settings);
}

void leave_key_mode() noexcept {
  signals_held held;
  if (!state::key_mode_on) return;
  apply_settings(state::found_settings);
  state::key_mode_on = 0;
}

// The terminal as it was found, without changing what the layer believes its
// state to be (for a stop; the continue puts it back).
void give_back_for_stop() noexcept {
  if (state::bold_on) send_sequence("\x1b[22m");
  if (state::key_mode_on) apply_settings(state::found_settings);
  line_editor::leave_editor_mode();
}

void take_up_after_stop() noexcept {
  line_editor::resume_editor_mode();
  if (state::key_mode_on) apply_settings(state::key_settings);
  if (state::bold_on) send_sequence("\x1b[1m");
}

// ---- signals --------------------------------------------------------------

void set_handler(int signal_number, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  terminating_signals(action.sa_mask);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaction(signal_number, &action, nullptr);
}

// A terminating signal: the exit path in a hurry (nothing waits for a
// destination that does not read), the note of a report cut short, then the
// signal's own end, so that the parent sees how the program ended.
void on_terminating_signal(int signal_number) {
  hurry_shutdown();
  run_shutdown();
  raise_by_default(signal_number);
  _exit(signalled_status(signal_number));
}

void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  give_back_for_stop();
  raise_by_default(signal_number);
  // Continued (or the stop was discarded, in an orphaned process group).
  set_handler(signal_number, on_stop_signal);
  take_up_after_stop();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  take_up_after_stop();
  errno = saved_errno;
}

bool is_ignored(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// A signal that the program was started with ignored (nohup) stays ignored.
void install_signal_handlers() {
  sigset_t terminating;
  terminating_signals(terminating);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&terminating, signal_number) == 1 && !is_ignored(signal_number))
      set_handler(signal_number, on_terminating_signal);
  if (!state::keys_from_terminal) return;
  if (!is_ignored(SIGTSTP)) set_handler(SIGTSTP, on_stop_signal);
  set_handler(SIGCONT, on_continue);
}

// The last step of the way out: what comes after the program (the shell's
// prompt) starts a row of its own. Async-signal-safe.
void end_last_row() noexcept {
  if (!state::terminal_mode) return;
  if (state::cursor_column != 1 || state::wrap_due) send_tracked(STDOUT_FILENO, "\n");
}

bool same_terminal(int fd_a, int fd_b) {
  struct stat a, b;
  return ::isatty(fd_b) && ::fstat(fd_a, &a) == 0 && ::fstat(fd_b, &b) == 0 &&
         a.st_rdev == b.st_rdev;
}

}  // namespace

void raise_by_default(int signal_number) noexcept {
  set_handler(signal_number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal_number);
}

key_mode::key_mode() noexcept { enter_key_mode(); }

key_mode::~key_mode() { leave_key_mode(); }

void start() {
  state::keys_from_terminal =
      ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &state::found_settings) == 0;
  state::terminal_mode = state::keys_from_terminal && ::isatty(STDOUT_FILENO);
  if (state::keys_from_terminal) {
    state::key_settings = state::found_settings;
    state::key_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    state::key_settings.c_cc[VMIN] = 1;
    state::key_settings.c_cc[VTIME] = 0;
  }
  if (state::terminal_mode) {
    state::errors_on_screen = same_terminal(STDOUT_FILENO, STDERR_FILENO);
    tcflag_t output_flags = state::found_settings.c_oflag;
    if ((output_flags & OPOST) && (output_flags & ONLCR)) state::line_end = "\n";
  }
  register_shutdown_step(&restore_terminal);
  register_shutdown_step(&end_last_row);
  install_signal_handlers();
}

// The flag is set before the sequence is sent and cleared after it, so a
// handler that comes between sends the normal attribute once too often,
// which changes nothing; no signal is held across the write.
void high_intensity() {
  if (!state::terminal_mode) return;
  state::bold_on = 1;
  send_sequence("\x1b[1m");
}

void normal_attribute() {
  if (!state::terminal_mode) return;
  send_sequence("\x1b[22m");
  state::bold_on = 0;
}

void restore_terminal() noexcept {
  if (!state::keys_from_terminal) return;
  if (state::bold_on) {
    send_sequence("\x1b[22m");
    state::bold_on = 0;
  }
  line_editor::leave_editor_mode();
  leave_key_mode();
}

}  // namespace halvorne::console
