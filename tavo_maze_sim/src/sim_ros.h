// ROS face of the world model: /clock, tf, /odom, /scan, /map, the move_base action server,
// coverage topics and the run record. Everything runs on the thread that calls run(): ROS
// callbacks are served from the global queue between simulation steps, so the world needs no
// locks.
#pragma once

#include <actionlib/server/action_server.h>
#include <geometry_msgs/Twist.h>
#include <move_base_msgs/MoveBaseAction.h>
#include <move_base_msgs/MoveBaseActionGoal.h>
#include <move_base_msgs/MoveBaseActionResult.h>
#include <ros/ros.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/static_transform_broadcaster.h>
#include <tf2_ros/transform_broadcaster.h>
#include <tf2_ros/transform_listener.h>
#include <visualization_msgs/MarkerArray.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim_params.h"
#include "tavo_maze_sim/run_record.h"
#include "tavo_maze_sim/world.h"

namespace tavo_maze_sim {

// The frames the simulator publishes itself.
const char* const kMapFrame = "map";
const char* const kOdomFrame = "odom";
const char* const kBaseFrame = "base_link";
const char* const kScanFrame = "base_scan";

inline geometry_msgs::Quaternion yawQuaternion(double yaw) {
  geometry_msgs::Quaternion q;
  q.z = std::sin(0.5 * yaw);
  q.w = std::cos(0.5 * yaw);
  return q;
}

class SimNode {
 public:
  // Throws std::exception (MapError, std::invalid_argument) on bad parameters or maps.
  SimNode(ros::NodeHandle nh, ros::NodeHandle pnh);
  ~SimNode();
  // Runs until shutdown or the simulated time budget; writes the record. Returns exit code.
  int run();

 private:
  using Server = actionlib::ActionServer<move_base_msgs::MoveBaseAction>;
  using GoalHandle = Server::GoalHandle;

  void onGoal(GoalHandle gh);
  void onCancel(GoalHandle gh);
  void onMarkers(const visualization_msgs::MarkerArray::ConstPtr& msg);
  // Goal pose in the true world (map), or the reason why there is none. A goal in odom lies
  // where the robot's drifted odometry puts it, as for a move_base that plans in odom.
  std::optional<Pose> goalInMap(const geometry_msgs::PoseStamped& goal, std::string& why);
  // The frame that move_base plans in: map, or odom when no map -> odom is published.
  const char* globalFrame() const;
  // map -> odom now: where the odometry frame lies in the true world.
  Pose odomInWorld() const;
  void endCurrent(const GoalResult& result);
  void initRecord(const Pose& start);
  void logSensors() const;
  void advertise();
  void publishStaticTransforms();
  // Everything that goes out after a step; each output has its own rate in steps.
  void publishState(bool scan_ready);
  void publishClock(const ros::Time& now);
  void publishRobotTransform(const ros::Time& now);
  void publishOdom(const ros::Time& now);
  void publishFootprint(const ros::Time& now);
  void publishScan(const ros::Time& now);
  void publishFeedback(const ros::Time& now);
  void publishCoverage();
  void publishPlan();
  void recordPath();
  void publishMap();
  void logProgress() const;
  void finishRun(const std::string& reason);
  ros::Time stamp() const { return ros::Time(world_->time() + kEpoch - clock_offset_); }
  // Fault injection for robustness tests; all off by default.
  bool inTfGap() const;
  void applyFaults();

  // Offset of the ROS clock from the world's time, in s.
  static constexpr double kEpoch = 0.0;

  ros::NodeHandle nh_, pnh_;
  const SimParams params_;
  std::unique_ptr<World> world_;
  RunRecord record_;
  bool finished_ = false;

  ros::Publisher clock_pub_, scan_pub_, odom_pub_, map_pub_, footprint_pub_, seen_pub_, swept_pub_,
      plan_pub_;
  ros::Subscriber marker_sub_;
  tf2_ros::TransformBroadcaster tf_pub_;
  tf2_ros::StaticTransformBroadcaster static_tf_pub_;
  tf2_ros::Buffer tf_buffer_;
  std::unique_ptr<tf2_ros::TransformListener> tf_listener_;
  std::unique_ptr<Server> server_;
  std::optional<GoalHandle> current_;
  int current_record_ = -1;
  std::map<int, Point> nodes_;
  Point last_path_point_;

  // Fault injection (s of world time, params_.fault_*): no odom -> base_link transform during
  // [tf_gap_start, tf_gap_start + tf_gap_length); at clock_jump_at the published clock and every
  // stamp go back by clock_jump_back, once, as after a simulation reset.
  double clock_offset_ = 0.0;  // s subtracted from world time in every stamp
  bool clock_jumped_ = false, tf_gap_logged_ = false;

  // Under a real move_base (~external_move_base, sim_external.cpp): /cmd_vel drives the robot;
  // goals and outcomes for the record come from /move_base/goal and /move_base/result, matched
  // by goal id.
  void startExternalDrive();
  void onCmdVel(const geometry_msgs::Twist::ConstPtr& msg);
  void onExternalGoal(const move_base_msgs::MoveBaseActionGoal::ConstPtr& msg);
  void onExternalResult(const move_base_msgs::MoveBaseActionResult::ConstPtr& msg);
  ros::Subscriber cmd_vel_sub_, goal_sub_, result_sub_;
  std::map<std::string, int> external_goals_;  // goal id -> index in record_.goals

  // World time at which a requested cancel takes effect: one 10 Hz control cycle of move_base.
  static constexpr double kCancelDelay = 0.1;
  std::optional<double> cancel_due_;
};

}  // namespace tavo_maze_sim
