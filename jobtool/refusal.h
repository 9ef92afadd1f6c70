// What ends a command of halvorne-job with a message: data that cannot make
// a job, a file that cannot be written.
#pragma once

#include <stdexcept>
#include <string>

// Messages quote with quoted_name (a file name) and quoted_text (what a
// file holds).
#include "platform/system/printable.h"

namespace halvorne::jobtool {

// what() is the message without the "halvorne-job: " prefix.
class refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace halvorne::jobtool
