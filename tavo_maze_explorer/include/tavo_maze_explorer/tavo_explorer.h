// The abstract explorer: all state and ROS wiring of tavo_explorer_node.
//
// Threads: the main thread constructs the explorer, runs start() and serves every callback of
// the global queue (laser scans, reconfigure requests) from the loop's ros::spinOnce. The action
// client runs the three navigation callbacks on a thread of its own; `status`, `goal` and
// `handover_told` are the only members that thread touches, always under `handover_mutex`
// (and it notifies `handover_cv`). The transform
// listener fills `tfBuffer` from its own thread; the buffer locks itself.
#ifndef TAVO_MAZE_EXPLORER_TAVO_EXPLORER_H
#define TAVO_MAZE_EXPLORER_TAVO_EXPLORER_H

#include <actionlib/client/simple_action_client.h>
#include <dynamic_reconfigure/server.h>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/TransformStamped.h>
#include <move_base_msgs/MoveBaseAction.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>
#include <tf2/exceptions.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

#include <tavo_maze_explorer/Explorer_cfg_Config.h>
#include <tavo_maze_explorer/node_discs.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

class tavo_explorer {
 public:
  // A visited robot pose: x, y in metres in `map_frame`, th the heading in degrees (-180..180).
  struct nodes {
    double x;
    double y;
    double th;
  };

  tavo_explorer();
  virtual ~tavo_explorer();

 protected:
  // The contract of a strategy. Everything below runs on the main thread, one call at a time.
  //
  // Each cycle the base looks up the pose first (get_tf: `trans`, `start_node`, one entry more
  // in `visited_nodes`), then calls sample(), then compare_nodes() on what sample() produced,
  // stopping at the first false. A cycle that gets no goal logs "No TF Data available or
  // Sampled goal rejected", pauses 0.5 s and does not count towards max_iter; an accepted goal
  // is copied into `goal`, shown (goal cube, node discs), sent to move_base and waited for.
  //
  // sample(temp_goal): fill temp_goal with a finite position and a unit quaternion about z in
  //   `map_frame` (header.frame_id set), or return false for no goal this cycle. It must not
  //   block for long: an interrupt is only seen between calls. Non-finite or unusable
  //   parameters give false with a Warn line, never a goal built from them.
  // compare_nodes(temp_goal): accept (true) or reject (false) the candidate; the strategy does
  //   its own bookkeeping of rejections.
  virtual bool compare_nodes(geometry_msgs::PoseStamped& temp_goal) = 0;
  virtual bool sample(geometry_msgs::PoseStamped& temp_goal) = 0;
  // Called on every poll while a sent goal is pending (every 0.5 s of ROS time or sooner). The
  // default does nothing. A strategy may look at fresh data here (it serves its own callback
  // queue: the global queue is served by the base between cycles only) but must return quickly.
  virtual void wait_poll() {}
  // Called right after wait_poll(). True ends the wait at once, before any outcome, without
  // cancelling the goal: move_base keeps driving to it until the next cycle's goal replaces
  // it (a strategy handing over to its next goal before the robot stops there). The cycle
  // counts like any other, with goal_outcome("HANDED_OVER"). The default never hands over.
  virtual bool wait_handover() { return false; }
  // Called once per sent goal when its wait ends, with the outcome text as `status` holds it
  // ("SUCCEEDED", "ABORTED", ...), "TIMEOUT" when the base cancelled it for the time-out,
  // "HANDED_OVER" when wait_handover() ended the wait, or "EMPTY" when the wait ended for a
  // shutdown. The default does nothing.
  virtual void goal_outcome(const std::string& outcome) { (void)outcome; }
  // Ends the run from inside a strategy: logs "Exploration finished: " + reason at Info; start()
  // then returns before the next cycle, the way it does at the iteration limit, and the current
  // cycle ends without its no-goal line and pause.
  void end_exploration(const std::string& reason);

 public:
  // The exploration loop; returns at the iteration limit, on shutdown or on an interrupt.
  void start();

  friend std::ostream& operator<<(std::ostream& os, const tavo_explorer& explorer);

 protected:
  using move_base_client = actionlib::SimpleActionClient<move_base_msgs::MoveBaseAction>;

