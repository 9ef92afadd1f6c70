// A section written on a thread of its own lands in the stream exactly
// where and as the section written at once would, in memory and through a
// descriptor.
#include "report/background_section.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/system/worker_pool.h"
#include "report/report.h"
#include "report/report_stream.h"

namespace halvorne {
namespace {

matrix filled(int n) {
  matrix m(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m[i][j] = static_cast<float>((i * 37 + j * 11) % 1000) / 7.0f - 60.0f;
  return m;
}

std::string expected_text(const matrix& m, int n) {
  report_stream out;
  out.write("before");
  write_inverse_heading(out);
  print_matrix(out, m, n, 1);
  out.write("after");
  return out.text();
}

// Below, at and above the order from which the section goes to a thread.
constexpr int ORDERS[] = {1, 9, 199, 200, 257};

TEST(BackgroundSection, SameTextInMemory) {
  for (int n : ORDERS) {
    matrix m = filled(n);
    report_stream out;
    out.write("before");
    {
      background_section section(out, write_inverse_heading, m, n);
      EXPECT_EQ(section.in_background(), n >= 200 && available_threads() > 1) << n;
      section.finish();
    }
    out.write("after");
    EXPECT_EQ(out.text(), expected_text(m, n)) << "order " << n;
  }
}

TEST(BackgroundSection, SameBytesThroughADescriptor) {
  for (int n : ORDERS) {
    matrix m = filled(n);
    int fd = memfd_create("report", 0);
    ASSERT_GE(fd, 0);
    {
      report_stream out(report_stream::sink::descriptor, fd, false);
      out.write("before");
      // Handed back by the destructor alone.
      { background_section section(out, write_inverse_heading, m, n); }
      out.write("after");
      ASSERT_TRUE(out.close());
    }
    std::string written(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    ASSERT_EQ(pread(fd, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
    close(fd);
    EXPECT_EQ(written, expected_text(m, n)) << "order " << n;
  }
}

}  // namespace
}  // namespace halvorne
