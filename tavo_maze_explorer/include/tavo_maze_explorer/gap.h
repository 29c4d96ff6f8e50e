// gap: the laser-aware strategy. Goals lie in the openings of the latest scan (free space along
// a beam, short of its return, on a straight path clear of every return) where a visit can show
// something the scan has not (an occlusion edge or a beam without a return near it); new openings,
// those farther than the novelty radius from the robot's trail, go on a depth-first stack; when the
// scan shows no new opening the robot goes back along its trail to the most recent stacked one
// that is still new, and the run ends when none is left. The geometry is tavo_maze_explorer::gap
// (gap_math.h); this class only wires it to the node.
//
// Threads: everything runs on the main thread. The scans for gap come through a subscription
// on a callback queue of its own, served in sample() and in wait_poll(), so the base's /scan
// callback and the global queue run exactly as for rrt. The ~gap/ reconfigure server is served
// from the global queue between cycles.
//
// Parameters of the base: max_dist caps a goal's distance from the laser (the global /max_dist
// is read again before every look, and wins over a reconfigured value, as for rrt);
// 0.4 x range_visited_node is the novelty radius; rand_angle (degrees) is the
// widest opening kept as one, wider ones are split into equal parts. dist_wall and dist_watchout
// are not used: their bounds (a wall distance of 1 m by default, a look-out of at least 1 m) do not
// fit 0.6 m corridors; ~gap/margin, ~gap/clearance and ~gap/min_depth take their place.
#ifndef TAVO_MAZE_EXPLORER_GAP_H
#define TAVO_MAZE_EXPLORER_GAP_H

#include <dynamic_reconfigure/server.h>
#include <nav_msgs/OccupancyGrid.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>

#include <tavo_maze_explorer/Gap_cfg_Config.h>
#include <tavo_maze_explorer/gap_math.h>
#include <tavo_maze_explorer/gap_progress.h>
#include <tavo_maze_explorer/gap_scan_placement.h>
#include <tavo_maze_explorer/tavo_explorer.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class gap : public tavo_explorer {
 public:
  gap();
  ~gap() override;

 protected:
  bool sample(geometry_msgs::PoseStamped& temp_goal) override;
  bool compare_nodes(geometry_msgs::PoseStamped& temp_goal) override;
  void wait_poll() override;
  bool wait_handover() override;
  void goal_outcome(const std::string& outcome) override;

  void callback_gap_scan(const sensor_msgs::LaserScan::ConstPtr& msg);
  void callback_gap_reconf(tavo_explorer_cfg::Gap_cfg_Config& config, uint32_t);
  // The planner's parameters from the ~gap/ values and the base's members.
  tavo_maze_explorer::gap::planner_params current_params() const;
  // Robot pose in map_frame from the latest transform (false when tf has none), and the
  // sensor's pose when the newest scan that tf can place was taken; that scan becomes
  // `gap_scan` and its upright view `gap_view` (`scan_placed` false when tf can place none of
  // the recent scans, or the newest it can place is tilted or has no usable beam).
  bool poses(tavo_maze_explorer::gap::pose& robot, tavo_maze_explorer::gap::pose& sensor,
             bool& scan_placed);
  // Places `gap_scan`, taken with the laser frame `frame` at `laser` (map_frame), into the plane
  // of map_frame: `sensor` and `gap_view`, and `scan_placed` true, unless the laser is tilted,
  // its rotation unusable or the scan has no usable beam (each a throttled Warn).
  void place(const geometry_msgs::Transform& laser, const std::string& frame,
             tavo_maze_explorer::gap::pose& sensor, bool& scan_placed);
  // The scan poses() placed last, as the planner sees it.
  const tavo_maze_explorer::gap::scan_view& view() const { return gap_view; }
  // The seen record on ~gap/seen, latched, at most once a second.
  void publish_seen();

  ros::CallbackQueue gap_queue;
  ros::NodeHandle gap_nh;
  ros::Subscriber sub_gap_scan;
  dynamic_reconfigure::Server<tavo_explorer_cfg::Gap_cfg_Config> gap_server;
  tavo_explorer_cfg::Gap_cfg_Config gap_config;
  sensor_msgs::LaserScan::ConstPtr gap_scan;
  // The last scans received, oldest first. On a loaded machine the newest scan often arrives
  // before the transform of its time; an older one that tf can place is used instead.
  std::deque<sensor_msgs::LaserScan::ConstPtr> gap_recent;
  // `gap_scan` placed upright in map_frame; its ranges are gap_scan's own or, for a mirrored
  // laser, `gap_reversed`.
  tavo_maze_explorer::gap::scan_view gap_view;
  std::vector<float> gap_reversed;
  tavo_maze_explorer::gap::planner gap_planner;
  ros::Publisher gap_seen_pub;
  ros::Time gap_seen_stamp;  // of the last ~gap/seen message; zero before the first
  ros::WallTime gap_seen_wall;
  // The robot's pose at the last wait_poll() (false: none yet this goal), for wait_handover().
  bool gap_polled = false;
  tavo_maze_explorer::gap::pose gap_polled_at{0.0, 0.0, 0.0};
  // Where the robot stood when the pending goal was chosen (map_frame), for the stuck watch.
  tavo_maze_explorer::gap::point gap_sent_from{0.0, 0.0};
  // Failures while the robot stands still (~gap/stuck_distance).
  tavo_maze_explorer::gap::stuck_watch gap_stuck;
  // Goals that move_base reached (or that were handed over near their end): a run that ends
  // with none has explored nothing, whatever the planner's stack says.
  std::size_t gap_reached = 0;
};

#endif  // TAVO_MAZE_EXPLORER_GAP_H
