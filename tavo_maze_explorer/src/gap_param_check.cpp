/*
 * Judges one start value against its parameter's bounds and returns whether to replace it, by
 * what, and the wording for a log line; an absent or acceptable value gives the verdict untouched.
 */
#include "tavo_maze_explorer/gap_param_check.h"

#include <cmath>
#include <sstream>

namespace tavo_maze_explorer {
namespace gap {

start_verdict check_start(const raw_value& value, const bounded& bounds) {
  start_verdict out;
  if (value.kind == raw_value::absent) {
    return out;
  }
  std::ostringstream why;
  if (value.kind == raw_value::other || !std::isfinite(value.value)) {
    out.replace = true;
    out.value = bounds.fallback;
    why << (value.kind == raw_value::other ? "is not a number" : "is not a finite number")
        << ": using the default " << bounds.fallback;
    out.why = why.str();
    return out;
  }
  double v = value.value;
  if (bounds.integer && v != std::round(v)) {
    v = std::round(v);
    why << "is not a whole number";
  }
  // Bounds are tested after rounding: for an integer with maximum 5, 5.4 becomes 5 and passes
  // here, while 5.6 becomes 6, then 5, with both reasons given.
  if (v < bounds.min) {
    v = bounds.min;
    why << (why.tellp() > 0 ? " and " : "") << "is below its minimum " << bounds.min;
  } else if (v > bounds.max) {
    v = bounds.max;
    why << (why.tellp() > 0 ? " and " : "") << "is above its maximum " << bounds.max;
  }
  if (why.tellp() == 0) {
    return out;
  }
  why << ": using " << v;
  out.replace = true;
  out.value = v;
  out.why = why.str();
  return out;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
