// A report section begun while the analysis computes.
#include "report/background_section.h"

#include "numerics/kernel_threads.h"
#include "platform/system/thread_signals.h"
#include "platform/system/worker_pool.h"
#include "report/report.h"
#include "report/report_stream.h"

namespace halvorne {

bool section_in_background(int n) {
  return n >= FEWEST_ROWS_FOR_THREADS && available_threads() > 1;
}

background_section::background_section(report_stream& out, heading_writer heading,
                                       const matrix& m, int n)
    : out_(out), m_(m), n_(n) {
  if (out.takes_writer_thread() && section_in_background(n)) {
    {
      // Lent before the thread exists, so that a trap that comes before it
      // writes anything still waits for it; a terminating signal is held
      // until the thread exists, since its exit path would otherwise wait
      // for a thread that this one, interrupted, never makes.
      asynchronous_signals_held held;
      out.lend_to_writer_thread();
      begun_in_background_ = writer_.start([this, heading] { write_while_computing(heading); });
      if (!begun_in_background_) out.writer_thread_done();
    }
    if (begun_in_background_) return;
  }
  heading(out);
  print_matrix(out, m, n);
  out.flush();
  finished_ = true;
}

void background_section::write_while_computing(heading_writer heading) {
  struct done_at_exit {
    report_stream& out;
    ~done_at_exit() { out.writer_thread_done(); }
  } done{out_};
  out_.writer_thread_starts();
  heading(out_);
  write_matrix_opening(out_);
  int count = matrix_piece_count(n_);
  // One piece at a time on this thread alone: the pool's threads are the
  // kernel's meanwhile.
  for (int index = 0; index < count && !stop_.load(std::memory_order_relaxed); ++index) {
    write_matrix_piece(out_, m_, n_, index);
    written_.store(index + 1, std::memory_order_relaxed);
  }
  // A section done before the kernel goes out at once, as it would have
  // had it been written before the kernel began.
  if (written_.load(std::memory_order_relaxed) == count) out_.flush();
}

background_section::~background_section() {
  // An exception already on its way out wins over the section's own.
  try {
    finish();
  } catch (...) {
  }
}

void background_section::finish() {
  if (finished_) return;
  finished_ = true;
  stop_.store(true, std::memory_order_relaxed);
  writer_.wait();
  int count = matrix_piece_count(n_);
  int written = written_.load(std::memory_order_relaxed);
  if (written < count) {
    write_matrix_pieces(out_, m_, n_, written);
    out_.flush();
  }
}

}  // namespace halvorne
