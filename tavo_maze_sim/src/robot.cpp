/*
 * Moves a disc-shaped robot over the grid and stops it at walls. The constructor accepts only a
 * start pose that is on the map and free of collisions, and step() accepts a new position only if
 * collides() finds it free, so the stored position stays collision-free on an unchanged grid.
 * Heading is updated even when the move is refused.
 */
#include "tavo_maze_sim/robot.h"

#include <algorithm>
#include <cstdio>

namespace tavo_maze_sim {

Robot::Robot(const Grid& grid, const RobotLimits& limits, const Pose& start)
    : grid_(grid), limits_(limits), pose_(start) {
  // Written as negated comparisons so that NaN is rejected along with zero and negative values.
  if (!(limits.radius > 0.0) || !(limits.max_vel > 0.0) || !(limits.max_rot_vel > 0.0))
    throw std::invalid_argument("robot radius and speed limits must be positive");
  char where[96];
  std::snprintf(where, sizeof where, "the start pose (%.3f, %.3f)", start.x, start.y);
  if (!grid.inBounds(grid.cellX(start.x), grid.cellY(start.y))) {
    char span[160];
    const double x0 = grid.originX(), y0 = grid.originY();
    std::snprintf(span, sizeof span,
                  " is outside the map, which spans x %.3f .. %.3f m and y "
                  "%.3f .. %.3f m",
                  x0, x0 + grid.width() * grid.resolution(), y0,
                  y0 + grid.height() * grid.resolution());
    throw MapError(where + std::string(span));
  }
  if (collides(start.x, start.y))
    throw MapError(where + std::string(" puts the robot into a wall or over the map's edge"));
}

// Checks just the cells under the disc's bounding square. Touching a wall exactly is no collision,
// because the comparison is strict.
bool Robot::collides(double x, double y) const {
  const double r = limits_.radius, res = grid_.resolution();
  const int i0 = grid_.cellX(x - r), i1 = grid_.cellX(x + r);
  const int j0 = grid_.cellY(y - r), j1 = grid_.cellY(y + r);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (!grid_.blocked(i, j)) continue;
      // Distance from the disc centre to the cell's square.
      const double cx = grid_.originX() + i * res, cy = grid_.originY() + j * res;
      // Zero when x lies within the cell's span, otherwise the gap to the nearer side: x = 0.10
      // and a cell from 0.15 to 0.20 give 0.05.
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
  // Moving along the heading at the middle of the step follows a curve more closely than using the
  // heading at its start.
  const double mid = pose_.theta + 0.5 * w * dt;
  const double nx = pose_.x + v * std::cos(mid) * dt;
  const double ny = pose_.y + v * std::sin(mid) * dt;
  pose_.theta = normalizeAngle(pose_.theta + w * dt);
  w_ = w;
  // Turning cannot make a disc hit anything, so the test is skipped when v is 0 and the new
  // heading is kept when the move is refused.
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
