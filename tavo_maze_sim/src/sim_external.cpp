// The simulator under a real move_base (~external_move_base): no action server of its own, the
// robot follows /cmd_vel, and the run record takes its goals and outcomes from move_base's
// action topics. Runs on the thread of SimNode::run(), like the rest of the node.
#include <actionlib_msgs/GoalStatus.h>

#include "sim_ros.h"

namespace tavo_maze_sim {
namespace {

// The record knows three outcomes; the rarer terminal states of actionlib map onto them.
GoalOutcome recordOutcome(uint8_t status) {
  using S = actionlib_msgs::GoalStatus;
  switch (status) {
    case S::SUCCEEDED:
      return GoalOutcome::kSucceeded;
    case S::PREEMPTED:
    case S::RECALLED:
      return GoalOutcome::kPreempted;
    default:  // ABORTED, REJECTED, LOST
      return GoalOutcome::kAborted;
  }
}

}  // namespace

void SimNode::startExternalDrive() {
  cmd_vel_sub_ = nh_.subscribe("/cmd_vel", 10, &SimNode::onCmdVel, this);
  goal_sub_ = nh_.subscribe("/move_base/goal", 50, &SimNode::onExternalGoal, this);
  result_sub_ = nh_.subscribe("/move_base/result", 50, &SimNode::onExternalResult, this);
}

void SimNode::onCmdVel(const geometry_msgs::Twist::ConstPtr& msg) {
  world_->drive(msg->linear.x, msg->angular.z);
}

void SimNode::onExternalGoal(const move_base_msgs::MoveBaseActionGoal::ConstPtr& msg) {
  const auto& target = msg->goal.target_pose;
  GoalRecord rec;
  rec.id = static_cast<int>(record_.goals.size());
  rec.sent = world_->time();
  rec.frame = target.header.frame_id;
  rec.x = target.pose.position.x;
  rec.y = target.pose.position.y;
  std::string why;
  if (const auto p = goalInMap(target, why)) {
    rec.x = p->x;
    rec.y = p->y;
  }
  external_goals_[msg->goal_id.id] = rec.id;
  record_.goals.push_back(rec);
}

void SimNode::onExternalResult(const move_base_msgs::MoveBaseActionResult::ConstPtr& msg) {
  const auto it = external_goals_.find(msg->status.goal_id.id);
  if (it == external_goals_.end()) {
    ROS_DEBUG("maze_sim: result for a goal sent before the simulator listened: %s",
              msg->status.goal_id.id.c_str());
    return;
  }
  GoalRecord& rec = record_.goals[it->second];
  rec.outcome = recordOutcome(msg->status.status);
  rec.text = msg->status.text;
  rec.ended = world_->time();
  external_goals_.erase(it);
}

}  // namespace tavo_maze_sim
