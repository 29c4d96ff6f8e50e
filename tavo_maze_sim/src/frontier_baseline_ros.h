// frontier_baseline_node's ROS side: scans and tf in, goals to move_base out, the grid to rviz.
// Everything runs on the main thread but the action client's spinning (its state is polled,
// not called back) and the tf listener's thread.
#pragma once

#include <actionlib/client/simple_action_client.h>
#include <move_base_msgs/MoveBaseAction.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>
#include <tavo_maze_explorer/interrupt.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

#include <deque>
#include <memory>
#include <optional>

#include "tavo_maze_sim/baseline/baseline_params.h"
#include "tavo_maze_sim/baseline/evidence_grid.h"
#include "tavo_maze_sim/baseline/goal_keeper.h"
#include "tavo_maze_sim/baseline/laser_placement.h"

namespace tavo_maze_sim {
namespace baseline {

// Reads the private parameters; throws std::runtime_error naming the first bad one.
BaselineParams readParams(const ros::NodeHandle& pnh);

class BaselineNode {
 public:
  // Every wait watches the explorer package's interrupt flag (tavo_maze_explorer/interrupt.h),
  // which main's signal handler raises.
  BaselineNode(ros::NodeHandle nh, ros::NodeHandle pnh, const BaselineParams& params);
  // Explores until no reachable frontier is left, the goal limit, a signal or ROS's shutdown.
  // Returns the process's exit status.
  int run();

 private:
  using Client = actionlib::SimpleActionClient<move_base_msgs::MoveBaseAction>;
  struct Pose2 {
    double x = 0.0, y = 0.0, yaw = 0.0;
  };

  bool stopping() const { return tavo_maze_explorer::interrupt_requested() || !ros::ok(); }
  // Waits (interruptibly) for the clock, move_base, a first scan and the robot's transform.
  bool waitForInputs();
  void onScan(const sensor_msgs::LaserScan::ConstPtr& scan);
  void insertPending();
  std::optional<Pose2> lookup(const std::string& frame, const ros::Time& stamp) const;
  // The laser frame with its full rotation, so that a rolled or tilted laser is placed as it is.
  std::optional<LaserMount> lookupMount(const std::string& frame, const ros::Time& stamp) const;
  // True when the exploration is over (the end line has been logged). plan() times planOnce().
  bool plan(const ros::Time& now);
  bool planOnce(const ros::Time& now);
  void send(const Candidate& goal, const ros::Time& now);
  void checkGoal(const ros::Time& now);
  void publishMap(const ros::Time& now, bool force);

  ros::NodeHandle nh_, pnh_;
  BaselineParams params_;
  tf2_ros::Buffer tf_;
  tf2_ros::TransformListener listener_;
  ros::Subscriber scan_sub_;
  ros::Publisher map_pub_;
  // Made once the clock runs: actionlib's constructor waits for a valid ROS time, and would not
  // let a signal end that wait.
  std::unique_ptr<Client> client_;

  std::deque<sensor_msgs::LaserScan::ConstPtr> pending_;
  bool scanned_ = false;
  EvidenceGrid grid_;
  GoalKeeper keeper_;
  int goals_ = 0;
  bool goal_running_ = false;
  ros::Time goal_sent_;
  ros::Time next_plan_;
  // Set when a goal ended: the time after which a scan must have come before the next plan.
  ros::Time plan_after_;
  ros::Time last_scan_;  // stamp of the newest scan in the grid
  ros::Time last_now_;   // the loop's previous ROS time, to notice the clock going back
  ros::Time last_map_;
  int map_known_ = -1;
  int map_width_ = -1, map_height_ = -1;
  int plans_ = 0;
  double plan_ms_ = 0.0, plan_ms_max_ = 0.0;  // wall time of the plans
};

}  // namespace baseline
}  // namespace tavo_maze_sim
