// Plain reals on several threads: the text read into memory a window at a
// time, each window cut into chunks at line ends, the tokens of each chunk
// counted, then converted with their indices known.
#include "job/plain_reals.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>

#include "job/job_file.h"
#include "job/number_token.h"
#include "platform/extended/fp_env.h"
#include "platform/system/worker_pool.h"

namespace halvorne {
namespace {

constexpr int CTRL_Z = 26;
// More text per real than this and the reals are left to the reader (a
// file of long numbers, or one whose text goes on far beyond them).
constexpr long long ROOM_PER_REAL = 32;
constexpr long long ROOM_AT_LEAST = 1 << 16;
// The text is read a window at a time, of this size per thread, by
// positioned reads of at most READ_PIECE, on the threads.
constexpr long long WINDOW_PER_THREAD = 1 << 18;
constexpr long long READ_PIECE = 1 << 16;
constexpr int CHUNKS_PER_THREAD = 4;

// What separates tokens: a blank, or a carriage return before a line feed
// (which the reader would drop, leaving the line feed).
bool separates(const char* at, const char* end) {
  if (is_blank(static_cast<unsigned char>(*at))) return true;
  return *at == '\r' && at + 1 < end && at[1] == '\n';
}

// A byte that the plain case does not cover: a carriage return anywhere
// else, a Ctrl-Z (the end of the file for the reader).
bool irregular(char c) { return c == '\r' || c == CTRL_Z; }

struct chunk {
  const char* first;
  const char* last;
  // Tokens that begin in the chunk, and of them those that lie wholly
  // before its first irregular byte.
  long tokens = 0;
  long plain_tokens = 0;
  long first_index = 0;
  long line_feeds = 0;
};

// Counts the chunk's tokens.
void count_tokens(chunk& piece, const char* text_end) {
  bool irregular_seen = false;
  for (const char* at = piece.first; at < piece.last;) {
    if (separates(at, text_end)) {
      if (*at == '\n') ++piece.line_feeds;
      ++at;
      continue;
    }
    bool plain = !irregular_seen;
    while (at < text_end && !separates(at, text_end)) {
      if (irregular(*at)) irregular_seen = true, plain = false;
      ++at;
    }
    ++piece.tokens;
    if (plain) ++piece.plain_tokens;
  }
}

struct reading {
  const char* text;
  const char* text_end;
  long count;
  store_real store;
  void* context;
  std::atomic<bool> refused{false};
  // Set by the one chunk that holds the last real: the byte after it, and
  // the line feeds before it in that chunk.
  const char* last_end = nullptr;
  long last_line_feeds = 0;
};

// Converts the chunk's tokens whose indices are below count; false at the
// first that is not a plain real.
void convert_tokens(const chunk& piece, reading& job) {
  traps_paused conversions;
  long index = piece.first_index;
  long line_feeds = 0;
  for (const char* at = piece.first; at < piece.last && index < job.count;) {
    if (separates(at, job.text_end)) {
      if (*at == '\n') ++line_feeds;
      ++at;
      continue;
    }
    const char* start = at;
    while (at < job.text_end && !separates(at, job.text_end)) ++at;
    std::string_view token(start, static_cast<std::size_t>(at - start));
    real_reading value = read_real_token(token);
    if (value.kind != number_class::decimal_real && value.kind != number_class::below_range) {
      job.refused.store(true);
      return;
    }
    job.store(job.context, index++, value.value);
    if (index == job.count) {
      job.last_end = at;
      job.last_line_feeds = line_feeds;
    }
  }
}

// Reads length bytes at offset into text on the threads; false on a short
// read.
bool read_text(int fd, long long offset, char* text, long long length, int threads) {
  int pieces = static_cast<int>((length + READ_PIECE - 1) / READ_PIECE);
  std::atomic<bool> short_read{false};
  parallel_for(pieces, threads, [&](int index, int) {
    long long from = index * READ_PIECE;
    long long size = length - from < READ_PIECE ? length - from : READ_PIECE;
    while (size > 0) {
      ssize_t got = ::pread(fd, text + from, static_cast<std::size_t>(size),
                            static_cast<off_t>(offset + from));
      if (got <= 0) {
        short_read.store(true);
        return;
      }
      from += got;
      size -= got;
    }
  });
  return !short_read.load();
}

// Cuts text into about wanted chunks, each after the first beginning just
// after a line feed; returns how many.
int cut_at_line_ends(const char* text, const char* end, int wanted, chunk* chunks) {
  long long size = end - text;
  int made = 0;
  const char* from = text;
  for (int k = 1; k <= wanted && from < end; ++k) {
    const char* to = k == wanted ? end : text + size * k / wanted;
    if (to < from) to = from;
    while (to < end && to[-1] != '\n') ++to;
    if (to == from) continue;
    chunks[made] = chunk{from, to};
    ++made;
    from = to;
  }
  return made;
}

// Where in a window the last real ends, once it has been read.
struct window_end {
  const char* last_end = nullptr;
  long line_feeds = 0;   // in the window before last_end, or in all of it
};

// The plain reals of one window of text, the first of them number first:
// the number of tokens it held, or -1 when one that is needed is not plain.
// Tells in *where the line feeds of the window, up to the end of the last
// real when it lies in it.
long read_window(const char* text, const char* end, long first, long count, int threads,
                 chunk* chunks, int wanted, store_real store, void* context,
                 window_end* where) {
  int made = cut_at_line_ends(text, end, wanted, chunks);
  parallel_for(made, threads, [&](int index, int) { count_tokens(chunks[index], end); });
  // Every needed token must lie before the first irregular byte.
  long tokens = first;
  for (int k = 0; k < made; ++k) {
    chunks[k].first_index = tokens;
    if (chunks[k].plain_tokens < chunks[k].tokens && tokens + chunks[k].plain_tokens < count)
      return -1;
    tokens += chunks[k].tokens;
  }
  reading job{text, end, count, store, context};
  parallel_for(made, threads, [&](int index, int) {
    if (chunks[index].first_index < count) convert_tokens(chunks[index], job);
  });
  if (job.refused.load()) return -1;
  where->line_feeds = 0;
  where->last_end = job.last_end;
  for (int k = 0; k < made; ++k) {
    if (job.last_end != nullptr && job.last_end <= chunks[k].last) {
      where->line_feeds += job.last_line_feeds;
      break;
    }
    where->line_feeds += chunks[k].line_feeds;
  }
  return tokens - first;
}

}  // namespace

bool read_plain_reals(int fd, long long offset, long count, int threads, store_real store,
                      void* context, plain_reals_end* last) {
  off_t file_end = ::lseek(fd, 0, SEEK_END);
  if (file_end < 0 || file_end <= offset || count < 1) return false;
  if (threads < 1) threads = 1;
  // Longer than this and the text is not plain enough to be worth it.
  long long text_limit = count * ROOM_PER_REAL + ROOM_AT_LEAST;
  long long window = WINDOW_PER_THREAD * threads;
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(window)]);
  int wanted = CHUNKS_PER_THREAD * threads;
  std::unique_ptr<chunk[]> chunks(new (std::nothrow) chunk[static_cast<std::size_t>(wanted)]);
  if (!text || !chunks) return false;
  long done = 0;
  long line_feeds = 0;
  for (long long at = offset; done < count;) {
    long long length = file_end - at < window ? file_end - at : window;
    if (length <= 0 || at - offset + length > text_limit ||
        !read_text(fd, at, text.get(), length, threads))
      return false;
    // A window short of the end of the file ends after its last line feed,
    // so that no token is cut.
    const char* end = text.get() + length;
    if (at + length < file_end) {
      while (end > text.get() && end[-1] != '\n') --end;
      if (end == text.get()) return false;
    }
    window_end where;
    long tokens = read_window(text.get(), end, done, count, threads, chunks.get(), wanted,
                              store, context, &where);
    if (tokens < 0 || (tokens == 0 && at + length >= file_end)) return false;
    done += tokens;
    line_feeds += where.line_feeds;
    if (done >= count && last != nullptr) {
      last->offset = at + (where.last_end - text.get());
      last->line_feeds = line_feeds;
    }
    at += end - text.get();
    if (done < count && at >= file_end) return false;
  }
  return true;
}

}  // namespace halvorne
