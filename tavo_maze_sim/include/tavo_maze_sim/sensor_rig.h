// Laser and coverage for a robot that is driven without the goal executor (the random-walk
// baseline, the replay of the best-case tour). Same rules as World::step(): swept cells are
// marked after every half-pixel of motion, a scan is taken every 1 / rate s of simulated time.
#pragma once

#include <cstdint>
#include <vector>

#include "tavo_maze_sim/coverage.h"
#include "tavo_maze_sim/laser.h"
#include "tavo_maze_sim/world.h"

namespace tavo_maze_sim {

class SensorRig {
 public:
  // The grid must outlive the rig. step: s of simulated time per call of afterStep().
  SensorRig(const Grid& grid, const Pose& start, const LaserParams& laser, double radius,
            double step);

  // To be called once per step with the pose the robot reached; true when a scan was taken.
  bool afterStep(const Pose& pose);

  double time() const { return steps_ * step_; }
  const Coverage& coverage() const { return coverage_; }
  // Like World::ranges(): beam b along laser().beamAngle(b) from the heading, +inf when
  // nothing is hit within range_max, -inf when nearer than range_min.
  const std::vector<float>& ranges() const { return ranges_; }
  const Laser& laser() const { return laser_; }

 private:
  const Grid& grid_;
  Laser laser_;
  double radius_, step_;
  Coverage coverage_;
  uint64_t steps_ = 0, scan_every_ = 1;
  Point last_swept_;
  std::vector<float> ranges_;
};

}  // namespace tavo_maze_sim
