#include "tavo_maze_sim/goal_frames.h"

#include <cmath>

#include "tavo_maze_sim/odometry.h"

namespace tavo_maze_sim {

std::optional<Pose> goalInWorld(const std::string& frame, const Pose& g, const RobotFrames& f) {
  if (frame == "map") {
    if (!f.map_published) return std::nullopt;
    return g;
  }
  // Exact odometry leaves the goal as it came, to the bit.
  if (frame == "odom") return f.odom ? compose(*f.odom, g) : g;
  if (frame != "base_link" && frame != "base_footprint" && frame != "base_scan")
    return std::nullopt;
  const bool scan = frame == "base_scan";
  const double ox = g.x + (scan ? f.laser_offset_x : 0.0);
  // An upside-down laser's frame has y and the sense of turning the other way round.
  const double oy = scan && f.laser_upside_down ? -g.y : g.y;
  const double oyaw = scan && f.laser_upside_down ? -g.theta : g.theta;
  const Pose& r = f.robot;
  return Pose{r.x + std::cos(r.theta) * ox - std::sin(r.theta) * oy,
              r.y + std::sin(r.theta) * ox + std::cos(r.theta) * oy, r.theta + oyaw};
}

}  // namespace tavo_maze_sim
