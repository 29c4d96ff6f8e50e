// Where a scan lies in the plane of the map frame, from the laser frame's full rotation (a
// quaternion, as tf gives it) rather than its yaw alone: a laser mounted upside down (rolled
// 180 degrees about its x axis) sweeps clockwise seen from above, so its beam at angle a in the
// laser frame points at heading - a. The placed scan always sweeps counter-clockwise (its beams
// reversed when needed), which is what the ray casting and its fans assume. No ROS; metres and
// radians.
#pragma once

#include <cmath>

#include "tavo_maze_sim/baseline/scan_insertion.h"

namespace tavo_maze_sim {
namespace baseline {

// The widest angle (rad, 5 degrees) between the scan plane and the map's horizontal plane that
// is still taken as level: a projected range is then at most 0.4 % short. A wider tilt sees the
// floor or over the walls, and the baseline would map what is not there.
constexpr double kMaxScanTilt = 5.0 * M_PI / 180.0;

// The laser frame in the map frame: translation (m; the height is not needed) and rotation.
struct LaserMount {
  double x = 0.0, y = 0.0;
  double qx = 0.0, qy = 0.0, qz = 0.0, qw = 1.0;  // any length but 0
};

struct Placement {
  // kUpright: the laser's z axis points up; kMirrored: down; kTilted: the scan plane is more
  // than kMaxScanTilt from level; kUnusable: a non-finite or zero rotation or position.
  enum Status { kUpright, kMirrored, kTilted, kUnusable } status = kUnusable;
  double tilt = 0.0;  // rad between the scan plane and level, 0..pi/2; NaN for kUnusable
};

// `scan` comes with its angles and ranges as the laser frame has them and its pose unset. For
// kUpright and kMirrored it leaves with the laser's planar pose (yaw: the heading of the laser's
// x axis) and a positive increment in the map plane, the ranges reversed where the sweep turns
// clockwise (a mirrored laser, or a negative increment); otherwise it is left as it came.
Placement placeScan(const LaserMount& mount, PlacedScan& scan);

}  // namespace baseline
}  // namespace tavo_maze_sim
