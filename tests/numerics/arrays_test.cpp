// One-offset arrays: indexing from the bound, rows, views, refused requests.
#include "numerics/arrays.h"

#include <gtest/gtest.h>

namespace halvorne {
namespace {

TEST(Vector, IndexesFromItsLowerBound) {
  vector v(0, 4);
  for (int i = 0; i <= 4; ++i) v[i] = static_cast<float>(i);
  EXPECT_EQ(v.block()[0], 0.0f);
  EXPECT_EQ(v.block()[4], 4.0f);
  release_vector(v, 0, 4);
}

}  // namespace
}  // namespace halvorne
