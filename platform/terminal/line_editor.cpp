// The name prompts' line editor over libedit (histedit.h), in emacs mode.
//
// libedit gets every key through read_key below, never from the terminal
// itself: the keys are taken from the console's byte source, decoded from
// UTF-8 (a byte that is not part of a sequence travels as U+DC00 + byte and
// is given back unchanged), and escape sequences are translated into the
// control keys that emacs mode binds (Up ^P, Down ^N, Right ^F, Left ^B,
// Home ^A, End ^E, Delete ^\), or dropped. ^L and ^R (which would clear or
// redraw the screen under the dialogue) and ^V (which would insert the next
// key, an Escape say, as it is) do nothing; ^D deletes the character under
// the cursor, or ends the input on an empty line; ^W cuts the word before the
// cursor and ^U the line before it; U+0080 to U+00FF insert themselves
// rather than act as Meta keys. ~/.editrc is not read.
//
// libedit (and the terminal libraries it needs) is loaded when a prompt
// first asks for the editor, not when the program starts: a batch run, whose
// keys come from a pipe, never loads it. Without the library the prompts
// read their lines as they do without a terminal.
#include "platform/terminal/line_editor.h"

#include <dirent.h>
#include <dlfcn.h>
#include <histedit.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "platform/terminal/utf8.h"

