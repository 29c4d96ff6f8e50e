// Geometry of one laser scan for the gap strategy, without ROS: points and poses, which discs
// the scan has seen free, and how near the sensor stands to a surface (occlusion edges and
// dropouts: gap_edges.h). Lengths in metres, angles in radians; scan points in the sensor frame,
// poses in the node's map_frame. Pure functions, safe from any thread.
#ifndef TAVO_MAZE_EXPLORER_GAP_SCAN_H
#define TAVO_MAZE_EXPLORER_GAP_SCAN_H

#include <cstddef>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

struct point {
  double x;
  double y;
};

struct pose {
  double x;
  double y;
  double yaw;  // radians
};

double distance(const point& a, const point& b);
// Both coordinates finite: a pose from tf or a goal may carry NaN or inf.
bool finite(const point& p);

// One laser scan as the geometry needs it: beam k points at angle_min + k * angle_increment in
// the sensor frame. +inf is no return within range_max (free up to range_max), -inf a return
// nearer than range_min, NaN an unusable beam.
struct scan_view {
  double angle_min = 0.0;
  double angle_increment = 0.0;
  double range_min = 0.0;
  double range_max = 0.0;
  const std::vector<float>* ranges = nullptr;
};

// The clearance a path from a sensor nearer than `clearance` to a return needs to keep: its own
// distance to the nearest surface seen, less 5 mm, at least 0.05 m (for returns nearer than
// range_min, the line between the returns on either side of them). `clearance` itself when
// every return lies at least that far.
double own_clearance(const scan_view& scan, double clearance);

// True when every beam that crosses the disc of `radius` around (gx, gy) (sensor frame) leaves
// it before its return: the laser has seen the whole disc free. NaN beams count as blocked.
bool disc_seen(const scan_view& scan, double gx, double gy, double radius);

// True when the disc of `radius` around (gx, gy) (sensor frame) lies wholly within range_max,
// at least one beam crosses it, and every beam that crosses it leaves it before its return.
// Unlike disc_seen() a disc that no beam reaches (behind the sensor of a partial scan, or beyond
// range_max) is not seen. Looks only at the few beams that can cross the disc.
bool disc_in_view_free(const scan_view& scan, double gx, double gy, double radius);

// Distance from (gx, gy) (sensor frame) to the nearest return of the scan, at most `cap`.
double free_radius(const scan_view& scan, double gx, double gy, double cap);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_SCAN_H
