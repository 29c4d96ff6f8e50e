// The move_base stand-in of SimNode: goals of the action server checked as move_base checks
// them and placed in the true world, the plan drawn for rviz, feedback and results. Runs on the
// thread of SimNode::run(), like the rest of the node.
#include <nav_msgs/Path.h>
#include <tf2_geometry_msgs/tf2_geometry_msgs.h>

#include <cmath>

#include "sim_ros.h"
#include "tavo_maze_sim/goal_frames.h"

namespace tavo_maze_sim {
namespace {

const char* const kYawToleranceKey = "/move_base/DWAPlannerROS/yaw_goal_tolerance";

// Checks a goal orientation the way move_base does; returns an empty string when it is usable.
std::string quaternionProblem(const geometry_msgs::Quaternion& q) {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
    return "Quaternion is invalid: it has nans or infs";
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (n < 1e-6) return "Quaternion is invalid: its length is close to zero";
  const double x = q.x / n, y = q.y / n;
  // z component of the rotated z axis; a navigation goal must keep it vertical.
  const double up = 1.0 - 2.0 * (x * x + y * y);
  if (std::abs(up - 1.0) > 1e-3)
    return "Quaternion is invalid: for navigation the z-axis of the quaternion must be close to "
           "vertical";
  return "";
}

double yawOf(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

}  // namespace

std::optional<Pose> SimNode::goalInMap(const geometry_msgs::PoseStamped& goal, std::string& why) {
  std::string frame = goal.header.frame_id;
  while (!frame.empty() && frame[0] == '/') frame.erase(0, 1);
  const auto& p = goal.pose.position;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    why = "Aborting on goal because its position is not finite (NaN or inf)";
    return std::nullopt;
  }
  const double yaw = yawOf(goal.pose.orientation);
  const bool drifts = world_->odometry().drifts();
  RobotFrames frames;
  frames.robot = world_->pose();
  if (drifts) frames.odom = odomInWorld();
  frames.map_published = params_.publish_map_odom;
  frames.laser_offset_x = world_->params().laser.offset_x;
  frames.laser_upside_down = world_->params().laser.upside_down;
  if (const auto g = goalInWorld(frame, Pose{p.x, p.y, yaw}, frames)) return g;
  const std::string global = globalFrame();
  if (frame.empty()) {
    why =
        "Aborting on goal because it has an empty frame_id (the global frame is '" + global + "')";
    return std::nullopt;
  }
  try {
    geometry_msgs::PoseStamped in = goal, out;
    in.header.frame_id = frame;
    in.header.stamp = ros::Time(0);
    tf_buffer_.transform(in, out, global);
    const Pose g{out.pose.position.x, out.pose.position.y, yawOf(out.pose.orientation)};
    return global == kOdomFrame && drifts ? compose(odomInWorld(), g) : g;
  } catch (const tf2::TransformException& e) {
    why = "Failed to transform the goal pose from frame '" + frame + "' into the global frame '" +
          global + "': " + e.what();
    return std::nullopt;
  }
}

void SimNode::onGoal(GoalHandle gh) {
  const auto goal = gh.getGoal();
  GoalRecord rec;
  rec.id = static_cast<int>(record_.goals.size());
  rec.sent = world_->time();
  rec.frame = goal->target_pose.header.frame_id;
  rec.x = goal->target_pose.pose.position.x;
  rec.y = goal->target_pose.pose.position.y;

  // A new goal replaces the running one, as with move_base's simple action server.
  if (current_) {
    world_->cancelGoal(kReplacedText);
    if (auto r = world_->takeResult()) endCurrent(*r);
  }
  const std::string bad_quaternion = quaternionProblem(goal->target_pose.pose.orientation);
  std::string why;
  // move_base's text, without the reason, which goes to the log and the record.
  if (!bad_quaternion.empty())
    why = "Aborting on goal because it was sent with an invalid quaternion";
  std::optional<Pose> target;
  if (why.empty()) target = goalInMap(goal->target_pose, why);
  record_.goals.push_back(rec);
  gh.setAccepted();
  if (!target) {
    const std::string full = bad_quaternion.empty() ? why : why + " (" + bad_quaternion + ")";
    ROS_WARN("maze_sim: goal %d aborted: %s", rec.id, full.c_str());
    record_.goals.back().outcome = GoalOutcome::kAborted;
    record_.goals.back().text = full;
    record_.goals.back().ended = world_->time();
    gh.setAborted(move_base_msgs::MoveBaseResult(), why);
    return;
  }
  record_.goals.back().x = target->x;
  record_.goals.back().y = target->y;
  double tol = params_.default_yaw_tolerance;
  ros::param::getCached(kYawToleranceKey, tol);
  current_ = gh;
  current_record_ = rec.id;
  world_->setGoal(*target, tol);
  if (auto r = world_->takeResult()) {
    endCurrent(*r);
    return;
  }
  publishPlan();
}

void SimNode::publishPlan() {
  nav_msgs::Path plan;
  plan.header.frame_id = globalFrame();
  plan.header.stamp = stamp();
  // The plan is made in the true world; in odom it is drawn where odometry puts it.
  const bool in_odom = !params_.publish_map_odom && world_->odometry().drifts();
  const Pose world_to_odom = inverse(odomInWorld());
  for (const Point& pt : world_->currentPath()) {
    geometry_msgs::PoseStamped ps;
    ps.header = plan.header;
    const Pose q = in_odom ? compose(world_to_odom, Pose{pt.x, pt.y, 0.0}) : Pose{pt.x, pt.y, 0.0};
    ps.pose.position.x = q.x;
    ps.pose.position.y = q.y;
    ps.pose.orientation.w = 1.0;
    plan.poses.push_back(ps);
  }
  plan_pub_.publish(plan);
}

void SimNode::onCancel(GoalHandle gh) {
  // move_base acts on a cancel in its next control cycle; a goal that arrives before then
  // replaces the cancelled one instead.
  if (current_ && *current_ == gh) cancel_due_ = world_->time() + kCancelDelay;
}

void SimNode::endCurrent(const GoalResult& result) {
  if (!current_) return;
  GoalRecord& rec = record_.goals[current_record_];
  rec.outcome = result.outcome;
  rec.text = result.detail.empty() ? result.text : result.text + " (" + result.detail + ")";
  rec.ended = world_->time();
  cancel_due_.reset();
  const move_base_msgs::MoveBaseResult empty;
  switch (result.outcome) {
    case GoalOutcome::kSucceeded:
      current_->setSucceeded(empty, result.text);
      break;
    case GoalOutcome::kAborted:
      current_->setAborted(empty, result.text);
      break;
    case GoalOutcome::kPreempted:
      current_->setCanceled(empty, result.text);
      break;
  }
  current_.reset();
  current_record_ = -1;
}

void SimNode::publishFeedback(const ros::Time& now) {
  // In move_base's global frame: the true pose in map, the odometry's in odom.
  const Pose& p = params_.publish_map_odom ? world_->pose() : world_->odometry().pose();
  move_base_msgs::MoveBaseFeedback f;
  f.base_position.header.stamp = now;
  f.base_position.header.frame_id = globalFrame();
  f.base_position.pose.position.x = p.x;
  f.base_position.pose.position.y = p.y;
  f.base_position.pose.orientation = yawQuaternion(p.theta);
  current_->publishFeedback(f);
}

}  // namespace tavo_maze_sim