namespace halvorne::line_editor {
namespace {

constexpr int ESC = 0x1b;
constexpr int SEQUENCE_GAP_MS = 100;
constexpr wchar_t RAW_BYTE_BASE = 0xDC00;
constexpr wchar_t DELETE_KEY = 0x1c;  // ^\, bound to ed-delete-next-char

// The library's run-time name, which the build reads off the library it
// finds; libedit.so.2 when it is not given (the R package's build).
#ifndef HALVORNE_LIBEDIT_SONAME
#define HALVORNE_LIBEDIT_SONAME "libedit.so.2"
#endif

// The library's functions used here, found when it is loaded.
struct libedit_functions {
  decltype(&::el_init) init;
  decltype(&::el_set) set;
  decltype(&::el_wset) wset;
  decltype(&::el_wline) wline;
  decltype(&::el_wdeletestr) wdeletestr;
  decltype(&::el_winsertstr) winsertstr;
  decltype(&::el_cursor) cursor;
  decltype(&::el_wgets) wgets;
  decltype(&::history_winit) history_init;
  decltype(&::history_w) history;
};
libedit_functions libedit{};

// The function named in library into *function; false when it is missing.
template <typename Function>
bool found(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(::dlsym(library, name));
  return function != nullptr;
}

// libedit loaded and its functions found; false (and nothing kept) when
// the library or one of them is missing.
bool load_libedit() {
  void* library = ::dlopen(HALVORNE_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  libedit_functions loaded{};
  // Each name is looked up as the header spells it after its macros
  // (el_wdeletestr is el_deletestr).
#define HALVORNE_NAME_OF(function) #function
#define HALVORNE_NAME(function) HALVORNE_NAME_OF(function)
  bool whole = found(library, HALVORNE_NAME(el_init), loaded.init) &&
               found(library, HALVORNE_NAME(el_set), loaded.set) &&
               found(library, HALVORNE_NAME(el_wset), loaded.wset) &&
               found(library, HALVORNE_NAME(el_wline), loaded.wline) &&
               found(library, HALVORNE_NAME(el_wdeletestr), loaded.wdeletestr) &&
               found(library, HALVORNE_NAME(el_winsertstr), loaded.winsertstr) &&
               found(library, HALVORNE_NAME(el_cursor), loaded.cursor) &&
               found(library, HALVORNE_NAME(el_wgets), loaded.wgets) &&
               found(library, HALVORNE_NAME(history_winit), loaded.history_init) &&
               found(library, HALVORNE_NAME(history_w), loaded.history);
#undef HALVORNE_NAME
#undef HALVORNE_NAME_OF
  if (!whole) {
    ::dlclose(library);
    return false;
  }
  libedit = loaded;
  return true;
}

EditLine* editor = nullptr;
HistoryW* histories[2] = {nullptr, nullptr};
byte_source current_source = nullptr;
int kept_byte = -1;  // a byte read ahead that begins the next key
const char* current_prompt = "";

termios settings_before;                        // before the editor took the terminal
termios editor_settings;                        // the editor's own mode
volatile std::sig_atomic_t reading = 0;         // a line is being read
volatile std::sig_atomic_t editor_mode_known = 0;
// Set when the program is continued after a stop while a line is read: the
// shell has written on the terminal meanwhile, so the prompt and the text
// typed so far are drawn again.
volatile std::sig_atomic_t redraw_due = 0;
// How often the wait for a key looks whether the line must be drawn again.
constexpr int REDRAW_CHECK_MS = 100;

// ---- keys -------------------------------------------------------------------

// The rest of an escape sequence after ESC, read and translated: the key it
// stands for, or 0 for a sequence that is dropped.
wchar_t translated_sequence() {
  int next = current_source(SEQUENCE_GAP_MS);
  if (next == ESC) kept_byte = ESC;          // an Escape, then another key's sequence
  if (next != '[' && next != 'O') return 0;  // a lone Escape, or Alt with a key
  std::string parameters;
  int final_byte;
  for (;;) {
    final_byte = current_source(SEQUENCE_GAP_MS);
    if (final_byte < 0) return 0;
    if (final_byte >= 0x20 && final_byte <= 0x3f) {
      parameters.push_back(static_cast<char>(final_byte));
      continue;
    }
    break;
  }
  switch (final_byte) {
    case 'A':
      return L'\x10';  // ^P
    case 'B':
      return L'\x0e';  // ^N
    case 'C':
      return L'\x06';  // ^F
    case 'D':
      return L'\x02';  // ^B
    case 'H':
      return L'\x01';  // ^A
    case 'F':
      return L'\x05';  // ^E
    case '~':
      if (parameters == "1" || parameters == "7") return L'\x01';
      if (parameters == "4" || parameters == "8") return L'\x05';
      if (parameters == "3") return DELETE_KEY;
      return 0;
    default:
      return 0;
  }
}

// The code point that lead begins, its continuation bytes read; a byte that
// does not fit UTF-8 stands for itself (see RAW_BYTE_BASE).
wchar_t decoded_character(int lead) {
  if (lead < 0x80) return static_cast<wchar_t>(lead);
  int expected = utf8_continuations_after(static_cast<unsigned char>(lead));
  if (expected < 0) return RAW_BYTE_BASE + lead;
  wchar_t code = lead & (0x3f >> expected);
  for (int i = 0; i < expected; ++i) {
    int byte = current_source(SEQUENCE_GAP_MS);
    if (byte < 0 || !utf8_is_continuation(static_cast<unsigned char>(byte)))
      return RAW_BYTE_BASE + lead;  // the rest is lost
    code = (code << 6) | (byte & 0x3f);
  }
  return code;
}

// The next byte of the source, waiting as long as it takes; the line is
// drawn again (on the cursor's row) when the program was continued meanwhile.
int next_byte_drawn_again() {
  for (;;) {
    int byte = current_source(REDRAW_CHECK_MS);
    if (byte != NO_KEY_YET) return byte;
    if (redraw_due) {
      redraw_due = 0;
      libedit.wset(editor, EL_REFRESH);
    }
  }
}

// libedit's reader: 1 with a key in *key, 0 at the end of input.
int read_key(EditLine*, wchar_t* key) {
  if (!editor_mode_known) {
    ::tcgetattr(STDIN_FILENO, &editor_settings);
    editor_mode_known = 1;
  }
  for (;;) {
    int byte = kept_byte >= 0 ? kept_byte : next_byte_drawn_again();
    kept_byte = -1;
    if (byte < 0) return 0;
    wchar_t code = byte == ESC ? translated_sequence() : decoded_character(byte);
    if (code == 0) continue;
    *key = code;
    return 1;
  }
}

// ---- text -------------------------------------------------------------------

// code as UTF-8 onto bytes; a code that stands for a raw byte as that byte.
void append_utf8(std::string& bytes, wchar_t code) {
  auto put = [&](unsigned value) { bytes.push_back(static_cast<char>(value)); };
  unsigned c = static_cast<unsigned>(code);
  if (c >= static_cast<unsigned>(RAW_BYTE_BASE) + 0x80 && c <= static_cast<unsigned>(RAW_BYTE_BASE) + 0xff) {
    put(c - static_cast<unsigned>(RAW_BYTE_BASE));
  } else if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xc0 | (c >> 6)), put(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    put(0xe0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3f)), put(0x80 | (c & 0x3f));
  } else {
    put(0xf0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3f)), put(0x80 | ((c >> 6) & 0x3f)),
        put(0x80 | (c & 0x3f));
  }
}

