// Integration tests of maze_sim_node, run by rostest with a master of their own; each .test
// file selects its cases with --gtest_filter. Waits are in wall time: the simulator owns the
// ROS clock, and a test must end even if the clock stops.
#include <actionlib/client/simple_action_client.h>
#include <geometry_msgs/PolygonStamped.h>
#include <gtest/gtest.h>
#include <move_base_msgs/MoveBaseAction.h>
#include <nav_msgs/OccupancyGrid.h>
#include <nav_msgs/Odometry.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>
#include <std_msgs/Float32.h>
#include <tf2_ros/transform_listener.h>
#include <visualization_msgs/MarkerArray.h>

#include <map>

#include "sim_test_ros.h"

namespace {

using Client = actionlib::SimpleActionClient<move_base_msgs::MoveBaseAction>;
using actionlib::SimpleClientGoalState;

using tavo_maze_sim::sim_test::makeGoal;
using tavo_maze_sim::sim_test::waitFor;
using tavo_maze_sim::sim_test::yawOf;

// Builds a map-frame goal whose quaternion is a pure turn about z, from the half angle: yaw = pi/2
// gives z = w ≈ 0.7071. The result has unit length for finite yaw, so cases that need a bad
// quaternion call makeGoal directly.
move_base_msgs::MoveBaseGoal yawGoal(double x, double y, double yaw) {
  return makeGoal("map", x, y, 0, 0, std::sin(yaw / 2), std::cos(yaw / 2));
}

// True for every terminal state, aborted and preempted ones included, so callers still have to
// compare the state itself.
bool finished(Client& c) { return c.getState().isDone(); }

// Each test gets a fresh fixture object, with a new client and odom_count_ back at 0. The
// simulator is a separate node, so the robot's pose and any changed parameters carry over from one
// test to the next.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    odom_sub_ = nh_.subscribe<nav_msgs::Odometry>("/odom", 10,
                                                  [this](const nav_msgs::Odometry::ConstPtr& m) {
                                                    odom_ = *m;
                                                    // The count tells a received message from the
                                                    // default-constructed odom_, whose zeros would look
                                                    // like a real pose.
                                                    ++odom_count_;
                                                  });
    // A goal sent before the client is connected could be lost. A failed ASSERT here also keeps
    // the test body from running.
    ASSERT_TRUE(waitFor([this] { return client_.isServerConnected() && odom_count_ > 0; }, 20.0))
        << "no move_base server or /odom from the simulator";
  }

  // Sends a goal and waits for its end; returns the final state.
  SimpleClientGoalState run(Client& c, const move_base_msgs::MoveBaseGoal& g, double wall_s) {
    c.sendGoal(g);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a timeout the unfinished state is returned, and the caller's own comparison fails too.
    EXPECT_TRUE(waitFor([&c] { return finished(c); }, wall_s)) << "goal did not end in time";
    return c.getState();
  }

  double yaw() const { return yawOf(odom_.pose.pose.orientation); }

  ros::NodeHandle nh_;
  // With false the client starts no thread of its own. Its callbacks run on the test's thread
  // while that spins, so the members and captured locals need no lock.
  Client client_{"move_base", false};
  ros::Subscriber odom_sub_;
  nav_msgs::Odometry odom_;
  int odom_count_ = 0;
};

