// The exploration cycle against a scripted move_base in the same process: outcomes and their
// lines, the time-out cancel, stale outcomes, cycles without a goal, the marker switches,
// a reconfigure request during a run, and the laser intake.
#include <dynamic_reconfigure/Reconfigure.h>
#include <gtest/gtest.h>
#include <sensor_msgs/LaserScan.h>
#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "fake_move_base.h"
#include "probe.h"

namespace levels = ros::console::levels;
using tavo_test::fake_move_base;
using tavo_test::parse_script;

namespace {

geometry_msgs::TransformStamped robot_at_origin() {
  geometry_msgs::TransformStamped t;
  t.header.frame_id = "map";
  t.header.stamp = ros::Time::now();
  t.child_frame_id = "base_link";
  t.transform.rotation.w = 1.0;
  return t;
}

// An explorer whose proximity test can run a hook first, to place events inside a cycle.
class hooked_probe : public probe {
 public:
  std::function<void()> before_compare;
  // Unset: the base's own wait_handover() (never).
  std::function<bool()> handover;
  std::vector<std::string> outcomes;  // as goal_outcome() got them

 protected:
  bool wait_handover() override { return handover ? handover() : probe::wait_handover(); }
  void goal_outcome(const std::string& outcome) override { outcomes.push_back(outcome); }
  bool compare_nodes(geometry_msgs::PoseStamped& temp_goal) override {
    if (before_compare) before_compare();
    return probe::compare_nodes(temp_goal);
  }
};

size_t count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

size_t count_prefix(const std::vector<std::string>& v, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& s : v) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class ExplorerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ros::param::del("/max_dist");
    set_debug(false);
  }
  void TearDown() override {
    e.reset();
    server.reset();
    set_debug(false);
  }

  // A fresh explorer with a robot standing at the map origin and a connected client.
  void make(const std::string& script, bool with_tf = true) {
    server = std::make_unique<fake_move_base>("move_base", parse_script(script));
    e = std::make_unique<hooked_probe>();
    if (with_tf) {
      ASSERT_TRUE(e->tfBuffer.setTransform(robot_at_origin(), "test", true));
    }
    e->ac = std::make_unique<probe::move_base_client>("move_base", true);
    ASSERT_TRUE(e->ac->waitForServer(ros::Duration(10.0)));
    logs.clear();
  }

  log_capture logs;
  std::unique_ptr<fake_move_base> server;
  std::unique_ptr<hooked_probe> e;
};

}  // namespace

