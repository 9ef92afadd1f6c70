// A report section written while the analysis computes.
#include "report/background_section.h"

#include "numerics/kernel_threads.h"
#include "platform/system/worker_pool.h"
#include "report/report.h"
#include "report/report_stream.h"

namespace halvorne {
namespace {

// The section as print_matrix writes it, on one thread: the pool's workers
// are busy with the kernel meanwhile.
void write_section(report_stream& out, background_section::heading_writer heading,
                   const matrix& m, int n) {
  heading(out);
  print_matrix(out, m, n, 1);
  out.flush();
}

}  // namespace

bool section_in_background(int n) {
  return n >= FEWEST_ROWS_FOR_THREADS && available_threads() > 1;
}

background_section::background_section(report_stream& out, heading_writer heading,
                                       const matrix& m, int n)
    : out_(out) {
  if (out.takes_writer_thread() && section_in_background(n)) {
    // Lent before the thread exists, so that an ending that comes before
    // it writes anything still waits for the section.
    out.lend_to_writer_thread();
    bool started = writer_.start([&out, heading, &m, n] {
      struct done_at_exit {
        report_stream& out;
        ~done_at_exit() { out.writer_thread_done(); }
      } done{out};
      out.writer_thread_starts();
      write_section(out, heading, m, n);
    });
    if (started) return;
    out.writer_thread_done();
  }
  write_section(out, heading, m, n);
}

background_section::~background_section() {
  // An exception already on its way out wins over the section's own.
  try {
    finish();
  } catch (...) {
  }
}

void background_section::finish() { writer_.wait(); }

}  // namespace halvorne
