#include "tavo_maze_sim/robot.h"

#include <algorithm>

namespace tavo_maze_sim {

Robot::Robot(const Grid& grid, const RobotLimits& limits, const Pose& start)
    : grid_(grid), limits_(limits), pose_(start) {
  if (!(limits.radius > 0.0) || !(limits.max_vel > 0.0) || !(limits.max_rot_vel > 0.0))
    throw std::invalid_argument("robot radius and speed limits must be positive");
  if (collides(start.x, start.y))
    throw MapError("the start pose (" + std::to_string(start.x) + ", " + std::to_string(start.y) +
                   ") puts the robot into a wall");
}

bool Robot::collides(double x, double y) const {
  const double r = limits_.radius, res = grid_.resolution();
  const int i0 = grid_.cellX(x - r), i1 = grid_.cellX(x + r);
  const int j0 = grid_.cellY(y - r), j1 = grid_.cellY(y + r);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (!grid_.blocked(i, j)) continue;
      // Distance from the disc centre to the cell's square.
      const double cx = grid_.originX() + i * res, cy = grid_.originY() + j * res;
      const double dx = std::max({cx - x, 0.0, x - (cx + res)});
      const double dy = std::max({cy - y, 0.0, y - (cy + res)});
      if (dx * dx + dy * dy < r * r) return true;
    }
  }
  return false;
}

bool Robot::step(double v, double w, double dt) {
  v = std::clamp(v, -limits_.max_vel, limits_.max_vel);
  w = std::clamp(w, -limits_.max_rot_vel, limits_.max_rot_vel);
  const double mid = pose_.theta + 0.5 * w * dt;
  const double nx = pose_.x + v * std::cos(mid) * dt;
  const double ny = pose_.y + v * std::sin(mid) * dt;
  pose_.theta = normalizeAngle(pose_.theta + w * dt);
  w_ = w;
  if (v != 0.0 && collides(nx, ny)) {
    v_ = 0.0;
    return false;
  }
  pose_.x = nx;
  pose_.y = ny;
  v_ = v;
  return true;
}

}  // namespace tavo_maze_sim
