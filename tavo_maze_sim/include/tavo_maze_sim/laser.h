// The simulated 2D laser: its field of view, how it is mounted and what its returns look like.
// One scan casts every beam from the laser's place on the robot and writes the ranges in the
// order its driver would publish them. No ROS in here; single-threaded (the noise and dropout
// draws keep their own generators, so a scan is repeatable for a given seed and call order).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tavo_maze_sim/coverage.h"
#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct LaserParams {
  int beams = 360;
  double fov_deg = 360.0;    // degrees, centred ahead; 360: a full turn starting behind
  double range_min = 0.12;   // m
  double range_max = 3.5;    // m
  double rate = 5.0;         // Hz of simulated time
  double noise_std = 0.0;    // m, Gaussian on hits
  double dropout = 0.0;      // share of beams that return nothing, in [0, 1)
  bool dropout_nan = false;  // a beam that returns nothing reads NaN instead of +inf
  // Rolled 180 degrees about its x axis: the scan turns clockwise seen from above.
  bool upside_down = false;
  double offset_x = 0.0;  // m, base_link -> base_scan along x
  uint32_t seed = 0;
};

class Laser {
 public:
  // Throws std::invalid_argument for a laser that cannot exist (no beams, an empty field of
  // view, a range window that is empty, a dropout share outside [0, 1)).
  explicit Laser(const LaserParams& params);

  // In the laser's own frame, as its driver publishes them: angle_max = angle_min + (beams - 1)
  // * angle_increment. A full turn starts behind (-pi) and stops one increment short of it; a
  // narrower field spreads its beams from -fov/2 to +fov/2, both ends included.
  double angleMin() const { return angle_min_; }
  double angleIncrement() const { return increment_; }
  double angleMax() const { return angle_min_ + (params_.beams - 1) * increment_; }
  // Direction of beam b in base_link, rad counter-clockwise from ahead: mirrored when the
  // laser is mounted upside down.
  double beamAngle(int b) const;
  bool fullTurn() const { return full_turn_; }
  const LaserParams& params() const { return params_; }

  // One scan from a robot at `base` (pose of base_link in the grid's frame) into `ranges`
  // (resized to the beam count): +inf when nothing is hit within range_max, -inf when nearer
  // than range_min, +inf or NaN for a beam that dropped out. Cells crossed by the beams that
  // returned are marked seen in `seen` (may be null).
  void scan(const Grid& grid, const Pose& base, Coverage* seen, std::vector<float>& ranges);

 private:
  LaserParams params_;
  bool full_turn_;
  double angle_min_, increment_;
  std::mt19937 noise_rng_, dropout_rng_;
  std::normal_distribution<float> noise_{0.0f, 1.0f};
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
};

}  // namespace tavo_maze_sim
