// The screens of the dialogue and their key waits.
#pragma once

#include <string_view>

namespace halvorne {

// Column at which a text of that length starts when centred on 80 columns:
// (80 - length) / 2, truncated toward zero (so it can be 0 or negative).
int center_column(int length);

// Writes text centred on row, then a line feed. A column below 1 leaves the
// cursor where it stands and the text is written from there.
void center_line(std::string_view text, int row);

// "PRESS ANY KEY TO CONTINUE" on row 23 in high intensity, one key read and
// discarded, then the normal attribute again. Returns false at end of input.
bool wait_key();

// Each shown on a screen just cleared, ending with wait_key(); false at end
// of input.
bool show_title_screen();
bool show_instruction_screen();
bool show_printer_screen();

// "PRESS ANY KEY TO CONTINUE" centred on the cursor's row, in the normal
// attribute, then one key read and discarded. False at end of input.
bool end_of_analysis_wait();

}  // namespace halvorne
