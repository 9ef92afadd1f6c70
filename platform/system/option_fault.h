// The messages for a command line that getopt_long refused, in GNU's words,
// for every command line of the program and of its companion tool.
#pragma once

#include <getopt.h>

#include <string>

namespace halvorne {

// The long option of long_options (ended by an all-null entry) that
// argument, a "--name[=value]" word, names: the one of that name, else the
// only one that the name abbreviates; nullptr when none does or, with
// ambiguous set, when more than one does.
const option* long_option_named(const char* argument, const option* long_options,
                                bool& ambiguous);

// The message for the word of argv that getopt_long (its option string
// starting with ':') has just refused by returning code ('?' or ':').
// previous_index is optind as it was before that call (1 for the first
// call, when optind is 0). The word is the one getopt stood on; long
// options are named in full but when unrecognized or ambiguous, as written
// up to any '='.
std::string option_fault(int code, int argc, char** argv, int previous_index,
                         const option* long_options);

}  // namespace halvorne
