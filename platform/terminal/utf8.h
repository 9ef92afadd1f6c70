// How a UTF-8 sequence is read byte by byte: what its lead byte announces
// and which bytes may follow. One reading for every part that takes text
// apart (the screen writer, the terminal-safe text, the line editor, the
// key reader).
#pragma once

namespace halvorne {

// A byte of the form 10xxxxxx, which only continues a sequence.
constexpr bool utf8_is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// The continuation bytes that a lead byte announces: 0 for ASCII, -1 for a
// byte that cannot begin a sequence (a continuation byte, the overlong
// leads C0 and C1, or a lead beyond U+10FFFF).
constexpr int utf8_continuations_after(unsigned char lead) noexcept {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Whether byte may follow the held bytes of a sequence begun by lead: a
// continuation byte, narrowed right after the leads whose next byte would
// make an overlong form (E0, F0), a surrogate (ED) or a value beyond
// U+10FFFF (F4).
constexpr bool utf8_may_follow(unsigned char lead, int held, unsigned char byte) noexcept {
  if (!utf8_is_continuation(byte)) return false;
  if (held != 1) return true;
  switch (lead) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte <= 0x9F;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte <= 0x8F;
    default: return true;
  }
}

}  // namespace halvorne
