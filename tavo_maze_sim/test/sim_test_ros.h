// Helpers of the simulator's rostest clients. Waits are in wall time: the simulator owns the
// ROS clock, and a test must end even if the clock stops.
#pragma once

#include <geometry_msgs/Quaternion.h>
#include <move_base_msgs/MoveBaseGoal.h>
#include <ros/ros.h>

#include <cmath>
#include <functional>
#include <string>

namespace tavo_maze_sim {
namespace sim_test {

// Spins until pred() holds or `seconds` of wall time pass; returns pred().
inline bool waitFor(const std::function<bool()>& pred, double seconds) {
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(seconds);
  while (ros::ok() && ros::WallTime::now() < end) {
    ros::spinOnce();
    if (pred()) return true;
    ros::WallDuration(0.005).sleep();
  }
  ros::spinOnce();
  return pred();
}

// A goal at (x, y) m in `frame`, stamped now, with the orientation quaternion given.
inline move_base_msgs::MoveBaseGoal makeGoal(const std::string& frame, double x, double y,
                                             double qx, double qy, double qz, double qw) {
  move_base_msgs::MoveBaseGoal g;
  g.target_pose.header.frame_id = frame;
  g.target_pose.header.stamp = ros::Time::now();
  g.target_pose.pose.position.x = x;
  g.target_pose.pose.position.y = y;
  g.target_pose.pose.orientation.x = qx;
  g.target_pose.pose.orientation.y = qy;
  g.target_pose.pose.orientation.z = qz;
  g.target_pose.pose.orientation.w = qw;
  return g;
}

// Heading (rad) of a rotation about z.
inline double yawOf(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

}  // namespace sim_test
}  // namespace tavo_maze_sim