// The UTF-8 bytes of the characters first..last.
std::string utf8_of(const wchar_t* first, const wchar_t* last) {
  std::string bytes;
  for (; first < last; ++first) append_utf8(bytes, *first);
  return bytes;
}

// bytes as characters: UTF-8 decoded, any other byte as its stand-in code.
std::wstring wide_of(const std::string& bytes) {
  std::wstring wide;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int expected = utf8_continuations_after(static_cast<unsigned char>(lead));
    bool whole = expected >= 0 && i + static_cast<std::size_t>(expected) < bytes.size();
    for (int k = 1; whole && k <= expected; ++k)
      whole = utf8_is_continuation(
          static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]));
    if (!whole) {
      wide.push_back(RAW_BYTE_BASE + lead);
      ++i;
      continue;
    }
    wchar_t code = expected == 0 ? lead : lead & (0x3f >> expected);
    for (int k = 1; k <= expected; ++k)
      code = (code << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3f);
    wide.push_back(code);
    i += static_cast<std::size_t>(expected) + 1;
  }
  return wide;
}

// ---- completion -------------------------------------------------------------

// "~" or "~user" at the start of text replaced by that home directory;
// text unchanged when there is none or it is unknown.
std::string with_home_expanded(const std::string& text) {
  if (text.empty() || text[0] != '~') return text;
  std::size_t slash = text.find('/');
  std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const char* home = nullptr;
  if (user.empty()) home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = user.empty() ? ::getpwuid(::getuid()) : ::getpwnam(user.c_str());
    if (entry != nullptr) home = entry->pw_dir;
  }
  if (home == nullptr) return text;
  return std::string(home) + (slash == std::string::npos ? "" : text.substr(slash));
}

// The entries of directory that begin with prefix (not "." and "..").
std::vector<std::string> entries_beginning(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> found;
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  }
  ::closedir(listing);
  return found;
}

// The length of the prefix that all of names (at least one) share.
std::size_t common_length(const std::vector<std::string>& names) {
  std::size_t length = names.front().size();
  for (const std::string& name : names) {
    std::size_t k = 0;
    while (k < length && k < name.size() && name[k] == names.front()[k]) ++k;
    length = k;
  }
  return length;
}

// Whether path names a directory (links followed).
bool is_directory(const std::string& path) {
  struct stat identity;
  return ::stat(path.c_str(), &identity) == 0 && S_ISDIR(identity.st_mode);
}

// Tab: the whole text before the cursor is the name begun (names may hold
// blanks); it is completed as far as the matching names agree.
unsigned char complete_file_name(EditLine* line_editor, int) {
  const LineInfoW* line = libedit.wline(line_editor);
  std::string typed = utf8_of(line->buffer, line->cursor);
  std::string expanded = with_home_expanded(typed);
  std::size_t slash = expanded.rfind('/');
  std::string directory = slash == std::string::npos ? "" : expanded.substr(0, slash + 1);
  std::string prefix = slash == std::string::npos ? expanded : expanded.substr(slash + 1);
  std::vector<std::string> names = entries_beginning(directory, prefix);
  if (names.empty()) return CC_REFRESH_BEEP;
  std::string completed = directory + names.front().substr(0, common_length(names));
  bool unique = names.size() == 1;
  if (unique && is_directory(completed)) completed += "/";
  if (completed == typed) return CC_REFRESH_BEEP;
  libedit.wdeletestr(line_editor, static_cast<int>(line->cursor - line->buffer));
  libedit.winsertstr(line_editor, wide_of(completed).c_str());
  return unique ? CC_REFRESH : CC_REFRESH_BEEP;
}

