// The items of a job record, sent from the child to the parent as tagged,
// length-prefixed byte strings (both sides are the same program, so numbers
// travel in their own representation, bit for bit).
#include "analysis/job_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/system/files.h"
#include "statistic/vector_length.h"

namespace halvorne {
namespace {

// Turns what a child's analysis reports into a byte stream and back into a job_record.
// record_sender frames each item as a tag, a 32-bit length and a payload; read_sent_items walks
// the collected bytes and passes whole items to apply_item. Both directions share the tags and
// payload layouts, so a change must suit both. Items apply in the order sent, a later one
// replacing an earlier one of the same tag.
constexpr char TITLE = 'T';
constexpr char COUNTS = 'C';
constexpr char LENGTH = 'L';
constexpr char CHI_SQUARE = 'X';
constexpr char PROBABILITY = 'P';
constexpr char ENDED = 'E';
constexpr char OUTPUT_GONE = 'G';

struct counts_item {
  std::int32_t p;
  std::int32_t n_individuals;
  float lambda;
};

// The value whose bytes payload holds (its size checked by the caller).
template <typename T>
T item_value(std::string_view payload) {
  // Copied rather than cast, since a payload can start at any offset and need not be aligned for
  // T.
  T value;
  std::memcpy(&value, payload.data(), sizeof value);
  return value;
}

// One item into the record; payloads of the wrong size are ignored.
void apply_item(char tag, std::string_view payload, job_record& record) {
  auto fits = [&](std::size_t size) { return payload.size() == size; };
  if (tag == TITLE) {
    std::string title(payload);
    // One line feed at most is dropped; a title of only a line feed becomes present but empty,
    // unlike one never sent.
    if (!title.empty() && title.back() == '\n') title.pop_back();
    record.title = title;
  } else if (tag == COUNTS && fits(sizeof(counts_item))) {
    counts_item counts = item_value<counts_item>(payload);
    record.p = counts.p;
    record.n_individuals = counts.n_individuals;
    record.lambda = counts.lambda;
  } else if (tag == LENGTH && fits(sizeof(double))) {
    record.b_length = item_value<double>(payload);
  } else if (tag == CHI_SQUARE && fits(sizeof(float))) {
    record.chi_square = item_value<float>(payload);
  } else if (tag == PROBABILITY && fits(sizeof(float))) {
    record.probability = item_value<float>(payload);
  } else if (tag == ENDED && payload.size() >= 1 &&
             static_cast<unsigned char>(payload[0]) <=
                 static_cast<unsigned char>(job_outcome::incomplete)) {
    // The test above admits bytes 0 to 4 only, so incomplete must stay the last enumerator.
    // Compared unsigned, a byte of 0xFF counts as 255 and is ignored.
    record.outcome = static_cast<job_outcome>(payload[0]);
    record.message = std::string(payload.substr(1));
  } else if (tag == OUTPUT_GONE) {
    record.output_gone = true;
  }
}


}  // namespace

const char* outcome_name(job_outcome outcome) {
  switch (outcome) {
    case job_outcome::ok:
      return "ok";
    case job_outcome::refused:
      return "refused";
    case job_outcome::fatal:
      return "fatal";
    case job_outcome::trap:
      return "trap";
    case job_outcome::incomplete:
      // Shares the return below, which also gives a value outside the enumeration a name.
      break;
  }
  return "incomplete";
}

void record_sender::send(char tag, const void* payload, std::size_t length) {
  // Tag, length and payload are joined first so that they go out in one call; a counts item with
  // its 12-byte payload makes 1 + 4 + 12 = 17 bytes.
  std::string item(1, tag);
  std::uint32_t size = static_cast<std::uint32_t>(length);
  item.append(reinterpret_cast<const char*>(&size), sizeof size);
  item.append(static_cast<const char*>(payload), length);
  // A failure is not told: the parent then lacks the item and says so.
  write_fully(fd_, item.data(), item.size());
}

void record_sender::title_read(const std::string& title) {
  send(TITLE, title.data(), title.size());
}

void record_sender::counts_read(int p, int N, float lambda) {
  counts_item counts{p, N, lambda};
  send(COUNTS, &counts, sizeof counts);
}

void record_sender::vector_read(const vector& b, int p) {
  double length = vector_length(b, p);
  send(LENGTH, &length, sizeof length);
}

void record_sender::chi_square_stored(float chi_square) {
  send(CHI_SQUARE, &chi_square, sizeof chi_square);
}

void record_sender::probability_stored(float probability) {
  send(PROBABILITY, &probability, sizeof probability);
}

void record_sender::ended(job_outcome outcome, const std::string& message) {
  // The outcome travels as one leading byte, so refused with "bad" is byte 1 and then the text.
  std::string payload(1, static_cast<char>(outcome));
  payload += message;
  send(ENDED, payload.data(), payload.size());
}

// The tag alone carries the news, so the payload is empty.
void record_sender::output_gone() { send(OUTPUT_GONE, "", 0); }

void read_sent_items(std::string_view sent, job_record& record) {
  constexpr std::size_t HEAD = 1 + sizeof(std::uint32_t);
  while (sent.size() >= HEAD) {
    std::uint32_t size;
    std::memcpy(&size, sent.data() + 1, sizeof size);
    // The loop condition keeps this subtraction from wrapping. With 12 bytes left and a size of
    // 12, only 7 can be payload, so the cut item is dropped.
    if (sent.size() - HEAD < size) return;
    apply_item(sent[0], sent.substr(HEAD, size), record);
    sent.remove_prefix(HEAD + size);
  }
}

}  // namespace halvorne
