// Title, instruction and printer screens; the key waits.
#include "run/screens.h"

#include <initializer_list>

#include "platform/terminal/console.h"

namespace halvorne {
namespace {

// Draws the dialogue's fixed screens from lists of rows and texts, each line centred through
// center_line, then waits for one key. The wait's result passes up unchanged, and false makes
// run_pass end the dialogue. Callers clear the screen first, since nothing here erases old text.
constexpr std::string_view PRESS_ANY_KEY = "PRESS ANY KEY TO CONTINUE";
constexpr int KEY_WAIT_ROW = 23;

struct screen_line {
  // Stays below KEY_WAIT_ROW, or the key prompt would overwrite the line.
  int row;
  std::string_view text;
};

bool show(std::initializer_list<screen_line> lines) {
  for (const screen_line& line : lines) center_line(line.text, line.row);
  return wait_key();
}

}  // namespace

// For example, the 25 characters of PRESS_ANY_KEY give (80 - 25) / 2 = 27.
int center_column(int length) { return (console::COLUMNS - length) / 2; }

void center_line(std::string_view text, int row) {
  // size() counts bytes, so a text with multibyte characters would start too far left.
  console::move_cursor(center_column(static_cast<int>(text.size())), row);
  console::write_text(text);
  console::write_text("\n");
}

bool wait_key() {
  console::high_intensity();
  console::move_cursor(center_column(static_cast<int>(PRESS_ANY_KEY.size())), KEY_WAIT_ROW);
  console::write_text(PRESS_ANY_KEY);
  // Held until the attribute is reset, so that end of input also leaves normal intensity behind.
  bool got_key = console::read_key().has_value();
  console::normal_attribute();
  return got_key;
}

bool show_title_screen() {
  return show({{5, "Halvorne's Test of a Theoretical Vector"},
               {7, "Is a hypothesised vector an eigenvector of the population covariance?"},
               {8, "A chi-square test from the sample covariance matrix"}});
}

bool show_instruction_screen() {
  return show({{10, "All input comes from a single file"},
               {11, "Line 1 must contain a Title for the Job"},
               {12, "Variables MUST then appear in the following order separated by spaces:"},
               {13, "Number of Variables; Number of Individuals in ORIGINAL Sample"},
               {14, "EIGENVALUE associated with the vector being tested"},
               {15, "Theoretical Eigenvector - must have same number of elements"},
               {16, "as number of variables making up variance-covariance matrix"},
               {17, "Finally, the Variance-Covariance Matrix is entered as a"},
               {18, "Lower Triangular Matrix"}});
}

bool show_printer_screen() { return show({{12, "Make Printer Ready!!!!"}}); }

bool end_of_analysis_wait() {
  // Uses the cursor's row instead of KEY_WAIT_ROW, because a report may still be on the screen.
  center_line(PRESS_ANY_KEY, console::cursor_row());
  return console::read_key().has_value();
}

}  // namespace halvorne