TEST_F(ExplorerLoop, EachOutcomeEndsTheWaitWithItsLines) {
  make(
      "succeed:0.2;abort:0.2:;abort:0.2:Failed to find a valid plan. Even after executing "
      "recovery behaviors.;reject");
  struct Case {
    std::string status;
    std::string line;
    levels::Level level;
    bool active;
  };
  const Case cases[] = {
      {"SUCCEEDED", "Reached current goal\nState is now: SUCCEEDED", levels::Info, true},
      {"ABORTED", "Finished with state (): ABORTED", levels::Error, true},
      {"ABORTED",
       "Finished with state (Failed to find a valid plan. Even after executing recovery "
       "behaviors.): ABORTED",
       levels::Error, true},
      {"REJECTED", "Finished with state (): REJECTED", levels::Error, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    logs.clear();
    e->plan();
    ++n;
    EXPECT_EQ(e->iter_cnt, n);
    ASSERT_TRUE(spin_until([&] { return count(logs.at(c.level), c.line) == 1; }, 3.0))
        << c.line << "\nstatus " << e->current_status() << "\nlogged:\n"
        << ::testing::PrintToString(logs.texts());
    EXPECT_EQ(e->current_status(), c.status);
    const auto infos = logs.at(levels::Info);
    EXPECT_EQ(count_prefix(infos, "Started driving to goal: "), c.active ? 1u : 0u) << c.status;
    if (c.active) {
      // The goal's position in message form, which ends with a newline.
      std::ostringstream active;
      active << "Started driving to goal: " << e->goal.pose.position;
      EXPECT_EQ(count(infos, active.str()), 1u) << active.str();
    }
    EXPECT_EQ(logs.at(levels::Warn).size(), 0u);
  }
  EXPECT_EQ(server->records().size(), 4u);
}

TEST_F(ExplorerLoop, TimeoutCancelsOnceAndTheRunGoesOn) {
  make("never;succeed:0.2");
  e->timeout = 1;  // below the parameter set's minimum, as a global key may give it
  e->plan();
  EXPECT_EQ(e->iter_cnt, 1);
  EXPECT_EQ(logs.at(levels::Warn),
            std::vector<std::string>{"Current goal will be canceled due to timeout"});
  ASSERT_TRUE(spin_until([&] { return server->records()[0].outcome == "PREEMPTED"; }));
  const auto r = server->records()[0];
  // Stamped on the server's side: the goal reaches it a few ms after the node sent it and
  // started its clock, while the cancel's own transit makes up only part of that on a loaded
  // machine (0.997 s seen under TSan). A cancel at an early poll would be 0.5 s short.
  const double after = (r.cancelled - r.received).toSec();
  EXPECT_GE(after, 1.0 - 0.05);
  EXPECT_LE(after, 1.6);
  ASSERT_TRUE(spin_until(
      [&] { return count(logs.at(levels::Error), "Finished with state (): PREEMPTED") == 1; }));

  e->plan();
  EXPECT_EQ(e->iter_cnt, 2);
  EXPECT_EQ(e->current_status(), "SUCCEEDED");
  EXPECT_EQ(server->records().size(), 2u);
  EXPECT_EQ(logs.at(levels::Warn).size(), 1u) << "the second goal is not cancelled";
}

TEST_F(ExplorerLoop, TheWaitEndsAsSoonAsTheOutcomeArrives) {
  // Outcomes due between two polls: a wait that only noticed them at the next 0.5 s poll would
  // overrun each by 0.3 s or more.
  make("succeed:0.2;abort:0.7;succeed:0.05");
  const double due[] = {0.2, 0.7, 0.05};
  size_t told = 0;
  for (double d : due) {
    const ros::WallTime before = ros::WallTime::now();
    e->plan();
    const double overrun = (ros::WallTime::now() - before).toSec() - d;
    EXPECT_GE(overrun, 0.0) << d;
    EXPECT_LT(overrun, 0.2) << "outcome due after " << d << " s";
    EXPECT_NE(e->current_status(), "EMPTY");
    // The outcome's line is out before the wait ends, so it precedes the next cycle's lines.
    ++told;
    EXPECT_EQ(count_prefix(logs.at(levels::Info), "Reached current goal") +
                  count_prefix(logs.at(levels::Error), "Finished with state"),
              told)
        << d;
  }
  EXPECT_EQ(e->iter_cnt, 3);
  // Ended by the first test of the next poll: no "status (...) != EMPTY" line.
  EXPECT_EQ(count_prefix(logs.at(levels::Info), "status ("), 0u);
}

TEST_F(ExplorerLoop, HandoverEndsTheWaitWithoutACancelAndTheNextGoalReplacesIt) {
  // Goal 1 would take 30 s; the strategy hands over on the second poll. The wait ends there,
  // nothing is cancelled (a real move_base replaces goal 1 by the next goal), and the next
  // cycle runs as usual.
  make("succeed:30;succeed:0.2");
  int polls = 0;
  e->handover = [&] { return ++polls == 2; };
  const ros::WallTime before = ros::WallTime::now();
  e->plan();
  EXPECT_LT((ros::WallTime::now() - before).toSec(), 5.0);
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(e->iter_cnt, 1);
  EXPECT_EQ(e->outcomes, std::vector<std::string>{"HANDED_OVER"});
  ASSERT_EQ(server->records().size(), 1u);
  EXPECT_TRUE(server->records()[0].cancelled.isZero()) << "a handed-over goal is not cancelled";
  EXPECT_EQ(logs.at(levels::Warn).size(), 0u);

  e->handover = nullptr;
  e->plan();
  EXPECT_EQ(e->iter_cnt, 2);
  EXPECT_EQ(e->current_status(), "SUCCEEDED");
  ASSERT_EQ(server->records().size(), 2u);
  EXPECT_TRUE(server->records()[0].cancelled.isZero()) << "nor later";
  EXPECT_EQ(e->outcomes, (std::vector<std::string>{"HANDED_OVER", "SUCCEEDED"}));
}

TEST_F(ExplorerLoop, StaleOutcomeOfACancelledGoalDoesNotEndTheNextWait) {
  make("never:::hold;succeed:0.5");
  e->timeout = 1;
  e->plan();  // goal 1 times out; its PREEMPTED is held back by the server
  ASSERT_EQ(server->records().size(), 1u);
  ASSERT_TRUE(spin_until([&] { return server->cancels_held() == 1; }));

  // The held outcome arrives inside the next cycle, after the reset and before the new goal.
  std::atomic<bool> released{false};
  e->before_compare = [&] {
    if (released.exchange(true)) return;
    server->release_held();
    const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(5.0);
    while (count(logs.at(levels::Error), "Finished with state (): PREEMPTED") == 0 &&
           ros::WallTime::now() < end) {
      ros::WallDuration(0.005).sleep();
    }
  };
  e->plan();
  ASSERT_TRUE(released);
  EXPECT_EQ(count(logs.at(levels::Error), "Finished with state (): PREEMPTED"), 1u)
      << "the stale outcome is still reported";
  EXPECT_EQ(e->current_status(), "SUCCEEDED") << "the wait must last until the new goal ends";
  EXPECT_EQ(count(logs.at(levels::Info), "Reached current goal\nState is now: SUCCEEDED"), 1u);
  EXPECT_EQ(server->records()[1].outcome, "SUCCEEDED");
  EXPECT_EQ(e->iter_cnt, 2);
}

TEST_F(ExplorerLoop, CyclesWithoutAGoalDoNotCount) {
  make("succeed:0.1", false);
  const ros::WallTime before = ros::WallTime::now();
  e->plan();  // no transform: lookup fails, 1 s, then the 0.5 s pause
  EXPECT_GE((ros::WallTime::now() - before).toSec(), 1.45);
  EXPECT_EQ(e->iter_cnt, 0);
  EXPECT_EQ(count(logs.at(levels::Info), "No TF Data available or Sampled goal rejected"), 1u);

  // Rejected by the proximity test: the robot's own zone covers every candidate.
  ASSERT_TRUE(e->tfBuffer.setTransform(robot_at_origin(), "test", true));
  e->range_visited_node = 40.0;
  logs.clear();
  e->plan();
  EXPECT_EQ(e->iter_cnt, 0);
  EXPECT_EQ(e->reject_cnt, 1);
  EXPECT_EQ(count(logs.at(levels::Info), "No TF Data available or Sampled goal rejected"), 1u);
  EXPECT_TRUE(server->records().empty());
}

TEST_F(ExplorerLoop, MarkerSwitches) {
  make("succeed:0.05");
  ros::NodeHandle nh;
  int cubes = 0;
  int arrays = 0;
  ros::Subscriber s1 = nh.subscribe<visualization_msgs::Marker>(
      "/visualization_marker", 10, [&](const visualization_msgs::MarkerConstPtr&) { ++cubes; });
  ros::Subscriber s2 = nh.subscribe<visualization_msgs::MarkerArray>(
      "/visualization_marker_array", 10,
      [&](const visualization_msgs::MarkerArrayConstPtr&) { ++arrays; });
  ASSERT_TRUE(spin_until([&] {
    return e->pub_goal_marker.getNumSubscribers() > 0 &&
           e->pub_visited_nodes.getNumSubscribers() > 0;
  }));
  struct Case {
    bool marker, nodes;
    int cubes, arrays;
  };
  // With show_marker the cube goes out twice: red during the test, green once accepted.
  const Case cases[] = {
      {true, true, 2, 1}, {false, true, 0, 1}, {true, false, 2, 0}, {false, false, 0, 0}};
  for (const Case& c : cases) {
    cubes = arrays = 0;
    e->show_marker = c.marker;
    e->show_nodes = c.nodes;
    e->plan();
    spin_until([] { return false; }, 0.3);
    EXPECT_EQ(cubes, c.cubes) << c.marker << c.nodes;
    EXPECT_EQ(arrays, c.arrays) << c.marker << c.nodes;
  }
}

TEST_F(ExplorerLoop, ReconfigureLoweringMaxIterEndsTheRunBeforeTheNextCycle) {
  make("succeed:0.5");
  e->ac.reset();  // start() creates its own client
  dynamic_reconfigure::Reconfigure srv;
  dynamic_reconfigure::IntParameter p;
  p.name = "max_iter";
  p.value = 0;
  srv.request.config.ints.push_back(p);
  std::atomic<bool> answered{false};
  // Sent while the first goal is pending: answered by the loop's spin after the cycle.
  std::thread caller([&] {
    while (server->records().empty()) ros::WallDuration(0.01).sleep();
    ros::service::call(ros::this_node::getName() + "/set_parameters", srv);
    answered = true;
  });
  e->start();
  caller.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(server->records().size(), 1u);
  EXPECT_EQ(e->iter_cnt, 1);
  EXPECT_EQ(e->max_iter, 0);
  EXPECT_EQ(logs.at(levels::Warn),
            std::vector<std::string>{
                "Maximum number of iterations reached: 1\nExplorer will be closed now!"});
}

TEST_F(ExplorerLoop, StartSendsExactlyMaxIterGoals) {
  make("succeed:0.1;abort:0.1;reject;succeed:0.1");
  e->ac.reset();
  e->max_iter = 5;
  e->start();
  EXPECT_EQ(server->records().size(), 5u);
  EXPECT_EQ(e->iter_cnt, 5);
  EXPECT_EQ(logs.at(levels::Warn).back(),
            "Maximum number of iterations reached: 5\nExplorer will be closed now!");
}

TEST_F(ExplorerLoop, LaserExtremesAndTheStoredScan) {
  make("succeed:0.1");
  set_debug(true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> ranges;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{1.5f, 0.3f, 2.0f}, {"Min LIDAR range= 0.300000", "Max LIDAR range= 2.000000"}},
      {{1.0f, nan, 2.0f}, {"Min LIDAR range= 1.000000", "Max LIDAR range= 2.000000"}},
      {{0.5f, inf}, {"Min LIDAR range= 0.500000", "Max LIDAR range= inf"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    sensor_msgs::LaserScan msg;
    msg.header.seq = 7;
    msg.range_max = 3.5f;
    msg.ranges = c.ranges;
    msg.intensities = {1.0f};
    logs.clear();
    e->callback_lidar(msg);
    EXPECT_EQ(logs.at(levels::Debug), c.lines);
    EXPECT_EQ(e->scan.ranges.size(), c.ranges.size());
    EXPECT_EQ(e->scan.intensities, msg.intensities);
    EXPECT_EQ(e->scan.range_max, 3.5f);
  }
  // NaN first stays both extremes.
  sensor_msgs::LaserScan first_nan;
  first_nan.ranges = {nan, 1.0f, 2.0f};
  logs.clear();
  e->callback_lidar(first_nan);
  const auto lines = logs.at(levels::Debug);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("nan"), std::string::npos);
  EXPECT_NE(lines[1].find("nan"), std::string::npos);

  // Above Debug nothing is printed, but the scan is still replaced.
  set_debug(false);
  logs.clear();
  sensor_msgs::LaserScan quiet;
  quiet.ranges = {9.0f};
  e->callback_lidar(quiet);
  EXPECT_TRUE(logs.ours().empty());
  EXPECT_EQ(e->scan.ranges, quiet.ranges);
}

TEST_F(ExplorerLoop, ScansDuringALongCycleGiveOneCallWithTheNewest) {
  make("succeed:0.1");
  set_debug(true);
  ros::NodeHandle nh;
  ros::Publisher pub = nh.advertise<sensor_msgs::LaserScan>("/scan", 10);
  ASSERT_TRUE(spin_until([&] { return pub.getNumSubscribers() > 0; }));
  logs.clear();
  // Not spinning: the explorer's queue of one keeps only the newest.
  for (int i = 1; i <= 3; ++i) {
    sensor_msgs::LaserScan msg;
    msg.ranges = {static_cast<float>(i), 10.0f};
    pub.publish(msg);
    ros::WallDuration(0.05).sleep();
  }
  ros::WallDuration(0.3).sleep();
  ros::spinOnce();
  EXPECT_EQ(logs.at(levels::Debug),
            (std::vector<std::string>{"Min LIDAR range= 3.000000", "Max LIDAR range= 10.000000"}));
  EXPECT_EQ(e->scan.ranges.front(), 3.0f);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "explorer_loop_test");
  ros::NodeHandle keep_alive;
  return RUN_ALL_TESTS();
}
