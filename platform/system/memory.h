// Memory that the program no longer uses, given back to the system.
#pragma once

namespace halvorne {

// Returns the free memory at the top of the heap and in whole free pages
// to the system (malloc_trim), so that a run does not keep the peak of its
// largest job resident. Changes nothing that is in use.
void give_back_free_memory();

}  // namespace halvorne
