/*
 * Follows the robot's pose and derives laser ranges and coverage from it. A scan casts one ray per
 * beam, and the same rays mark the cells they visit as seen. The swept area is updated separately,
 * only after half a cell of movement along an axis.
 */
#include "tavo_maze_sim/sensor_rig.h"

#include <cmath>
#include <limits>

#include "tavo_maze_sim/raycast.h"

namespace tavo_maze_sim {

SensorRig::SensorRig(const Grid& grid, const Pose& start, const LaserParams& laser, double radius,
                     double step)
    : grid_(grid),
      laser_(laser),
      radius_(radius),
      step_(step),
      coverage_(grid, {start.x, start.y}) {
  // A 10 Hz laser with a 0.01 s step scans every round(1 / 0.1) = 10 steps. The minimum of 1 keeps
  // the modulo in afterStep() from dividing by zero.
  scan_every_ =
      std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1.0 / (laser.rate * step))));
  ranges_.assign(laser.beams, std::numeric_limits<float>::infinity());
  last_swept_ = {start.x, start.y};
  coverage_.markSwept(start.x, start.y, radius_);
  scan(start);
}

double SensorRig::angleIncrement() const { return 2.0 * M_PI / laser_.beams; }

bool SensorRig::afterStep(const Pose& p) {
  const double half = 0.5 * grid_.resolution();
  if (std::abs(p.x - last_swept_.x) >= half || std::abs(p.y - last_swept_.y) >= half) {
    coverage_.markSwept(p.x, p.y, radius_);
    last_swept_ = {p.x, p.y};
  }
  ++steps_;
  if (steps_ % scan_every_ != 0) return false;
  scan(p);
  return true;
}

void SensorRig::scan(const Pose& p) {
  const double lx = p.x + laser_.offset_x * std::cos(p.theta);
  const double ly = p.y + laser_.offset_x * std::sin(p.theta);
  const float inf = std::numeric_limits<float>::infinity();
  Coverage& cov = coverage_;
  for (int b = 0; b < laser_.beams; ++b) {
    const double a = p.theta - M_PI + b * angleIncrement();
    const double r =
        castRay(grid_, lx, ly, a, laser_.range_max, [&cov](int k) { cov.markSeen(k); });
    // Infinity stands for no hit within range, minus infinity for a hit too close to measure.
    if (!std::isfinite(r) || r > laser_.range_max)
      ranges_[b] = inf;
    else if (r < laser_.range_min)
      ranges_[b] = -inf;
    else
      ranges_[b] = static_cast<float>(r);
  }
}

}  // namespace tavo_maze_sim
