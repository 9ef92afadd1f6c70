// A matrix section of the report begun on a thread of its own while the
// analysis computes what comes after it, and finished on all threads.
#pragma once

#include <atomic>

#include "numerics/arrays.h"
#include "platform/system/background_work.h"

namespace halvorne {

class report_stream;

// Writes heading, then the matrix m[1..n][1..n] as print_matrix does, then
// flushes the stream. When the matrix is large enough for the kernels to
// share their work among threads, more than one thread is available and
// the stream takes a writer thread, the section is begun on a thread of its
// own, piece by piece, while the caller computes; finish() stops that
// thread after the piece it is writing and writes the pieces left on all
// threads. Otherwise the whole section is written by the constructor.
// Until finish() (or the destructor) nothing else may write to the stream,
// and m must not change. The text and its order are the same either way,
// and so is what the report holds when the program ends meanwhile: the
// exit path waits for the thread (see report_stream::lend_to_writer_thread).
class background_section {
 public:
  using heading_writer = void (*)(report_stream&);

  background_section(report_stream& out, heading_writer heading, const matrix& m, int n);
  // Finishes the section, as finish() does, but lets its exception go.
  ~background_section();
  background_section(const background_section&) = delete;
  background_section& operator=(const background_section&) = delete;

  // Returns once the whole section is in the stream and flushed; an
  // exception raised while writing it is thrown again here. The first call
  // does the work.
  void finish();
  // Whether the section was begun on a thread of its own.
  bool in_background() const { return begun_in_background_; }
  // Pieces the thread had written when finish() stopped it.
  int pieces_in_background() const { return written_.load(); }

 private:
  // The thread's part: the heading and the pieces until told to stop.
  void write_while_computing(heading_writer heading);

  report_stream& out_;
  const matrix& m_;
  int n_;
  background_work writer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  bool begun_in_background_ = false;
  bool finished_ = false;
};

// Whether a section of a matrix of order n is begun on a thread of its own
// when the stream takes one.
bool section_in_background(int n);

}  // namespace halvorne