// ^D: the end of input on an empty line, as the terminal's own line input
// has it; otherwise the character under the cursor is deleted (nothing at
// the end of the line).
unsigned char delete_or_end(EditLine* line_editor, int) {
  const LineInfoW* line = libedit.wline(line_editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_REFRESH;
  libedit.cursor(line_editor, 1);
  libedit.wdeletestr(line_editor, 1);
  return CC_REFRESH;
}

// ---- the editor -------------------------------------------------------------

// libedit's prompt: the text of the prompt being read.
char* prompt_text(EditLine*) { return const_cast<char*>(current_prompt); }

// key (libedit's notation, e.g. "^W") bound to the editor function named.
void bind(const char* key, const char* function) {
  libedit.set(editor, EL_BIND, key, function, nullptr);
}

// The editor on standard input and output in emacs mode with the
// bindings of the top comment and a history list per prompt; editor stays
// null when libedit cannot set up.
void start_editor() {
  if (!load_libedit()) return;
  editor = libedit.init("halvorne", stdin, stdout, stderr);
  if (editor == nullptr) return;
  libedit.set(editor, EL_EDITOR, "emacs");
  libedit.set(editor, EL_PROMPT, prompt_text);
  libedit.wset(editor, EL_GETCFN, read_key);
  libedit.set(editor, EL_ADDFN, "halvorne-complete", "Complete a file name", complete_file_name);
  bind("^I", "halvorne-complete");
  libedit.set(editor, EL_ADDFN, "halvorne-delete-or-end", "Delete, or end input on an empty line",
         delete_or_end);
  bind("^D", "halvorne-delete-or-end");
  bind("^W", "ed-delete-prev-word");
  bind("^U", "vi-kill-line-prev");
  bind("^\\", "ed-delete-next-char");
  bind("^L", "ed-unassigned");
  bind("^R", "ed-unassigned");
  bind("^V", "ed-unassigned");
  // Characters U+0080 to U+00FF share their codes with emacs mode's Meta
  // keys; typed, they are text.
  for (wchar_t code = 0x80; code <= 0xff; ++code) {
    wchar_t key[2] = {code, L'\0'};
    libedit.wset(editor, EL_BIND, key, L"ed-insert", nullptr);
  }
  for (HistoryW*& history : histories) {
    history = libedit.history_init();
    HistEventW event;
    libedit.history(history, &event, H_SETSIZE, 100);
    libedit.history(history, &event, H_SETUNIQUE, 1);
  }
}

// The history list which.
HistoryW* history_of(history_list which) {
  return histories[which == history_list::job_names ? 0 : 1];
}

}  // namespace

bool available() {
  static bool tried = false;
  if (!tried) start_editor();
  tried = true;
  return editor != nullptr;
}

std::optional<std::string> read_line(const std::string& prompt, history_list which,
                                     byte_source next_byte) {
  if (!available()) return std::nullopt;
  libedit.wset(editor, EL_HIST, libedit.history, history_of(which));
  current_source = next_byte;
  current_prompt = prompt.c_str();
  // Characters beyond ASCII are shown as the terminal's UTF-8 while the line
  // is edited; the program's own locale is put back after.
  std::string saved_locale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  ::tcgetattr(STDIN_FILENO, &settings_before);
  editor_mode_known = 0;
  reading = 1;
  int count = 0;
  const wchar_t* text = libedit.wgets(editor, &count);
  reading = 0;
  std::setlocale(LC_CTYPE, saved_locale.c_str());
  current_prompt = "";
  if (text == nullptr || count <= 0) return std::nullopt;
  const wchar_t* end = text + count;
  if (end > text && end[-1] == L'\n') --end;
  return utf8_of(text, end);
}

void remember(const std::string& line, history_list which) {
  if (line.empty() || !available()) return;
  HistEventW event;
  libedit.history(history_of(which), &event, H_ENTER, wide_of(line).c_str());
}

void leave_editor_mode() noexcept {
  if (reading) ::tcsetattr(STDIN_FILENO, TCSANOW, &settings_before);
}

void resume_editor_mode() noexcept {
  if (reading) redraw_due = 1;
  if (reading && editor_mode_known) ::tcsetattr(STDIN_FILENO, TCSANOW, &editor_settings);
}

}  // namespace halvorne::line_editor
