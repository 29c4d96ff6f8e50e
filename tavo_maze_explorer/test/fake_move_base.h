// A move_base action server for the tests, scripted goal by goal: succeed or abort after a
// delay, reject, never finish; honour a cancel at once, ignore it, or hold it back until
// released. Delays are ROS time, so the server follows a simulated clock.
//
// Threads: the action server's callbacks run on a spinner of its own queue; a worker thread
// ends goals when they are due. All state is under one mutex.
#ifndef TAVO_MAZE_EXPLORER_TEST_FAKE_MOVE_BASE_H
#define TAVO_MAZE_EXPLORER_TEST_FAKE_MOVE_BASE_H

#include <actionlib/server/action_server.h>
#include <move_base_msgs/MoveBaseAction.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavo_test {

struct goal_script {
  // succeed | abort | reject | never; recall: cancelled before it is accepted (RECALLED);
  // preempt: accepted, then cancelled by the server itself after the delay (PREEMPTED).
  std::string outcome = "succeed";
  double delay = 0.0;                // seconds of ROS time before the outcome
  std::string text;                  // status text sent with the outcome
  std::string on_cancel = "honour";  // honour | ignore | hold
  double feedback_hz = 0.0;          // feedback messages per second of ROS time, 0 for none
};

// "succeed:0.5;abort:0.2:no plan;reject;never::hold" - entries by ';', fields by ':' in the
// order outcome, delay, text, on_cancel, feedback_hz. Empty fields keep the defaults; the
// last entry serves every later goal. Throws std::invalid_argument on a malformed entry.
std::vector<goal_script> parse_script(const std::string& text);

class fake_move_base {
 public:
  using server_type = actionlib::ActionServer<move_base_msgs::MoveBaseAction>;

  fake_move_base(const std::string& name, std::vector<goal_script> script);
  ~fake_move_base();

  // Ends every cancel held back by on_cancel "hold" (as PREEMPTED or RECALLED).
  void release_held();

  struct record {
    ros::Time received;
    ros::Time cancelled;  // zero if never cancelled
    std::string outcome;  // empty while pending
    geometry_msgs::PoseStamped target;
  };
  std::vector<record> records() const;
  int cancels_held() const;

 private:
  struct active_goal {
    server_type::GoalHandle handle;
    std::size_t index;
    goal_script script;
    ros::Time due;
    ros::Time next_feedback;
    bool cancel_held = false;
  };

  void on_goal(server_type::GoalHandle gh);
  void on_cancel(server_type::GoalHandle gh);
  void work();
  void finish(active_goal& g, const std::string& outcome);

  std::vector<goal_script> script_;
  ros::CallbackQueue queue_;
  ros::NodeHandle nh_;
  std::unique_ptr<server_type> server_;
  ros::AsyncSpinner spinner_;
  mutable std::mutex mutex_;
  std::list<active_goal> active_;
  std::vector<record> records_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tavo_test

#endif  // TAVO_MAZE_EXPLORER_TEST_FAKE_MOVE_BASE_H
