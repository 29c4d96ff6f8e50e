#include "tavo_maze_explorer/gap_scan_placement.h"

#include <algorithm>
#include <cmath>

namespace tavo_maze_explorer {
namespace gap {

placed_scan place_scan(const scan_view& scan, const laser_pose& laser,
                       std::vector<float>& reversed) {
  placed_scan out;
  double x = laser.qx, y = laser.qy, z = laser.qz, w = laser.qw;
  const double norm2 = x * x + y * y + z * z + w * w;
  if (!std::isfinite(laser.x) || !std::isfinite(laser.y) || !std::isfinite(norm2) || norm2 == 0.0) {
    out.tilt = std::nan("");
    return out;
  }
  // tf's quaternions are of unit length up to rounding, and are taken as they are then, so that
  // a level laser keeps the heading it always had; others are normalized.
  if (std::fabs(norm2 - 1.0) > 1e-9) {
    const double n = std::sqrt(norm2);
    x /= n;
    y /= n;
    z /= n;
    w /= n;
  }
  // The laser's z axis in the fixed frame.
  const double nx = 2.0 * (x * z + w * y);
  const double ny = 2.0 * (y * z - w * x);
  const double nz = w * w - x * x - y * y + z * z;
  out.tilt = std::atan2(std::hypot(nx, ny), std::fabs(nz));
  if (!(out.tilt <= kMaxScanTilt)) {
    out.status = placed_scan::tilted;
    return out;
  }
  out.status = nz > 0.0 ? placed_scan::upright : placed_scan::mirrored;
  // The heading of the laser's x axis.
  const double yaw = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z));
  out.sensor = {laser.x, laser.y, yaw};

  // Seen from above, a mirrored laser's beam at angle a points at yaw - a.
  const double sign = out.status == placed_scan::upright ? 1.0 : -1.0;
  out.view = scan;
  const double increment = sign * scan.angle_increment;
  const std::size_t n = scan.ranges ? scan.ranges->size() : 0;
  if (increment < 0.0 && n > 0) {
    reversed.assign(scan.ranges->rbegin(), scan.ranges->rend());
    out.view.ranges = &reversed;
    out.view.angle_min =
        sign * (scan.angle_min + static_cast<double>(n - 1) * scan.angle_increment);
    out.view.angle_increment = -increment;
  } else {
    out.view.angle_min = sign * scan.angle_min;
    out.view.angle_increment = n > 0 ? increment : std::fabs(increment);
  }
  return out;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
