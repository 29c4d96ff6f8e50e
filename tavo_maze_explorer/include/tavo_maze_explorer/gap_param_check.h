// The judgement of a numeric parameter's start value against its bounds: what the parameter
// set's server would otherwise take silently (a string read as nothing, an out-of-range value
// clamped, NaN kept) becomes a value in bounds and a reason for a log line. No ROS.
#ifndef TAVO_MAZE_EXPLORER_GAP_PARAM_CHECK_H
#define TAVO_MAZE_EXPLORER_GAP_PARAM_CHECK_H

#include <string>

namespace tavo_maze_explorer {
namespace gap {

// A value as the parameter server holds it before start.
struct raw_value {
  // number: an int or a double; other: any other type (a string, a bool, a list).
  enum kind_t { absent, number, other } kind = absent;
  double value = 0.0;
};

// A parameter's bounds and default; `integer` for an int parameter.
struct bounded {
  bool integer;
  double min;
  double max;
  double fallback;
};

struct start_verdict {
  bool replace = false;  // false: the value stands as it is (or is absent)
  double value = 0.0;    // what takes its place
  std::string why;       // e.g. "is below its minimum 1: using 1"
};

// A value that is no number, or not a finite one, gives way to the default; a number for an int
// parameter that is not whole is rounded to the nearest; one outside the bounds is clamped.
start_verdict check_start(const raw_value& value, const bounded& bounds);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_PARAM_CHECK_H