// Outcomes of single goals in the open room (4 m square, robot starting in its centre).
TEST_F(SimTest, GoalOutcomes) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    move_base_msgs::MoveBaseGoal goal;
    SimpleClientGoalState::StateEnum expected;
    const char* text;  // part of the result text
  } cases[] = {
      {"reach", yawGoal(2.9, 2.1, 0.0), SimpleClientGoalState::SUCCEEDED, "reached"},
      {"relative to base_link", makeGoal("base_link", -0.5, 0.3, 0, 0, 0, 1),
       SimpleClientGoalState::SUCCEEDED, "reached"},
      {"into a wall", yawGoal(0.02, 2.0, 0.0), SimpleClientGoalState::ABORTED,
       "Failed to find a valid plan"},
      {"too near a wall", yawGoal(0.15, 2.0, 0.0), SimpleClientGoalState::ABORTED,
       "Failed to find a valid plan"},
      {"off the map", yawGoal(40.0, -3.0, 0.0), SimpleClientGoalState::ABORTED,
       "Failed to find a valid plan"},
      {"zero quaternion", makeGoal("map", 2.5, 2.5, 0, 0, 0, 0), SimpleClientGoalState::ABORTED,
       "invalid quaternion"},
      {"tilted quaternion", makeGoal("map", 2.5, 2.5, 1, 0, 0, 0), SimpleClientGoalState::ABORTED,
       "invalid quaternion"},
      {"nan quaternion", makeGoal("map", 2.5, 2.5, 0, 0, nan, 1), SimpleClientGoalState::ABORTED,
       "invalid quaternion"},
      {"nan position", makeGoal("map", nan, 2.5, 0, 0, 0, 1), SimpleClientGoalState::ABORTED,
       "not finite"},
      {"infinite position", makeGoal("map", 2.5, INFINITY, 0, 0, 0, 1),
       SimpleClientGoalState::ABORTED, "not finite"},
      {"unknown frame", makeGoal("nowhere", 2.5, 2.5, 0, 0, 0, 1), SimpleClientGoalState::ABORTED,
       "Failed to transform"},
      {"empty frame", makeGoal("", 2.5, 2.5, 0, 0, 0, 1), SimpleClientGoalState::ABORTED,
       "empty frame_id"},
  };
  // The order matters, since the robot stays where the last successful goal left it. The base_link
  // case starts near (2.9, 2.1) with yaw 0, so its offset (-0.5, 0.3) lands near (2.4, 2.4) on the
  // map.
  for (const Case& c : cases) {
    const auto before = odom_.pose.pose.position;
    const auto state = run(client_, c.goal, 30.0);
    EXPECT_EQ(state.state_, c.expected) << c.what << ": " << state.getText();
    EXPECT_NE(state.getText().find(c.text), std::string::npos)
        << c.what << ": text '" << state.getText() << "'";
    if (c.expected == SimpleClientGoalState::ABORTED) {
      // Takes in odometry still waiting in the queue, so that the distance is measured with a
      // recent pose and not the one already held in `before`.
      ros::spinOnce();
      EXPECT_LT(
          std::hypot(odom_.pose.pose.position.x - before.x, odom_.pose.pose.position.y - before.y),
          0.02)
          << c.what << ": the robot moved for a goal it rejected";
    }
  }
}

TEST_F(SimTest, ReachesGoalWithinTheToleranceItReads) {
  ASSERT_TRUE(ros::param::has("/move_base/DWAPlannerROS/yaw_goal_tolerance"));
  // The new value stays on the parameter server after this test, so later cases against the same
  // master run with it as well.
  ros::param::set("/move_base/DWAPlannerROS/yaw_goal_tolerance", 0.05);
  ros::WallDuration(0.3).sleep();  // let the parameter update reach the simulator
  int feedback = 0;
  // Feedback is the third callback of sendGoal, so empty done and active callbacks fill the first
  // two places. The lambda adds a bool, which counts only feedback given in the map frame.
  client_.sendGoal(yawGoal(1.2, 1.2, M_PI / 2), Client::SimpleDoneCallback(),
                   Client::SimpleActiveCallback(),
                   [&feedback](const move_base_msgs::MoveBaseFeedbackConstPtr& f) {
                     feedback += f->base_position.header.frame_id == "map";
                   });
  ASSERT_TRUE(waitFor([this] { return finished(client_); }, 30.0));
  EXPECT_EQ(client_.getState(), SimpleClientGoalState::SUCCEEDED) << client_.getState().getText();
  // A predicate that is never true turns waitFor into a timed wait that still handles callbacks.
  // Its false result is expected and ignored.
  waitFor([] { return false; }, 0.3);  // let the last odometry arrive
  EXPECT_LT(std::hypot(odom_.pose.pose.position.x - 1.2, odom_.pose.pose.position.y - 1.2), 0.1);
  // The plain difference needs no wrapping because pi/2 lies far from the jump at ±pi. The
  // accepted yaw is about 1.520 to 1.622.
  EXPECT_LT(std::abs(yaw() - M_PI / 2), 0.05 + 1e-3);
  EXPECT_GT(feedback, 3);
}

