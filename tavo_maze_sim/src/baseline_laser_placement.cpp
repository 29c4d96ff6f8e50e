#include "tavo_maze_sim/baseline/laser_placement.h"

#include <algorithm>
#include <cmath>

namespace tavo_maze_sim {
namespace baseline {

Placement placeScan(const LaserMount& mount, PlacedScan& scan) {
  Placement out;
  double x = mount.qx, y = mount.qy, z = mount.qz, w = mount.qw;
  const double norm2 = x * x + y * y + z * z + w * w;
  if (!std::isfinite(mount.x) || !std::isfinite(mount.y) || !std::isfinite(norm2) || norm2 == 0.0) {
    out.tilt = std::nan("");
    return out;
  }
  const double n = std::sqrt(norm2);
  x /= n;
  y /= n;
  z /= n;
  w /= n;
  // The laser's z axis seen in the map frame: its horizontal part is the tilt.
  const double zx = 2.0 * (x * z + w * y);
  const double zy = 2.0 * (y * z - w * x);
  const double zz = 1.0 - 2.0 * (x * x + y * y);
  out.tilt = std::atan2(std::hypot(zx, zy), std::abs(zz));
  if (!(out.tilt <= kMaxScanTilt)) {
    out.status = Placement::kTilted;
    return out;
  }
  out.status = zz > 0.0 ? Placement::kUpright : Placement::kMirrored;
  scan.x = mount.x;
  scan.y = mount.y;
  scan.yaw = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z));
  const double sign = out.status == Placement::kUpright ? 1.0 : -1.0;
  const double inc = sign * scan.angle_increment;
  const double last = scan.angle_min +
                      static_cast<double>(scan.ranges.size()) * scan.angle_increment -
                      scan.angle_increment;
  if (inc < 0.0 && !scan.ranges.empty()) {
    // Beam k of the placed scan is beam n - 1 - k of the laser's.
    std::reverse(scan.ranges.begin(), scan.ranges.end());
    scan.angle_min = sign * last;
    scan.angle_increment = -inc;
  } else {
    scan.angle_min = sign * scan.angle_min;
    scan.angle_increment = inc;
  }
  return out;
}

}  // namespace baseline
}  // namespace tavo_maze_sim
