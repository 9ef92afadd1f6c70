library(testthat)
library(halvorne)

test_check("halvorne")
