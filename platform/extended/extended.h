// The extended-precision arithmetic of the analysis, one interface over
// two backends chosen when the program is built: the x87 hardware on
// x86-64, the software arithmetic elsewhere or when HALVORNE_SOFT_EXTENDED
// is defined (CMake option of the same name). Both give the same bits and
// end the program on the same operations with the same message.
//
//   extended                     the value type
//   widen(float|double|int)      exact load
//   + - * /, unary -             rounded to the 64-bit significand
//   < <= > >= == !=              comparison
//   magnitude(x)                 absolute value
//   square_root(x)               rounded to the 64-bit significand
//   store_float(x), store_double(x), store_float_into(target, x)
//                                rounding store, overflow trapped
#pragma once

#if defined(HALVORNE_SOFT_EXTENDED) || !defined(__x86_64__)
#define HALVORNE_EXTENDED_IS_SOFTWARE 1
#else
#define HALVORNE_EXTENDED_IS_SOFTWARE 0
#endif

#if HALVORNE_EXTENDED_IS_SOFTWARE
#include "platform/extended/soft_extended_trapped.h"
#else
#include "platform/extended/hard_extended.h"
#endif

namespace halvorne {

#if HALVORNE_EXTENDED_IS_SOFTWARE
using extended = soft::ext80;
using soft::magnitude;
using soft::square_root;
using soft::store_double;
using soft::store_float;
using soft::store_float_into;
using soft::widen;
#else
using extended = long double;
using hard::magnitude;
using hard::square_root;
using hard::widen;
#endif

}  // namespace halvorne
