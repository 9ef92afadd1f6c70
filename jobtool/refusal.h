// What ends a command of halvorne-job with a message: data that cannot make
// a job, a file that cannot be written.
#pragma once

#include <stdexcept>
#include <string>

namespace halvorne::jobtool {

// what() is the message without the "halvorne-job: " prefix.
class refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text with control and non-ASCII bytes shown as \xHH, cut after limit
// bytes ("..." added), in double quotes: for quoting what a file holds.
std::string quoted_text(const std::string& text, std::size_t limit = 40);

}  // namespace halvorne::jobtool
