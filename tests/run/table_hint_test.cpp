// Which first lines of a refused job are taken for a table of measurements
// (and earn the pointer to halvorne-job make), and which are not.
#include "run/table_hint.h"

#include <gtest/gtest.h>

#include <string>

namespace halvorne {
namespace {

struct head_case {
  const char* what;
  std::string head;
  bool table;
};

TEST(TableHint, TablesAndJobs) {
  const head_case cases[] = {
      {"comma-separated with a header", "specimen,length,width\nMZ1,2.5,3.5\nMZ2,2.6,3.1\n", true},
      {"semicolons and decimal commas", "length;width\n2,5;3,5\n2,6;3,1\n", true},
      {"tab-separated, labels with blanks", "id\ta\tb\nMZ 1001\t1.5\t2.5\n", true},
      {"CR LF line ends", "a,b\r\n1.5,2.5\r\n", true},
      {"the worked example", "Three correlated measurements\n3 50 8.0\n0.58 0.58 0.58\n", false},
      {"a title with commas", "Skull, limb, tail\n3 50 8.0\n0.58 0.58 0.58\n", false},
      {"decimal commas in a job", "Decimal comma\n3 50 8,0\n0,58 0,58 0,58\n", false},
      {"fields of unequal count", "a,b,c\n1.5,2.5\n", false},
      {"one line", "a,b,c\n", false},
      {"a second line cut short", "a,b\n1.5,2", false},
      {"empty", "", false},
  };
  for (const head_case& c : cases) EXPECT_EQ(looks_like_a_table(c.head), c.table) << c.what;
}

TEST(TableHint, NamesTheFileAndTheTool) {
  EXPECT_EQ(table_hint("data\x1b.csv"),
            "\"data\\x1B.csv\" looks like a table of measurements; halvorne-job make turns a "
            "table into a job");
}

}  // namespace
}  // namespace halvorne
