// Helpers that the files of the gap core share and that are no part of its interface: angles,
// full-turn scans, the returns as points, the clearance of a sensor near a wall, and openings from
// depths already computed. Lengths in metres, angles in radians, scan points in the sensor frame.
#ifndef TAVO_MAZE_EXPLORER_GAP_DETAIL_H
#define TAVO_MAZE_EXPLORER_GAP_DETAIL_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tavo_maze_explorer/gap_openings.h"
#include "tavo_maze_explorer/gap_scan.h"

namespace tavo_maze_explorer {
namespace gap {
namespace detail {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Slack below the robot's own distance to the nearest return that a path may keep while the
// robot stands that near (m): rounding of the returns, and a beam a hair off parallel to the
// wall beside the robot.
constexpr double kNearSlack = 0.005;

inline double wrap_angle(double a) {
  a = std::fmod(a + kTwoPi / 2.0, kTwoPi);
  if (a < 0.0) {
    a += kTwoPi;
  }
  return a - kTwoPi / 2.0;
}

inline bool is_full_turn(const scan_view& scan, std::size_t n) {
  return std::fabs(std::fabs(scan.angle_increment) * static_cast<double>(n) - kTwoPi) <
         1.5 * std::fabs(scan.angle_increment);
}

// The clearance a path needs from the returns (px, py) of `scan` when the sensor stands nearer
// than c to one of them: its distance to the nearest surface less kNearSlack, at least 0.05 m
// (c itself when that is smaller). c when every return lies at least c away. Returns nearer
// than range_min (-inf, placed at range_min) say only that something is nearer: the straight
// line between the returns on either side of such a run stands for that surface.
double near_clearance(const scan_view& scan, const std::vector<double>& px,
                      const std::vector<double>& py, double c);

// The returns of the scan as points of the sensor frame (-inf at range_min; no return and NaN
// beams left out), as usable_depths places them.
void return_points(const scan_view& scan, std::vector<double>& px, std::vector<double>& py);

// find_openings() from the usable depths of the scan's beams (usable_depths() with the same
// params) and the scan's range_noise(): the planner has both already.
std::vector<opening> openings_of(const scan_view& scan, const opening_params& params,
                                 const std::vector<double>& depth, double noise);

}  // namespace detail
}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_DETAIL_H
