// The name prompts of the console: in terminal mode through the line
// editor, the cursor tracked over what the editor showed.
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"
#include "platform/terminal/line_editor.h"
#include "platform/terminal/screen_writer.h"

namespace halvorne::console {
namespace {

// The tracked cursor after the editor showed columns_shown characters from
// column 1 and, when ended is set, the line end. Unlike the terminal's own
// echo, the editor moves the cursor on to the next row as soon as a row is
// full.
void track_edited_line(std::size_t columns_shown, bool ended) {
  std::size_t rows_down = columns_shown / COLUMNS + (ended ? 1 : 0);
  std::size_t row = static_cast<std::size_t>(state::cursor_line) + rows_down;
  state::cursor_line = row > ROWS ? ROWS : static_cast<int>(row);
  state::cursor_column = ended ? 1 : static_cast<int>(columns_shown % COLUMNS) + 1;
  state::wrap_due = false;
}

}  // namespace

std::optional<std::string> read_name(std::string_view prompt, name_list which,
                                     std::size_t longest, bool& too_long) {
  too_long = false;
  if (!state::terminal_mode || !line_editor::available()) {
    write_text(prompt);
    return read_line(longest, too_long);
  }
  std::size_t row_start = prompt.find_last_of('\n');
  row_start = row_start == std::string_view::npos ? 0 : row_start + 1;
  write_text(prompt.substr(0, row_start));
  std::string on_row(prompt.substr(row_start));
  line_editor::history_list list = which == name_list::job_files
                                       ? line_editor::history_list::job_names
                                       : line_editor::history_list::report_names;
  std::optional<std::string> name = line_editor::read_line(on_row, list, &next_keyboard_byte);
  std::size_t shown = columns_of(on_row.data(), on_row.size());
  if (name) shown += columns_of(name->data(), name->size());
  track_edited_line(shown, name.has_value());
  if (name && name->size() > longest) {
    too_long = true;
    std::string().swap(*name);
  }
  if (name && !too_long) line_editor::remember(*name, list);
  return name;
}

}  // namespace halvorne::console
