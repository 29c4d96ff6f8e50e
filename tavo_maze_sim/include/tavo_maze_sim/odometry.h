// Wheel odometry of the simulated robot: the robot moves in the true world, and this integrates
// what its encoders would report, with systematic errors like a wheel radius and a wheel base
// that are off. The errors grow with the distance driven and the angle turned, never with time
// standing still. No ROS in here; single-threaded.
#pragma once

#include <cstdint>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct OdomParams {
  double drift = 0.0;      // share of the distance driven that odometry gets wrong
  double yaw_drift = 0.0;  // rad of heading error per m driven, and per rad turned
  uint32_t seed = 0;       // picks the sign of each error
};

// Rigid 2D transforms as poses: compose(a, b) is b expressed in the frame that a is in.
Pose compose(const Pose& a, const Pose& b);
Pose inverse(const Pose& a);

class Odometry {
 public:
  // Odometry starts at the true start pose, so that the odom frame coincides with the world's
  // until the first metre is driven. Throws std::invalid_argument for negative or non-finite
  // errors, or a drift share of 1 or more.
  Odometry(const OdomParams& params, const Pose& start);

  // The robot moved from `before` to `after` in one integration step (true poses).
  void update(const Pose& before, const Pose& after);

  const Pose& pose() const { return pose_; }
  bool drifts() const { return drifts_; }
  // The velocities (m/s, rad/s) the encoders report while the robot truly drives at (v, w):
  // the same errors as the integrated pose, so that /odom's twist agrees with its pose.
  void measuredVelocity(double v, double w, double& v_odom, double& w_odom) const;
  // The transform map -> odom that a perfect localiser would publish: it carries the odometry
  // pose onto `truth`, the robot's true pose.
  Pose correction(const Pose& truth) const { return compose(truth, inverse(pose_)); }
  // The signed error rates the seed chose: distance scale - 1, rad per m, rad per rad.
  double scaleError() const { return scale_error_; }
  double yawPerMetre() const { return yaw_per_m_; }
  double yawPerRadian() const { return yaw_per_rad_; }

 private:
  bool drifts_;
  double scale_error_ = 0.0, yaw_per_m_ = 0.0, yaw_per_rad_ = 0.0;
  Pose pose_;
};

}  // namespace tavo_maze_sim
