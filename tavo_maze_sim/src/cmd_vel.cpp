#include "tavo_maze_sim/cmd_vel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavo_maze_sim {

VelocityCommand clampCommand(double v, double w, const RobotLimits& limits) {
  if (!std::isfinite(v) || !std::isfinite(w)) return {};
  return {std::clamp(v, -limits.max_vel, limits.max_vel),
          std::clamp(w, -limits.max_rot_vel, limits.max_rot_vel)};
}

CommandHold::CommandHold(double timeout) : timeout_(timeout) {
  if (!(timeout > 0.0) || !std::isfinite(timeout))
    throw std::invalid_argument("the command time-out must be a positive number of seconds");
}

void CommandHold::set(const VelocityCommand& cmd, double now) {
  cmd_ = cmd;
  stamp_ = now;
  have_ = true;
}

VelocityCommand CommandHold::at(double now) const {
  // A clock that went backwards (a reset) leaves now < stamp_: the command is not trusted then.
  if (!have_ || now < stamp_ || now - stamp_ > timeout_) return {};
  return cmd_;
}

}  // namespace tavo_maze_sim