  void plan();
  bool get_tf();
  // `cycle` names the hand-over the goal was sent in; an outcome of an older cycle is logged
  // but never written into `status`, so it cannot end a later goal's wait.
  void callback_goal_done(std::uint64_t cycle, const actionlib::SimpleClientGoalState& state);
  void callback_goal_active();
  void callback_goal_feedback(const move_base_msgs::MoveBaseFeedbackConstPtr& feedback);
  void callback_lidar(const sensor_msgs::LaserScan& msg);
  void append_nodes(nodes current_node);
  void pub_marker_goal(bool stays);
  void pub_marker_nodes();
  void callback_reconf(tavo_explorer_cfg::Explorer_cfg_Config& config, uint32_t);

  // ros::ok() and no interrupt pending.
  bool running() const;
  // Sleeps `duration` of ROS time (simulated time under /use_sim_time). Returns early, with
  // false, on an interrupt, on shutdown or when the clock jumps backwards.
  bool pause(const ros::Duration& duration) const;
  // Like pause(), but also ends, with true, as soon as the done callback has written and logged
  // the current goal's outcome (it wakes the wait); the caller reads `status` itself.
  bool wait_outcome(const ros::Duration& duration) const;
  // Waits, on wall time, until ROS time is valid (under /use_sim_time: the first /clock
  // message). False on an interrupt or on shutdown.
  bool wait_for_clock() const;
  // One attempt of `attempt` ROS time to see the move_base server; true at once if connected.
  // Polls instead of blocking inside actionlib, so an interrupt or a stopped clock cannot
  // hold the loop.
  bool wait_for_server(const ros::Duration& attempt) const;
  // Runs a transform step. A tf2::TransformException is logged at Warn with its text alone,
  // followed by a pause of 1 s of ROS time; the result tells whether the step went through.
  template <typename Step>
  bool transform_step(Step&& step) const;
  // Copy of `status` taken under the hand-over lock.
  std::string current_status() const;

  ros::NodeHandle nh;
  ros::Publisher pub_goal_marker;
  ros::Publisher pub_visited_nodes;
  ros::Subscriber sub_lidar;
  dynamic_reconfigure::Server<tavo_explorer_cfg::Explorer_cfg_Config> server;
  dynamic_reconfigure::Server<tavo_explorer_cfg::Explorer_cfg_Config>::CallbackType f;
  std::string explorer_type;
  std::string map_frame;
  std::string robot_frame;
  int timeout;     // seconds
  int rand_angle;  // degrees; rrt only shows it in the configuration dump, gap splits wider
                   // openings
  int max_iter;
  int max_reject;
  int reject_cnt;
  int iter_cnt;
  double max_dist;            // metres
  double range_visited_node;  // metres
  double dist_watchout;       // metres; stored, used by neither rrt nor gap
  double dist_wall;           // metres; stored, used by neither rrt nor gap
  bool show_marker;
  bool show_nodes;
  std::vector<nodes> visited_nodes;
  std::random_device rd;
  std::mt19937 gen;
  std::unique_ptr<move_base_client> ac;
  std::string status;
  nodes start_node;
  geometry_msgs::PoseStamped goal;
  sensor_msgs::LaserScan scan;
  tf2_ros::Buffer tfBuffer;
  tf2_ros::TransformListener tfListener;
  geometry_msgs::TransformStamped trans;

  // Guards `status`, `goal`, `handover_cycle` and `handover_told` between the main thread and
  // the action client's thread. Never held across a call into the action client or across a
  // sleep (the outcome wait releases it while it waits): the client calls back while it holds
  // its own lock.
  mutable std::mutex handover_mutex;
  // Incremented by every cycle when it resets `status`.
  std::uint64_t handover_cycle;
  // The cycle whose outcome the done callback has written and logged; it then notifies
  // `handover_cv`, which the outcome wait waits on with `handover_mutex`.
  std::uint64_t handover_told;
  mutable std::condition_variable handover_cv;

  // The discs of pub_marker_nodes, kept serialized between publications (main thread only).
  tavo_maze_explorer::node_discs disc_cache;
  // Set by end_exploration(); read by start() and plan() on the main thread.
  bool exploration_ended = false;
};

std::ostream& operator<<(std::ostream& os, const tavo_explorer::nodes& current_node);

template <typename Step>
bool tavo_explorer::transform_step(Step&& step) const {
  try {
    step();
    return true;
  } catch (const tf2::TransformException& ex) {
    ROS_WARN("%s", ex.what());
    pause(ros::Duration(1.0));
    return false;
  }
}

#endif  // TAVO_MAZE_EXPLORER_TAVO_EXPLORER_H
