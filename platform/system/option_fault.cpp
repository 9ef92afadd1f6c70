// GNU's words for a refused command line.
#include "platform/system/option_fault.h"

#include <cstring>

namespace halvorne {

// Words the refusal of a command line by looking the failing word up again, since getopt_long's
// return code alone does not tell an unknown name from an ambiguous one. option_fault picks the
// word out of argv, and long_option_named repeats the match.
const option* long_option_named(const char* argument, const option* long_options,
                                bool& ambiguous) {
  const char* name = argument + 2;
  std::size_t length = std::strcspn(name, "=");
  const option* found = nullptr;
  ambiguous = false;
  for (const option* candidate = long_options; candidate->name != nullptr; ++candidate) {
    // Only the typed length is compared: with "verbose" and "version" in the table, "--ver"
    // matches both, "--vers" just the second.
    if (std::strncmp(candidate->name, name, length) != 0) continue;
    // An exact name wins even after several longer names have matched, hence the reset of
    // ambiguous.
    if (std::strlen(candidate->name) == length) {
      ambiguous = false;
      return candidate;
    }
    if (found != nullptr) ambiguous = true;
    found = candidate;
  }
  return ambiguous ? nullptr : found;
}

std::string option_fault(int code, int argc, char** argv, int previous_index,
                         const option* long_options) {
  // The faulty word is the one getopt stood on: optind has moved past it,
  // unless it is a bundle of short options that goes on.
  int at = optind > previous_index ? optind - 1 : previous_index;
  if (at >= argc) at = argc - 1;
  bool missing_argument = code == ':';
  std::string word = argv[at];
  if (word.rfind("--", 0) == 0) {
    std::string name = word.substr(0, word.find('='));
    bool ambiguous = false;
    const option* known = long_option_named(word.c_str(), long_options, ambiguous);
    if (ambiguous) return "option '" + name + "' is ambiguous";
    if (known == nullptr) return "unrecognized option '" + name + "'";
    std::string full = std::string("--") + known->name;
    if (missing_argument) return "option '" + full + "' requires an argument";
    // A known name refused without ':' was given a value it does not take.
    return "option '" + full + "' doesn't allow an argument";
  }
  std::string letter(1, static_cast<char>(optopt));
  if (missing_argument) return "option requires an argument -- '" + letter + "'";
  return "invalid option -- '" + letter + "'";
}

}  // namespace halvorne
