/*
 * Keeps laser ranges and coverage in step with a moving robot: the constructor sweeps and scans at
 * the start pose, then afterStep(), called once per simulation step, extends both.
 */
#include "tavo_maze_sim/sensor_rig.h"

#include <cmath>

namespace tavo_maze_sim {

SensorRig::SensorRig(const Grid& grid, const Pose& start, const LaserParams& laser, double radius,
                     double step)
    : grid_(grid),
      laser_(laser),
      radius_(radius),
      step_(step),
      coverage_(grid, {start.x, start.y}) {
  // Steps per scan: 10 Hz with 0.01 s steps gives 10. The minimum of 1 keeps the modulo in
  // afterStep() from dividing by zero.
  scan_every_ =
      std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1.0 / (laser.rate * step))));
  last_swept_ = {start.x, start.y};
  coverage_.markSwept(start.x, start.y, radius_);
  laser_.scan(grid_, start, &coverage_, ranges_);
}

bool SensorRig::afterStep(const Pose& p) {
  // Moves under half a pixel on both axes accumulate against last_swept_ until they are worth
  // marking.
  const double half = 0.5 * grid_.resolution();
  if (std::abs(p.x - last_swept_.x) >= half || std::abs(p.y - last_swept_.y) >= half) {
    coverage_.markSwept(p.x, p.y, radius_);
    last_swept_ = {p.x, p.y};
  }
  ++steps_;
  if (steps_ % scan_every_ != 0) return false;
  laser_.scan(grid_, p, &coverage_, ranges_);
  return true;
}

}  // namespace tavo_maze_sim
