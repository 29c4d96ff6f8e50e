/*
 * Puts into words why a scan cannot be used, and returns an empty string as soon as one range
 * reaches range_min.
 */
#include "tavo_maze_explorer/gap_scan_check.h"

#include <cmath>
#include <sstream>

namespace tavo_maze_explorer {
namespace gap {

std::string scan_problem(const scan_view& scan) {
  std::ostringstream why;
  if (!scan.ranges || scan.ranges->empty()) {
    return "it has no ranges";
  }
  // The negated comparison also catches NaN, which a plain <= 0 test would let through.
  if (!(scan.range_max > 0.0)) {
    why << "range_max is " << scan.range_max;
    return why.str();
  }
  if (!(scan.range_min < scan.range_max)) {
    why << "range_min " << scan.range_min << " is not below range_max " << scan.range_max;
    return why.str();
  }
  if (!std::isfinite(scan.angle_min) || !std::isfinite(scan.angle_increment) ||
      scan.angle_increment == 0.0) {
    why << "its angles are unusable (angle_min " << scan.angle_min << ", angle_increment "
        << scan.angle_increment << ")";
    return why.str();
  }
  std::size_t nan = 0;
  for (const float r : *scan.ranges) {
    // NaN is counted apart for the messages below. A +inf beam passes the next test as a usable
    // reading, while -inf falls below a finite range_min.
    if (std::isnan(r)) {
      ++nan;
    } else if (static_cast<double>(r) >= scan.range_min) {
      return std::string();
    }
  }
  if (nan == scan.ranges->size()) {
    return "every range is NaN";
  }
  why << (nan == 0 ? "every range is below range_min " : "every range is NaN or below range_min ")
      << scan.range_min;
  return why.str();
}

}  // namespace gap
}  // namespace tavo_maze_explorer
