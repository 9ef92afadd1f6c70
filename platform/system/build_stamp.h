// The date and time at which the program was built.
#pragma once

namespace halvorne {

// "Dec 02 2026": month abbreviation, two-digit day, four-digit year (UTC).
const char* build_date();
// "14:05:09" (UTC).
const char* build_time();

}  // namespace halvorne
