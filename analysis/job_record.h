// What the batch knows of one job when its analysis has ended: the figures
// the child process sent as it found them, and how the job ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis.h"

namespace halvorne {

enum class job_outcome { ok, refused, fatal, trap, incomplete };

// "ok", "refused", "fatal", "trap", "incomplete".
const char* outcome_name(job_outcome outcome);

struct job_record {
  std::string file;                  // the job as named on the command line
  std::optional<std::string> title;  // without its line feed
  std::optional<int> p, n_individuals;
  std::optional<float> lambda;
  std::optional<double> b_length;
  std::optional<float> chi_square, probability;
  job_outcome outcome = job_outcome::ok;
  std::string message;  // the refusal, the fatal message or the trap's cause
  int exit_status = 0;
  bool output_gone = false;  // the report's reader on standard output went away
};

// The child's side: each item written to fd as one small record the moment
// the analysis reports it, so that it has reached the parent before any
// ending from inside. Writes are write(2) calls of a few bytes each.
class record_sender : public analysis_observer {
 public:
  explicit record_sender(int fd) : fd_(fd) {}
  void title_read(const std::string& title) override;
  void counts_read(int p, int N, float lambda) override;
  void vector_read(const vector& b, int p) override;
  void chi_square_stored(float chi_square) override;
  void probability_stored(float probability) override;
  // A job that was refused or whose report was not written completely.
  void ended(job_outcome outcome, const std::string& message);
  // The report to standard output failed because its reader went away.
  void output_gone();

 private:
  void send(char tag, const void* payload, std::size_t length);

  int fd_;
};

// The parent's side: fills record from the bytes the child sent. A record
// cut short (the child ended in the middle of one) is ignored.
void read_sent_items(std::string_view sent, job_record& record);

}  // namespace halvorne
