// Differential-drive disc robot. Motion is integrated in fixed steps; a step whose end pose
// would overlap a blocked cell keeps the rotation and drops the translation, so the disc never
// enters a wall.
#pragma once

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct RobotLimits {
  double radius = 0.105;      // m
  double max_vel = 0.22;      // m/s
  double max_rot_vel = 2.84;  // rad/s
};

class Robot {
 public:
  Robot(const Grid& grid, const RobotLimits& limits, const Pose& start);

  // True when a disc of the robot's radius centred at (x, y) overlaps a blocked cell.
  bool collides(double x, double y) const;
  // Commands are clamped to the limits. Returns false when the translation was blocked.
  bool step(double v, double w, double dt);

  const Pose& pose() const { return pose_; }
  double linearVelocity() const { return v_; }
  double angularVelocity() const { return w_; }
  const RobotLimits& limits() const { return limits_; }

 private:
  const Grid& grid_;
  RobotLimits limits_;
  Pose pose_;
  double v_ = 0.0;
  double w_ = 0.0;
};

}  // namespace tavo_maze_sim
