// Giving freed memory back to the system.
#include "platform/system/memory.h"

#include <malloc.h>

namespace halvorne {

void give_back_free_memory() { ::malloc_trim(0); }

}  // namespace halvorne
