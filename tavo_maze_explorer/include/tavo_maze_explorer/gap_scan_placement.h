// Where a laser scan lies in the plane of the fixed frame: the laser's full rotation (a
// quaternion, as tf gives it) turns the scan into an upright view (beam angles increasing
// counter-clockwise about the fixed frame's z) and the sensor's planar pose. A laser mounted
// upside down (rolled 180 degrees) sweeps clockwise seen from above: its ranges are reversed,
// so that the geometry of the openings, which assumes an increasing angle, sees the room as it
// is and not mirrored. No ROS; lengths in metres, angles in radians.
#ifndef TAVO_MAZE_EXPLORER_GAP_SCAN_PLACEMENT_H
#define TAVO_MAZE_EXPLORER_GAP_SCAN_PLACEMENT_H

#include <tavo_maze_explorer/gap_scan.h>

#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// The widest angle between the scan plane and the fixed frame's horizontal plane that is still
// placed in it as if level (5 degrees, in radians): a range shrinks by at most cos(5 deg),
// 0.4 %, when projected. A wider tilt sees the floor or over the walls: no goal comes from it.
constexpr double kMaxScanTilt = 5.0 * 3.14159265358979323846 / 180.0;

// The laser frame's pose in the fixed frame: translation (x, y; the height is not needed) and
// rotation as a quaternion (qx, qy, qz, qw), of any length but 0.
struct laser_pose {
  double x;
  double y;
  double qx;
  double qy;
  double qz;
  double qw;
};

struct placed_scan {
  // upright: the laser's z axis points up; mirrored: down (ranges reversed); tilted: the scan
  // plane is more than kMaxScanTilt from horizontal; unusable: a non-finite or zero rotation.
  // `view` and `sensor` hold a scan only for upright and mirrored.
  enum status_t { upright, mirrored, tilted, unusable } status = unusable;
  // The sensor in the fixed frame's plane: yaw is the heading of the laser's x axis.
  pose sensor{0.0, 0.0, 0.0};
  // Angle between the scan plane and horizontal (radians, 0..pi/2); NaN for unusable.
  double tilt = 0.0;
  scan_view view;
};

// Places `scan` (beam k at angle_min + k * angle_increment in the laser frame) with the laser at
// `laser`. The view keeps the scan's range_min and range_max and, when the placement does not
// reverse the beams, its angles and ranges as they are; when it does (a mirrored laser, or a
// scan whose angle_increment is negative), the reversed ranges are written to `reversed` and
// the view points there, so `reversed` must outlive the view. A view's angle_increment is
// positive whenever the scan's is non-zero.
placed_scan place_scan(const scan_view& scan, const laser_pose& laser,
                       std::vector<float>& reversed);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_SCAN_PLACEMENT_H
