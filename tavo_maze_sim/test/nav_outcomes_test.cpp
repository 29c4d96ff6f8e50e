// The explorer's goal cycle against the real move_base (navfn, DWA, map-less costmaps) and the
// simulator driven by /cmd_vel: the line the explorer logs for each kind of outcome, and how
// long move_base took to give it. The explorer runs in this process; only its goal is scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "probe.h"

namespace levels = ros::console::levels;

namespace {

// rrt with the goal chosen by the test instead of drawn.
class scripted_probe : public probe {
 public:
  geometry_msgs::PoseStamped next;

 protected:
  bool sample(geometry_msgs::PoseStamped& g) override {
    g = next;
    g.header.stamp = ros::Time::now();
    return true;
  }
  bool compare_nodes(geometry_msgs::PoseStamped&) override { return true; }
};

geometry_msgs::PoseStamped goal_at(double x, double y, double qw = 1.0) {
  geometry_msgs::PoseStamped g;
  g.header.frame_id = "map";
  g.pose.position.x = x;
  g.pose.position.y = y;
  g.pose.orientation.w = qw;
  return g;
}

size_t count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

}  // namespace

// maze_4x4 from its start (0.4, 0.4): the bottom corridor is open eastwards to x = 2.8.
TEST(RealMoveBase, OutcomeLinesAsTheExplorerLogsThem) {
  log_capture logs;
  scripted_probe e;
  ASSERT_TRUE(spin_until([&] { return e.get_tf(); }, 30.0)) << "no map -> base_link transform";
  e.ac = std::make_unique<probe::move_base_client>("move_base", true);
  ASSERT_TRUE(e.ac->waitForServer(ros::Duration(60.0))) << "move_base did not come up";

  const std::string no_plan =
      "Finished with state (Failed to find a valid plan. Even after executing recovery "
      "behaviors.): ABORTED";
  struct Case {
    const char* what;
    geometry_msgs::PoseStamped goal;
    int timeout;       // s, the explorer's
    std::string line;  // the outcome line the explorer logs
    levels::Level level;
    double min_s, max_s;  // simulated time from sending to the outcome
    bool cancelled;       // the explorer's time-out fired first
  };
  const Case cases[] = {
      {"reachable goal 0.8 m down the corridor", goal_at(1.2, 0.4), 30,
       "Reached current goal\nState is now: SUCCEEDED", levels::Info, 2.0, 30.0, false},
      {"invalid quaternion", goal_at(1.6, 0.4, 0.0), 15,
       "Finished with state (Aborting on goal because it was sent with an invalid quaternion): "
       "ABORTED",
       levels::Error, 0.0, 1.0, false},
      // Planner patience 3 s, two clearing recoveries: before the explorer's default 15 s.
      {"goal off the global costmap", goal_at(20.0, 20.0), 15, no_plan, levels::Error, 6.0, 14.0,
       false},
      {"goal inside the wall the laser has seen", goal_at(1.6, 0.03), 15, no_plan, levels::Error,
       6.0, 14.0, false},
      // The top-left corner is far along the maze: the explorer gives up first.
      {"goal beyond the time-out", goal_at(0.4, 2.5), 4, "Finished with state (): PREEMPTED",
       levels::Error, 4.0, 6.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logs.clear();
    e.next = c.goal;
    e.timeout = c.timeout;
    const ros::Time sent = ros::Time::now();
    e.plan();
    ASSERT_TRUE(spin_until([&] { return count(logs.at(c.level), c.line) == 1; }, 10.0))
        << "expected: " << c.line << "\nlogged:\n"
        << ::testing::PrintToString(logs.texts());
    const double took = (ros::Time::now() - sent).toSec();
    std::printf("%s: outcome after %.1f s simulated\n", c.what, took);
    EXPECT_GE(took, c.min_s);
    EXPECT_LE(took, c.max_s);
    const auto warns = logs.at(levels::Warn);
    EXPECT_EQ(count(warns, "Current goal will be canceled due to timeout"), c.cancelled ? 1u : 0u)
        << ::testing::PrintToString(warns);
    // One outcome per goal, whatever its kind.
    size_t outcomes = 0;
    for (const auto& l : logs.ours())
      outcomes += l.text.rfind("Reached current goal", 0) == 0 ||
                  l.text.rfind("Finished with state (", 0) == 0;
    EXPECT_EQ(outcomes, 1u) << ::testing::PrintToString(logs.texts());
    // Settle before the next goal, so that a late message cannot be taken for its outcome.
    spin_until([] { return false; }, 0.5);
  }
  EXPECT_EQ(e.iter_cnt, static_cast<int>(std::size(cases)));
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "nav_outcomes_test");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
