// maze_sim_node with a robot that is not perfect, run by rostest with a master of its own; each
// .test file starts the simulator with its own laser or odometry and selects its case with
// --gtest_filter. The open room's inner wall faces are at 0.1 and 4.1 m in x and y. Waits are
// in wall time: the simulator owns the ROS clock, and a test must end even if it stops.
#include <actionlib/client/simple_action_client.h>
#include <gtest/gtest.h>
#include <move_base_msgs/MoveBaseAction.h>
#include <nav_msgs/Path.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>
#include <tf2_geometry_msgs/tf2_geometry_msgs.h>
#include <tf2_ros/transform_listener.h>

#include <functional>
#include <optional>

namespace {

using Client = actionlib::SimpleActionClient<move_base_msgs::MoveBaseAction>;
using actionlib::SimpleClientGoalState;

bool waitFor(const std::function<bool()>& pred, double seconds) {
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(seconds);
  while (ros::ok() && ros::WallTime::now() < end) {
    ros::spinOnce();
    if (pred()) return true;
    ros::WallDuration(0.005).sleep();
  }
  ros::spinOnce();
  return pred();
}

move_base_msgs::MoveBaseGoal goal(const std::string& frame, double x, double y) {
  move_base_msgs::MoveBaseGoal g;
  g.target_pose.header.frame_id = frame;
  g.target_pose.header.stamp = ros::Time::now();
  g.target_pose.pose.position.x = x;
  g.target_pose.pose.position.y = y;
  g.target_pose.pose.orientation.w = 1.0;
  return g;
}

double yawOf(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

class SensorSim : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_sub_ = nh_.subscribe<sensor_msgs::LaserScan>(
        "/scan", 1, [this](const sensor_msgs::LaserScan::ConstPtr& m) { scan_ = *m; });
    ASSERT_TRUE(
        waitFor([this] { return client_.isServerConnected() && !scan_.ranges.empty(); }, 20.0))
        << "no move_base server or /scan from the simulator";
  }

  std::optional<geometry_msgs::TransformStamped> lookup(const std::string& parent,
                                                        const std::string& child, double wait) {
    std::optional<geometry_msgs::TransformStamped> t;
    waitFor(
        [&] {
          try {
            t = buffer_.lookupTransform(parent, child, ros::Time(0));
            return true;
          } catch (const tf2::TransformException&) {
            return false;
          }
        },
        wait);
    return t;
  }

  SimpleClientGoalState run(const move_base_msgs::MoveBaseGoal& g) {
    client_.sendGoal(g);
    EXPECT_TRUE(waitFor([this] { return client_.getState().isDone(); }, 60.0))
        << "goal did not end in time";
    return client_.getState();
  }

  // A fresh scan, taken after the robot came to rest.
  sensor_msgs::LaserScan freshScan() {
    scan_.ranges.clear();
    EXPECT_TRUE(waitFor([this] { return !scan_.ranges.empty(); }, 10.0));
    return scan_;
  }

  ros::NodeHandle nh_;
  Client client_{"move_base", false};
  tf2_ros::Buffer buffer_;
  tf2_ros::TransformListener listener_{buffer_};
  ros::Subscriber scan_sub_;
  sensor_msgs::LaserScan scan_;
};

// laser_mount.test: a 270-degree laser of 271 beams, 0.1 m ahead of base_link and upside down,
// on a robot at (1.8, 1.6) facing +x. Its scan is mirrored, and only the published transform
// puts its returns back onto the walls.
TEST_F(SensorSim, UpsideDownNarrowLaserLandsOnTheWallsThroughItsTransform) {
  const auto mount = lookup("base_link", "base_scan", 10.0);
  ASSERT_TRUE(mount);
  EXPECT_NEAR(mount->transform.translation.x, 0.1, 1e-9);
  const auto& q = mount->transform.rotation;
  EXPECT_NEAR(std::abs(q.x), 1.0, 1e-9) << "not rolled 180 degrees about x";
  EXPECT_NEAR(q.w, 0.0, 1e-9);

  const sensor_msgs::LaserScan s = freshScan();
  EXPECT_EQ(s.header.frame_id, "base_scan");
  ASSERT_EQ(s.ranges.size(), 271u);
  EXPECT_NEAR(s.angle_min, -135 * M_PI / 180, 1e-5);
  EXPECT_NEAR(s.angle_max, 135 * M_PI / 180, 1e-5);
  EXPECT_NEAR(s.angle_increment, M_PI / 180, 1e-6);
  // In the laser's frame +90 degrees (beam 225) is the robot's right: the wall at y = 0.1,
  // 1.5 m away; -90 degrees (beam 45) its left, 2.5 m away; beam 135 straight ahead.
  EXPECT_NEAR(s.ranges[225], 1.5, 1e-3);
  EXPECT_NEAR(s.ranges[45], 2.5, 1e-3);
  EXPECT_NEAR(s.ranges[135], 2.2, 1e-3);

  const auto to_map = lookup("map", "base_scan", 10.0);
  ASSERT_TRUE(to_map);
  int on_wall = 0;
  for (size_t b = 0; b < s.ranges.size(); ++b) {
    const float r = s.ranges[b];
    ASSERT_TRUE(std::isfinite(r)) << "beam " << b << ": the whole room is in range";
    geometry_msgs::PointStamped in, out;
    const double a = s.angle_min + b * s.angle_increment;
    in.point.x = r * std::cos(a);
    in.point.y = r * std::sin(a);
    tf2::doTransform(in, out, *to_map);
    const double x = out.point.x, y = out.point.y;
    const double off_wall =
        std::min({std::abs(x - 0.1), std::abs(x - 4.1), std::abs(y - 0.1), std::abs(y - 4.1)});
    EXPECT_LT(off_wall, 0.01) << "beam " << b << " lands at (" << x << ", " << y << ")";
    on_wall += off_wall < 0.01;
    // Behind the laser is the 90 degrees it cannot see: nothing lands there.
    EXPECT_GT(x - 1.9, -std::abs(y - 1.6) - 1e-6) << "beam " << b << " sees behind";
  }
  EXPECT_EQ(on_wall, 271);

  // A goal in the laser's frame, 0.5 m ahead and 0.5 m to its left: the robot's right.
  ASSERT_EQ(run(goal("base_scan", 0.5, 0.5)).state_, SimpleClientGoalState::SUCCEEDED);
  const auto at = lookup("map", "base_link", 5.0);
  ASSERT_TRUE(at);
  EXPECT_LT(std::hypot(at->transform.translation.x - 2.4, at->transform.translation.y - 1.1),
            0.1 + 0.01)
      << "at (" << at->transform.translation.x << ", " << at->transform.translation.y << ")";
}

