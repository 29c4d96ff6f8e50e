// Start values of bounded parameters: what stands, what is clamped, what gives way to the
// default, and the reason given for the log line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tavo_maze_explorer/gap_param_check.h"

using namespace tavo_maze_explorer::gap;

namespace {

// Runs a table of raw start values through check_start and compares each verdict with the row's
// expectation. Values that are absent or within bounds, the bounds themselves included, stand
// without a reason. Finite ones outside are clamped to the nearer bound, while non-finite or
// non-numeric ones take the default.
TEST(ParamCheck, BadStartValuesGiveWayWithAReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Order is whole-numbers-only flag, minimum, maximum, default: 5.0 is clamped to 0.6, -1.0 to
  // 0.05, and NaN becomes 0.2.
  const bounded metres{false, 0.05, 0.6, 0.2};
  const bounded count{true, 1, 10, 3};
  struct {
    const char* name;
    raw_value value;
    bounded bounds;
    bool replace;
    // Compared only when replace is true; rows whose value stands carry 0.0 as a filler.
    double used;
    std::string why;
  } cases[] = {
      {"absent", {raw_value::absent, 0.0}, metres, false, 0.0, ""},
      {"in bounds", {raw_value::number, 0.3}, metres, false, 0.0, ""},
      {"at the minimum", {raw_value::number, 0.05}, metres, false, 0.0, ""},
      {"at the maximum", {raw_value::number, 0.6}, metres, false, 0.0, ""},
      {"NaN",
       {raw_value::number, nan},
       metres,
       true,
       0.2,
       "is not a finite number: using the default 0.2"},
      {"infinite",
       {raw_value::number, -inf},
       metres,
       true,
       0.2,
       "is not a finite number: using the default 0.2"},
      {"a string",
       {raw_value::other, 0.0},
       metres,
       true,
       0.2,
       "is not a number: using the default 0.2"},
      {"above the maximum",
       {raw_value::number, 5.0},
       metres,
       true,
       0.6,
       "is above its maximum 0.6: using 0.6"},
      {"below the minimum",
       {raw_value::number, -1.0},
       metres,
       true,
       0.05,
       "is below its minimum 0.05: using 0.05"},
      {"int below the minimum",
       {raw_value::number, -4.0},
       count,
       true,
       1.0,
       "is below its minimum 1: using 1"},
      {"int in bounds", {raw_value::number, 7.0}, count, false, 0.0, ""},
      {"int not whole",
       {raw_value::number, 2.5},
       count,
       true,
       3.0,
       "is not a whole number: using 3"},
      {"int not whole and above",
       {raw_value::number, 12.2},
       count,
       true,
       10.0,
       "is not a whole number and is above its maximum 10: using 10"},
      {"int NaN",
       {raw_value::number, nan},
       count,
       true,
       3.0,
       "is not a finite number: using the default 3"},
      {"a whole double for a double",
       {raw_value::number, 0.0},
       metres,
       true,
       0.05,
       "is below its minimum 0.05: using 0.05"},
  };
  for (const auto& c : cases) {
    // Names the row in any failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.name);
    const start_verdict v = check_start(c.value, c.bounds);
    EXPECT_EQ(v.replace, c.replace);
    if (c.replace) {
      // Exact comparison of doubles works because the expected values are the same literals as the
      // bounds, or small whole numbers.
      EXPECT_EQ(v.value, c.used);
    }
    // Checked outside the condition, so a value that stands must also leave the reason empty.
    EXPECT_EQ(v.why, c.why);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