TEST_F(SimTest, CancelAndReplacementPreempt) {
  // Cancel: the far corner takes several seconds of simulated time.
  client_.sendGoal(yawGoal(0.5, 3.7, 0.0));
  // The goal must be active before it is cancelled, as one cancelled while still pending may end
  // RECALLED instead of PREEMPTED. It must also last long enough for this poll to catch it in the
  // ACTIVE state.
  ASSERT_TRUE(waitFor([this] { return client_.getState() == SimpleClientGoalState::ACTIVE; }, 10));
  ros::WallDuration(0.2).sleep();
  client_.cancelGoal();
  ASSERT_TRUE(waitFor([this] { return finished(client_); }, 10.0));
  EXPECT_EQ(client_.getState(), SimpleClientGoalState::PREEMPTED);
  EXPECT_EQ(client_.getState().getText(), "");

  // Replacement: a second client's goal takes over, the first ends PREEMPTED.
  Client other("move_base", false);
  // A new client has its own connection to wait for. Both clients use the same callback queue, so
  // waiting on one also updates the other.
  ASSERT_TRUE(waitFor([&other] { return other.isServerConnected(); }, 10.0));
  client_.sendGoal(yawGoal(3.7, 0.5, 0.0));
  ASSERT_TRUE(waitFor([this] { return client_.getState() == SimpleClientGoalState::ACTIVE; }, 10));
  const auto second = run(other, yawGoal(2.1, 2.1, 0.0), 30.0);
  EXPECT_EQ(second.state_, SimpleClientGoalState::SUCCEEDED) << second.getText();
  // The second goal's success does not guarantee that the first client has already handled its own
  // result, so its end is awaited separately.
  ASSERT_TRUE(waitFor([this] { return finished(client_); }, 10.0));
  EXPECT_EQ(client_.getState(), SimpleClientGoalState::PREEMPTED);
  // move_base's texts: an empty one for a cancel, its own (misspelt) one for a replacement.
  EXPECT_EQ(client_.getState().getText(),
            "This goal was canceled because another goal was recieved by the simple action server");
}

TEST_F(SimTest, FramesScanMapAndClock) {
  // Declared before the listener so that it is destroyed after it; the listener writes into this
  // buffer from its own thread.
  tf2_ros::Buffer buffer;
  tf2_ros::TransformListener listener(buffer);
  std::map<std::string, geometry_msgs::TransformStamped> tf;
  // Results are stored by child frame, and base_scan appears twice. The map pair has to come last,
  // so that it overwrites the base_link one and the position checks below read map coordinates.
  const std::pair<const char*, const char*> pairs[] = {
      {"map", "odom"}, {"odom", "base_link"}, {"base_link", "base_scan"}, {"map", "base_scan"}};
  for (const auto& [parent, child] : pairs) {
    ASSERT_TRUE(waitFor(
        [&] {
          try {
            // Time 0 asks for the latest common transform. Until the whole chain has arrived the
            // lookup throws, which is treated as "not yet" and retried.
            tf[child] = buffer.lookupTransform(parent, child, ros::Time(0));
            return true;
          } catch (const tf2::TransformException&) {
            return false;
          }
        },
        10.0))
        << parent << " -> " << child;
  }
  // The centre is 0.1 m of wall plus half of the 4 m room, 2.1 m on both axes. This holds only
  // while the robot has not moved, so no goal may run on this simulator beforehand.
  EXPECT_NEAR(tf["base_scan"].transform.translation.x, 2.1, 1e-3);  // map -> base_scan
  EXPECT_NEAR(tf["base_scan"].transform.translation.y, 2.1, 1e-3);

  sensor_msgs::LaserScan scan;
  nav_msgs::OccupancyGrid map;
  geometry_msgs::PolygonStamped footprint;
  // A negative start marks "nothing received", so that a real coverage of 0 still counts as a
  // message.
  float seen = -1.0f;
  // The handles s1 to s4 must be kept, because a subscription ends when its last handle is
  // destroyed. They are declared after the locals their callbacks write to, and so go away first.
  auto s1 = nh_.subscribe<sensor_msgs::LaserScan>(
      "/scan", 1, [&](const sensor_msgs::LaserScan::ConstPtr& m) { scan = *m; });
  auto s2 = nh_.subscribe<nav_msgs::OccupancyGrid>(
      "/map", 1, [&](const nav_msgs::OccupancyGrid::ConstPtr& m) { map = *m; });
  auto s3 = nh_.subscribe<geometry_msgs::PolygonStamped>(
      "/footprint", 1, [&](const geometry_msgs::PolygonStamped::ConstPtr& m) { footprint = *m; });
  auto s4 = nh_.subscribe<std_msgs::Float32>(
      "/coverage/seen", 1, [&](const std_msgs::Float32::ConstPtr& m) { seen = m->data; });
  ASSERT_TRUE(waitFor(
      [&] {
        return !scan.ranges.empty() && !map.data.empty() && !footprint.polygon.points.empty() &&
               seen >= 0;
      },
      10.0));
  EXPECT_EQ(scan.header.frame_id, "base_scan");
  // ASSERT, because the fixed indices below would read past the end of a shorter scan.
  ASSERT_EQ(scan.ranges.size(), 360u);
  EXPECT_FLOAT_EQ(scan.range_min, 0.12f);
  EXPECT_FLOAT_EQ(scan.range_max, 3.5f);
  // Beams are one degree apart: index 180 looks ahead and 90 to the right, so the angle is index -
  // 180 degrees. The expected range is 4.1 - 2.1 = 2.0 m.
  EXPECT_NEAR(scan.ranges[180], 2.0, 1e-3);  // straight ahead: the wall face at x = 4.1
  EXPECT_NEAR(scan.ranges[90], 2.0, 1e-3);   // to the right
  for (float r : scan.ranges) EXPECT_TRUE(std::isinf(r) || (r >= 0.12f && r <= 3.5f)) << r;
  EXPECT_EQ(map.header.frame_id, "map");
  // 4 m of room plus two walls of 0.1 m is 4.2 m, and 4.2 / 0.05 = 84 cells.
  EXPECT_EQ(map.info.width, 84u);
  EXPECT_FLOAT_EQ(map.info.resolution, 0.05f);
  EXPECT_EQ(footprint.header.frame_id, "base_link");
  // Even the corners are only sqrt(2² + 2²) ≈ 2.83 m away, under the 3.5 m maximum.
  EXPECT_GT(seen, 0.9f);  // the whole room is within laser range
  EXPECT_EQ(odom_.header.frame_id, "odom");
  EXPECT_EQ(odom_.child_frame_id, "base_link");

  // The clock runs at about `speed` (5 in tf_scan.test) times the wall clock.
  const ros::Time t0 = ros::Time::now();
  waitFor([] { return false; }, 1.0);
  // The wait lasts about one wall second, so the simulated seconds that passed are the rate
  // itself.
  const double rate = (ros::Time::now() - t0).toSec();
  EXPECT_GT(rate, 3.0);
  EXPECT_LT(rate, 7.0);
}

