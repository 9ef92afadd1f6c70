// The input of one analysis.
#pragma once

#include <cstdint>
#include <string>

#include "numerics/arrays.h"

namespace halvorne {

// Longest title line; a shorter one keeps its line feed.
inline constexpr std::size_t TITLE_LIMIT = 80;

// Largest p and N (both stored in 16 bits); N may go down to -32768.
inline constexpr int COUNT_LIMIT = 32767;
inline constexpr int COUNT_LOWEST = -32768;

struct job {
  std::string title;
  std::int16_t n_variables = 0;   // p
  std::int16_t n_individuals = 0; // N
  float eigenvalue = 0.0f;        // lambda
  vector_handle theoretical_vector; // b, 1..p, owned by the caller
  matrix_handle covariance;         // S, 1..p x 1..p, owned by the caller
};

}  // namespace halvorne
