// Job files for tests: text put in an unlinked temporary file and opened as
// the job file of a pass.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "job/reader.h"

namespace halvorne::job_fixtures {

// A job_file reading exactly the bytes of text; name appears in messages.
inline std::unique_ptr<job_file> job_from_text(std::string_view text,
                                               const std::string& name = "NAME") {
  std::string path = (std::filesystem::temp_directory_path() / "halvorne_job_XXXXXX").string();
  int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0);
  ::unlink(path.c_str());
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    EXPECT_GT(written, 0);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::lseek(fd, 0, SEEK_SET);
  return std::make_unique<job_file>(fd, name);
}

// The worked example: three correlated measurements.
inline constexpr std::string_view THREE_MEASUREMENTS =
    "Three correlated measurements\n"
    "3 50 8.0\n"
    "0.58 0.58 0.58\n"
    "4.0\n"
    "2.0 4.0\n"
    "2.0 2.0 4.0\n";

}  // namespace halvorne::job_fixtures
