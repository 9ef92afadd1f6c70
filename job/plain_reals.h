// Many reals of a regular job file read on several threads: the plain
// case only (decimal reals separated by blanks and line ends), so that
// everything else is left to the reader's one-character-at-a-time path and
// its messages.
#pragma once

namespace halvorne {

// Where the last of the reals ends: the offset of the byte just after it,
// and the line feeds between the first offset and there.
struct plain_reals_end {
  long long offset = 0;
  long line_feeds = 0;
};

// Called with the zero-based index of each real in the file's order and
// its value, from any thread, each index once.
using store_real = void (*)(void* context, long index, float value);

// Reads the count reals that follow the byte at offset in the file open on
// fd (with pread, leaving its position alone), on up to threads threads,
// and hands each to store. True when all of them were plain: every byte
// before the end of the last is a blank, a line feed, a carriage return
// just before a line feed, or part of a token that is a decimal real within
// the single-precision range or below it. False otherwise, or when the
// text is longer than the reals can plausibly need, holds a line longer
// than a window (256 KiB per thread), or memory for the window cannot be
// obtained: then store may have been called for some indices, and the
// caller reads them again the ordinary way. Converts with the arithmetic
// traps paused on every thread. When true and end is given, *end tells where
// the last real ends, so that the file can be read on from there.
bool read_plain_reals(int fd, long long offset, long count, int threads, store_real store,
                      void* context, plain_reals_end* end = nullptr);

}  // namespace halvorne
