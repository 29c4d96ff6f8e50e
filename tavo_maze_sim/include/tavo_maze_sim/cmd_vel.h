// Velocity commands from outside the simulator (move_base's /cmd_vel): clamped to the robot's
// limits and dropped when no fresh command arrived within the time-out. No ROS in here.
#pragma once

#include "tavo_maze_sim/robot.h"

namespace tavo_maze_sim {

struct VelocityCommand {
  double v = 0.0;  // m/s, forward
  double w = 0.0;  // rad/s, counter-clockwise
};

// A twist limited to what the robot can do; a non-finite component stops the robot (both
// components become 0), since half of a corrupt command is no safer than all of it.
VelocityCommand clampCommand(double v, double w, const RobotLimits& limits);

// Holds the latest command and the simulated time it arrived. A base controller stops the robot
// when its driver falls silent; so does this after `timeout` seconds without a command.
class CommandHold {
 public:
  // Throws std::invalid_argument unless timeout is positive and finite.
  explicit CommandHold(double timeout);

  void set(const VelocityCommand& cmd, double now);
  // The command in force at `now` (s): zero before the first command and once it is stale.
  VelocityCommand at(double now) const;
  double timeout() const { return timeout_; }

 private:
  double timeout_;
  VelocityCommand cmd_;
  double stamp_ = 0.0;
  bool have_ = false;
};

}  // namespace tavo_maze_sim