// End to end with tavo_explorer_node in the 4 x 4 maze.
TEST(Explore, SendsGoalsReachesSomeAndRaisesCoverage) {
  ros::NodeHandle nh;
  std::map<int, int> results;  // actionlib status -> count
  float seen0 = -1.0f, seen = -1.0f, swept0 = -1.0f, swept = -1.0f;
  size_t nodes = 0;
  auto r = nh.subscribe<move_base_msgs::MoveBaseActionResult>(
      "/move_base/result", 50, [&](const move_base_msgs::MoveBaseActionResult::ConstPtr& m) {
        ++results[m->status.status];
      });
  auto s1 = nh.subscribe<std_msgs::Float32>("/coverage/seen", 5,
                                            [&](const std_msgs::Float32::ConstPtr& m) {
                                              // Only the first message sets the baseline, since
                                              // coverage is not negative; the later ones update
                                              // `seen` alone.
                                              if (seen0 < 0) seen0 = m->data;
                                              seen = m->data;
                                            });
  auto s2 = nh.subscribe<std_msgs::Float32>("/coverage/swept", 5,
                                            [&](const std_msgs::Float32::ConstPtr& m) {
                                              if (swept0 < 0) swept0 = m->data;
                                              swept = m->data;
                                            });
  auto s3 = nh.subscribe<visualization_msgs::MarkerArray>(
      "/visualization_marker_array", 5,
      [&](const visualization_msgs::MarkerArray::ConstPtr& m) { nodes = m->markers.size(); });
  auto total = [&] {
    int n = 0;
    for (const auto& [status, count] : results) n += count;
    return n;
  };
  // The explorer's goals are random; most land in walls or off the map. Wait for a few to
  // succeed, or for all 40 (max_iter in explore_4x4.test) to end.
  const int succeeded_wanted = 1;
  // The return value is ignored, because the checks below test each condition again and report
  // which one failed. With a first reading of 0.20, for example, seen coverage must pass 0.35.
  waitFor(
      [&] {
        return total() >= 40 ||
               (total() >= 8 &&
                results[actionlib_msgs::GoalStatus::SUCCEEDED] >= succeeded_wanted &&
                seen > seen0 + 0.15);
      },
      100.0);
  EXPECT_GE(total(), 8) << "too few goals ended";
  EXPECT_GE(results[actionlib_msgs::GoalStatus::SUCCEEDED], succeeded_wanted)
      << "no goal reached out of " << total();
  EXPECT_GT(seen, seen0 + 0.15) << "seen coverage " << seen0 << " -> " << seen;
  EXPECT_GT(swept, swept0);
  EXPECT_GT(nodes, 0u) << "the explorer published no visited nodes";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "test_sim_ros");
  // Keeps the node running for the whole program. roscpp shuts down when the last NodeHandle goes,
  // which would otherwise happen after the first test, and the node could not be started again.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
