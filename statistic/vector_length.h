// The Euclidean length of a vector of the job, for summaries.
#pragma once

#include "numerics/arrays.h"

namespace halvorne {

// sqrt(b'b) of b[1..p] in double precision: each square formed in extended
// precision from the stored floats and added to a running sum stored as a
// double after every step, the root of that sum rounded to double. Reads b;
// cannot end the program (squares of floats cannot overflow a double).
double vector_length(const vector& b, int p);

}  // namespace halvorne
