// Test access to an rrt explorer running inside the test process, and a console appender
// that keeps every line the node logs.
#ifndef TAVO_MAZE_EXPLORER_TEST_PROBE_H
#define TAVO_MAZE_EXPLORER_TEST_PROBE_H

#include <ros/console.h>
#include <ros/ros.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavo_maze_explorer/rrt.h"

class probe : public rrt {
 public:
  using tavo_explorer::ac;
  using tavo_explorer::append_nodes;
  using tavo_explorer::callback_goal_active;
  using tavo_explorer::callback_goal_done;
  using tavo_explorer::callback_goal_feedback;
  using tavo_explorer::callback_lidar;
  using tavo_explorer::current_status;
  using tavo_explorer::dist_wall;
  using tavo_explorer::dist_watchout;
  using tavo_explorer::explorer_type;
  using tavo_explorer::gen;
  using tavo_explorer::get_tf;
  using tavo_explorer::goal;
  using tavo_explorer::handover_cycle;
  using tavo_explorer::iter_cnt;
  using tavo_explorer::map_frame;
  using tavo_explorer::max_dist;
  using tavo_explorer::max_iter;
  using tavo_explorer::max_reject;
  using tavo_explorer::move_base_client;
  using tavo_explorer::plan;
  using tavo_explorer::pub_goal_marker;
  using tavo_explorer::pub_marker_goal;
  using tavo_explorer::pub_marker_nodes;
  using tavo_explorer::pub_visited_nodes;
  using tavo_explorer::rand_angle;
  using tavo_explorer::range_visited_node;
  using tavo_explorer::reject_cnt;
  using tavo_explorer::robot_frame;
  using tavo_explorer::scan;
  using tavo_explorer::show_marker;
  using tavo_explorer::show_nodes;
  using tavo_explorer::start_node;
  using tavo_explorer::status;
  using tavo_explorer::tfBuffer;
  using tavo_explorer::timeout;
  using tavo_explorer::trans;
  using tavo_explorer::transform_step;
  using tavo_explorer::visited_nodes;

  bool call_sample(geometry_msgs::PoseStamped& g) { return sample(g); }
  bool call_compare(geometry_msgs::PoseStamped& g) { return compare_nodes(g); }

  // Rebinds the reconfigure callback so that the levels it receives are kept; the server
  // calls it at once, as at construction.
  void watch_levels() {
    server.setCallback([this](tavo_explorer_cfg::Explorer_cfg_Config& c, uint32_t level) {
      levels.push_back(level);
      callback_reconf(c, level);
    });
  }
  std::vector<uint32_t> levels;
};

struct log_line {
  ros::console::Level level;
  std::string text;
  std::string file;
};

class log_capture : public ros::console::LogAppender {
 public:
  log_capture() { ros::console::register_appender(this); }
  ~log_capture() override { ros::console::deregister_appender(this); }

  void log(ros::console::Level level, const char* str, const char* file, const char*,
           int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, str, file ? file : ""});
  }

  std::vector<log_line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // Texts the explorer wrote at one level, in order. Header code of roscpp and actionlib
  // compiled into this package logs under the same logger; its lines are left out.
  std::vector<std::string> at(ros::console::Level level) const {
    std::vector<std::string> out;
    for (const log_line& l : lines()) {
      if (l.level == level && ours(l)) out.push_back(l.text);
    }
    return out;
  }
  // Everything the explorer wrote, in order.
  std::vector<log_line> ours() const {
    std::vector<log_line> out;
    for (const log_line& l : lines()) {
      if (ours(l)) out.push_back(l);
    }
    return out;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const log_line& l : lines()) out.push_back(l.text);
    return out;
  }

  static bool ours(const log_line& l) {
    return l.file.find("tavo_maze_explorer/") != std::string::npos;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<log_line> lines_;
};

inline void set_debug(bool on) {
  if (ros::console::set_logger_level(
          ROSCONSOLE_DEFAULT_NAME, on ? ros::console::levels::Debug : ros::console::levels::Info)) {
    ros::console::notifyLoggerLevelsChanged();
  }
}

// Serves the global queue until cond holds or timeout_s of wall time has passed.
inline bool spin_until(const std::function<bool()>& cond, double timeout_s = 5.0) {
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(timeout_s);
  while (ros::WallTime::now() < end) {
    ros::spinOnce();
    if (cond()) return true;
    ros::WallDuration(0.005).sleep();
  }
  ros::spinOnce();
  return cond();
}

#endif  // TAVO_MAZE_EXPLORER_TEST_PROBE_H