// odom_localised.test: odometry drifts by 5 % and 0.02 rad per m; map -> odom is published as
// the correction, so a goal in map is reached in the true world while odom falls behind.
TEST_F(SensorSim, DriftingOdometryIsCorrectedByMapToOdom) {
  const auto start_odom = lookup("odom", "base_link", 10.0);
  ASSERT_TRUE(start_odom);
  EXPECT_NEAR(start_odom->transform.translation.x, 1.1, 1e-6);  // odom starts at the truth
  ASSERT_EQ(run(goal("map", 3.1, 2.1)).state_, SimpleClientGoalState::SUCCEEDED);
  const auto truth = lookup("map", "base_link", 5.0);
  const auto odom = lookup("odom", "base_link", 5.0);
  const auto corr = lookup("map", "odom", 5.0);
  ASSERT_TRUE(truth && odom && corr);
  // The true pose is at the goal, as the wall ahead confirms.
  EXPECT_LT(std::hypot(truth->transform.translation.x - 3.1, truth->transform.translation.y - 2.1),
            0.1 + 0.01);
  const sensor_msgs::LaserScan s = freshScan();
  const double yaw = yawOf(truth->transform.rotation);
  EXPECT_NEAR(s.ranges[180] * std::cos(yaw), 4.1 - truth->transform.translation.x, 0.02);
  // Odometry is off by about 5 % of the 2 m driven; the correction is what is missing.
  const double ox = odom->transform.translation.x, oy = odom->transform.translation.y;
  const double err =
      std::hypot(ox - truth->transform.translation.x, oy - truth->transform.translation.y);
  EXPECT_GT(err, 0.05);
  EXPECT_LT(err, 0.2);
  EXPECT_GT(std::hypot(corr->transform.translation.x, corr->transform.translation.y), 0.02);
}

// odom_mapless.test: the same drift without map -> odom. A goal in odom is driven to in the
// true world; a goal in map cannot be transformed, as under a move_base that plans in odom.
TEST_F(SensorSim, WithoutMapToOdomGoalsAreInOdom) {
  ASSERT_TRUE(lookup("odom", "base_link", 10.0));
  EXPECT_FALSE(lookup("map", "odom", 2.0)) << "map -> odom is published";

  nav_msgs::Path plan;
  auto plan_sub = nh_.subscribe<nav_msgs::Path>(
      "/move_base/plan", 5, [&](const nav_msgs::Path::ConstPtr& m) { plan = *m; });
  const auto state = run(goal("map", 3.1, 2.1));
  EXPECT_EQ(state.state_, SimpleClientGoalState::ABORTED);
  EXPECT_NE(state.getText().find("into the global frame 'odom'"), std::string::npos)
      << state.getText();

  ASSERT_EQ(run(goal("odom", 3.1, 2.1)).state_, SimpleClientGoalState::SUCCEEDED);
  EXPECT_EQ(plan.header.frame_id, "odom");
  const auto odom = lookup("odom", "base_link", 5.0);
  ASSERT_TRUE(odom);
  // Where the robot truly is shows in the scan: the wall at x = 4.1 straight ahead.
  const sensor_msgs::LaserScan s = freshScan();
  const double true_x = 4.1 - s.ranges[180];
  EXPECT_NEAR(true_x, 3.1, 0.11);
  // Odometry counted 5 % more or less of the 2 m than the robot drove.
  EXPECT_NEAR(std::abs(odom->transform.translation.x - true_x), 0.05 * (true_x - 1.1), 0.03);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "test_sensors_ros");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
