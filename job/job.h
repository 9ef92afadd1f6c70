// The input of one analysis.
#pragma once

#include <cstdint>
#include <string>

#include "numerics/arrays.h"

namespace halvorne {

// Longest title line; a shorter one keeps its line feed.
inline constexpr std::size_t TITLE_LIMIT = 80;

struct job {
  std::string title;
  std::int16_t n_variables = 0;   // p
  std::int16_t n_individuals = 0; // N
  float eigenvalue = 0.0f;        // lambda
  vector theoretical_vector;      // b, 1..p, allocated by the caller
  matrix covariance;              // S, 1..p x 1..p, allocated by the caller
};

}  // namespace halvorne
