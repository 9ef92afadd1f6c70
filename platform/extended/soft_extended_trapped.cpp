// The software arithmetic's way out on a raised exception.
#include "platform/extended/soft_extended_trapped.h"

#include "platform/extended/arithmetic_trap.h"

namespace halvorne::soft {

void end_with_raised(unsigned raised) noexcept {
  if (raised & RAISED_INVALID) end_with_arithmetic_trap(arithmetic_trap::invalid_operation);
  if (raised & RAISED_ZERO_DIVIDE) end_with_arithmetic_trap(arithmetic_trap::division_by_zero);
  end_with_arithmetic_trap(arithmetic_trap::overflow);
}

}  // namespace halvorne::soft
