// Length of the theoretical vector.
#include "statistic/vector_length.h"

#include "platform/extended/extended.h"

namespace halvorne {

// For b = (3, 4) the sum runs 0, 9, 25 and the result is 5; p below 1 skips the loop and gives 0.
double vector_length(const vector& b, int p) {
  double sum_of_squares = 0.0;
  for (int i = 1; i <= p; ++i) {
    extended element = widen(b[i]);
    sum_of_squares = store_double(element * element + widen(sum_of_squares));
  }
  return store_double(square_root(widen(sum_of_squares)));
}

}  // namespace halvorne
