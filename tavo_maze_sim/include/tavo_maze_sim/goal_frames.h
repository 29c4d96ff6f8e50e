// Where a goal lies in the true world when it is given in one of the frames the simulator
// publishes itself: map (the true world, while map -> odom is published), odom (where the
// robot's odometry puts it), base_link, base_footprint and base_scan (relative to the robot
// as it truly stands). No ROS in here; any other frame needs tf.
#pragma once

#include <optional>
#include <string>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct RobotFrames {
  Pose robot;                      // base_link in the true world
  std::optional<Pose> odom;        // map -> odom now; none when odometry is exact
  bool map_published = true;       // false: there is no map frame (no map -> odom)
  double laser_offset_x = 0.0;     // m, base_link -> base_scan
  bool laser_upside_down = false;  // base_scan rolled 180 degrees about x
};

// The goal `g` (x, y in m, yaw in rad) given in `frame` (without a leading '/'), in the true
// world; none when the frame is not one of the above.
std::optional<Pose> goalInWorld(const std::string& frame, const Pose& g, const RobotFrames& f);

}  // namespace tavo_maze_sim
