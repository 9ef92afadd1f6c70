// A section written on a thread of its own lands in the stream exactly
// where and as the section written at once would, in memory and through a
// descriptor.
#include "report/background_section.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

// How long the caller computes before it finishes the section: not at
// all (the thread stopped before its first piece, all on all threads),
// until the thread has written its first piece (the rest on all threads),
// or until it has written every piece.
enum class computing { none, until_one_piece, until_every_piece };

void compute(const background_section& section, int n, computing how) {
  if (how == computing::none || !section.in_background()) return;
  int wanted = how == computing::until_one_piece ? 1 : matrix_piece_count(n);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (section.pieces_in_background() < wanted && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
}

TEST(BackgroundSection, SameTextInMemory) {
  for (int n : ORDERS)
    for (computing how :
         {computing::none, computing::until_one_piece, computing::until_every_piece}) {
      matrix m = filled(n);
      report_stream out;
      out.write("before");
      {
        background_section section(out, write_inverse_heading, m, n);
        EXPECT_EQ(section.in_background(), n >= 200 && available_threads() > 1) << n;
        compute(section, n, how);
        section.finish();
      }
      out.write("after");
      EXPECT_EQ(out.text(), expected_text(m, n))
          << "order " << n << ", computing " << static_cast<int>(how);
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
