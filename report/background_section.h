// A matrix section of the report written on a thread of its own while the
// analysis computes what comes after it.
#pragma once

#include "numerics/arrays.h"
#include "platform/system/background_work.h"

namespace halvorne {

class report_stream;

// Writes heading, the matrix m[1..n][1..n] as print_matrix does, then
// flushes the stream: on a thread of its own when the matrix is large
// enough for the kernels to share their work among threads, more than one
// thread is available and the stream takes a writer thread; otherwise at
// once, before the constructor returns. Meanwhile nothing else may write
// to the stream, and m must not change: finish() (or the destructor) hands
// the stream back. The text and its order are the same either way, and so
// is what the report holds when the program ends meanwhile (the exit path
// waits for the section; see report_stream::lend_to_writer_thread).
class background_section {
 public:
  using heading_writer = void (*)(report_stream&);

  background_section(report_stream& out, heading_writer heading, const matrix& m, int n);
  ~background_section();
  background_section(const background_section&) = delete;
  background_section& operator=(const background_section&) = delete;

  // Returns once the section is in the stream; an exception raised while
  // writing it is thrown again here.
  void finish();
  // Whether the section is being written on a thread of its own.
  bool in_background() const { return writer_.running(); }

 private:
  report_stream& out_;
  background_work writer_;
};

// Whether a section of a matrix of order n goes to a thread of its own when
// the stream takes one.
bool section_in_background(int n);

}  // namespace halvorne
