// rrt: the random-goal strategy. Draws a goal a short distance around the robot and rejects it
// when it lies close to a node already visited. Runs on the main thread only.
#ifndef TAVO_MAZE_EXPLORER_RRT_H
#define TAVO_MAZE_EXPLORER_RRT_H

#include <tavo_maze_explorer/closeness_index.h>
#include <tavo_maze_explorer/explore_math.h>
#include <tavo_maze_explorer/tavo_explorer.h>

#include <tf2_geometry_msgs/tf2_geometry_msgs.h>

#include <cmath>
#include <cstddef>
#include <limits>

class rrt : public tavo_explorer {
 public:
  rrt() : tavo_explorer() {}

  ~rrt() override { ROS_INFO_STREAM("Derived Destructor is called"); }

 protected:
  bool compare_nodes(geometry_msgs::PoseStamped& temp_goal) override {
    ROS_DEBUG_STREAM("Dervied compare is called");
    // The previous goal turns red while the candidate is examined.
    if (show_marker) {
      pub_marker_goal(false);
    }
    ROS_DEBUG_STREAM("Started comparing nodes");
    // The oldest close node, as a walk of the list would meet it first.
    const std::size_t close = close_index.first_close(
        visited_nodes, temp_goal.pose.position.x, temp_goal.pose.position.y, range_visited_node);
    if (close != tavo_maze_explorer::closeness_index::none) {
      const nodes& visitNode = visited_nodes[close];
      ROS_DEBUG_STREAM("Visited node =" << visitNode);
      ROS_DEBUG_STREAM("New node =" << temp_goal.pose.position);
      ROS_WARN_STREAM("Goal rejected since it is too close to a visited node");
      ++reject_cnt;
      return false;
    }
    ROS_DEBUG_STREAM("Finished comparing nodes, returning true");
    return true;
  }

  bool sample(geometry_msgs::PoseStamped& temp_goal) override {
    ROS_DEBUG_STREAM("Dervied sample is called");
    ROS_DEBUG_STREAM("Started sampling");
    geometry_msgs::PoseStamped goal_temp;

    // The escape widens only the one draw that follows it: max_dist itself keeps its value, so
    // the next sample draws from the configured range again instead of compounding.
    const bool widen = reject_cnt > max_reject;
    if (widen) {
      reject_cnt = 0;
      ROS_WARN_STREAM("Too many goals rejected, expanding max_dist by 4");
    } else {
      // Asked of the master at every draw, not through getParamCached: the master pushes a
      // changed key to its subscribers from a pool that looks for work every 0.1 s (wall), and
      // a restarted master not at all, so a draw just after `rosparam set` would take the old
      // value. The round trip (0.4 to 0.8 ms wall, more on a loaded machine) is the largest
      // part of the way from an outcome to the next goal.
      nh.getParam("/max_dist", max_dist);
    }
    const double range = widen ? 4.0 * max_dist : max_dist;

    // NaN or infinity can reach max_dist through a reconfigure request or the global key; a
    // goal built from it would send move_base a non-finite pose. Beyond float range the
    // distance could not be stored either.
    if (!std::isfinite(range) || std::fabs(range) > std::numeric_limits<float>::max()) {
      ROS_WARN_STREAM("max_dist is " << range << ", not a usable distance: no goal sampled");
      return false;
    }

    const double dist_draw = tavo_maze_explorer::draw_between(range / 4.0, range, gen);
    const float rand_dist = static_cast<float>(dist_draw);
    ROS_DEBUG_STREAM("Random sampled distance= " << rand_dist);

    const double th = start_node.th;
    const auto bounds = tavo_maze_explorer::angle_bounds(th);
    const double angle_draw = tavo_maze_explorer::draw_between(bounds.first, bounds.second, gen);
    const tavo_maze_explorer::sample_geometry s =
        tavo_maze_explorer::make_sample(dist_draw, angle_draw, th);
    ROS_DEBUG_STREAM("Random smapled angle= " << s.rand_angle);
    ROS_DEBUG_STREAM("Goal_angle: " << s.goal_angle);

    goal_temp.header.frame_id = robot_frame;
    goal_temp.pose.position.x = s.x;
    goal_temp.pose.position.y = s.y;
    goal_temp.pose.position.z = 0.0;
    goal_temp.pose.orientation.x = s.qx;
    goal_temp.pose.orientation.y = s.qy;
    goal_temp.pose.orientation.z = s.qz;
    goal_temp.pose.orientation.w = s.qw;

    if (!transform_step([&] { tf2::doTransform(goal_temp, temp_goal, trans); })) {
      return false;
    }
    // Whatever `trans` holds by now, only a finite goal leaves the sampler.
    const geometry_msgs::Pose& p = temp_goal.pose;
    if (!tavo_maze_explorer::all_finite({p.position.x, p.position.y, p.position.z, p.orientation.x,
                                         p.orientation.y, p.orientation.z, p.orientation.w})) {
      ROS_WARN_STREAM("The sampled goal is not finite in frame " << trans.header.frame_id
                                                                 << ": no goal sampled");
      return false;
    }
    return true;
  }

  // Grid over visited_nodes for compare_nodes; follows the list by itself.
  tavo_maze_explorer::closeness_index close_index;
};

#endif  // TAVO_MAZE_EXPLORER_RRT_H
