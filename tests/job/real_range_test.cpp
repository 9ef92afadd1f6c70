// Reals at and beyond the ends of the single-precision range: the nearest
// float, a signed zero below the range, a refusal above it, however many
// digits the number is written with.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "job/reader.h"

namespace halvorne {
namespace {

// A job file over an anonymous in-memory file holding text.
job_file job_over(const std::string& text) {
  int fd = memfd_create("job", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::lseek(fd, 0, SEEK_SET);
  return job_file(fd, "range.job");
}

// The eigenvalue read from "1 10 <text>", or nothing when the job is refused.
std::optional<std::uint32_t> eigenvalue_bits(const std::string& text) {
  job_file in = job_over("1 10 " + text + "\n");
  job the_job;
  try {
    read_job_counts(in, the_job);
  } catch (const job_refused&) {
    return std::nullopt;
  }
  return std::bit_cast<std::uint32_t>(the_job.eigenvalue);
}

std::string zeros(int count) { return std::string(static_cast<std::size_t>(count), '0'); }

struct range_case {
  const char* why;
  std::string text;
  std::optional<std::uint32_t> bits;  // nothing: refused as outside the range
};

TEST(RealRange, NearestFloatZeroOrRefusal) {
  const range_case cases[] = {
      {"largest float", "3.4028235e38", 0x7F7FFFFFu},
      {"rounds to the largest float", "3.40282356e38", 0x7F7FFFFFu},
      {"just past the overflow threshold", "3.4028236e38", std::nullopt},
      {"far above", "1e39", std::nullopt},
      {"smallest denormal", "1.4e-45", 0x00000001u},
      {"rounds up to the smallest denormal", "8e-46", 0x00000001u},
      {"below half the smallest denormal", "7e-46", 0x00000000u},
      {"far below, negative", "-1e-50", 0x80000000u},
      {"below even double precision", "1e-400", 0x00000000u},
      // Four hundred digits before the point with a small negative exponent
      // is a huge number: the sign of the written exponent does not decide.
      {"long mantissa, negative exponent", "1" + zeros(400) + "e-10", std::nullopt},
      {"long mantissa, no exponent", "-1" + zeros(400), std::nullopt},
      // And a tiny number with a positive exponent is still tiny.
      {"long fraction, positive exponent", "0." + zeros(400) + "1e+10", 0x00000000u},
      {"long fraction, negative", "-." + zeros(400) + "1E5", 0x80000000u},
      {"exponent beyond any integer type", "1e99999999999999999999999", std::nullopt},
      {"tiny with huge negative exponent", "5e-99999999999999999999999", 0x00000000u},
      {"zero with huge exponent", "0.0e999999999999999999", 0x00000000u},
      {"significant digits after zeros", "000.00" + zeros(30) + "3e70", 0x7DB48E52u},
      // Tokens are taken up to 4096 characters.
      {"longest token", "1." + zeros(4094), 0x3F800000u},
      {"one character too many", "1." + zeros(4095), std::nullopt},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(eigenvalue_bits(c.text), c.bits);
  }
}

TEST(RealRange, RefusalNamesTheRange) {
  job_file in = job_over("1 10 1" + zeros(60) + "e-3\n");
  job the_job;
  try {
    read_job_counts(in, the_job);
    FAIL() << "accepted";
  } catch (const job_refused& refusal) {
    EXPECT_EQ(std::string(refusal.what()),
              "range.job: line 1: the eigenvalue \"1" + zeros(39) +
                  "...\" is outside the single-precision range");
  }
}

}  // namespace
}  // namespace halvorne
