// Length of the theoretical vector.
#include "statistic/vector_length.h"

#include <cmath>

#include "platform/fp_env.h"

namespace halvorne {

double vector_length(const vector& b, int p) {
  double sum_of_squares = 0.0;
  for (int i = 1; i <= p; ++i) {
    long double element = b[i];
    sum_of_squares = store_double(element * element + static_cast<long double>(sum_of_squares));
  }
  return store_double(std::sqrt(static_cast<long double>(sum_of_squares)));
}

}  // namespace halvorne
