// The simulated robot's wheel odometry without ROS: exact without drift, errors that grow with
// the distance driven and the angle turned, seeded signs, and the world driving truly beneath it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
#include "tavo_maze_sim/odometry.h"
#include "tavo_maze_sim/world.h"

namespace ts = tavo_maze_sim;

namespace {

// Drives an Odometry along true poses: `metres` straight ahead (then, if `turn`, a turn on
// the spot by that many rad), in 1 cm / 0.01 rad steps, as the robot's integration would.
ts::Pose drive(ts::Odometry& odo, ts::Pose& truth, double metres, double turn = 0.0) {
  const double ds = 0.01 * (metres < 0 ? -1 : 1);
  for (int k = 0; k < std::lround(std::abs(metres) / 0.01); ++k) {
    const ts::Pose before = truth;
    truth.x += ds * std::cos(truth.theta);
    truth.y += ds * std::sin(truth.theta);
    odo.update(before, truth);
  }
  const double dt = 0.01 * (turn < 0 ? -1 : 1);
  for (int k = 0; k < std::lround(std::abs(turn) / 0.01); ++k) {
    const ts::Pose before = truth;
    truth.theta = ts::normalizeAngle(truth.theta + dt);
    odo.update(before, truth);
  }
  return odo.pose();
}

}  // namespace

TEST(Odometry, WithoutDriftItIsTheTruePose) {
  ts::Odometry odo({0.0, 0.0, 7}, {1.0, 2.0, 0.5});
  EXPECT_FALSE(odo.drifts());
  ts::Pose truth{1.0, 2.0, 0.5};
  drive(odo, truth, 3.0, 2.0);
  drive(odo, truth, -1.0, -4.0);
  EXPECT_EQ(odo.pose().x, truth.x);
  EXPECT_EQ(odo.pose().y, truth.y);
  EXPECT_EQ(odo.pose().theta, truth.theta);
  const ts::Pose c = odo.correction(truth);
  EXPECT_NEAR(c.x, 0.0, 1e-12);
  EXPECT_NEAR(c.y, 0.0, 1e-12);
  EXPECT_NEAR(c.theta, 0.0, 1e-12);

  // The world's odometry, driven by its own goal executor, is its pose exactly.
  const auto maze = ts::generateMaze({4, 4});
  ts::World world(maze.grid, maze.start, {});
  world.setGoal({2.5, 2.5, 1.0}, 0.1);
  for (int k = 0; k < 4000; ++k) {
    world.step();
    ASSERT_EQ(world.odometry().pose().x, world.pose().x) << k;
    ASSERT_EQ(world.odometry().pose().y, world.pose().y) << k;
    ASSERT_EQ(world.odometry().pose().theta, world.pose().theta) << k;
  }
}

// Straight runs: the position is off by drift * distance along the way and the heading by
// yaw_drift * distance; a turn on the spot adds yaw_drift * angle to the heading only.
TEST(Odometry, ErrorGrowsWithDistanceAndAngle) {
  struct Case {
    double drift, yaw_drift, metres, turn;
  };
  // Turns in whole 0.01 rad steps, as drive() takes them.
  const Case cases[] = {
      {0.01, 0.0, 1.0, 0.0},   {0.01, 0.0, 2.0, 0.0},  {0.01, 0.0, 4.0, 0.0},
      {0.03, 0.0, 2.0, 0.0},   {0.01, 0.0, -2.0, 0.0}, {0.0, 0.0087, 1.0, 0.0},
      {0.0, 0.0087, 3.0, 0.0}, {0.0, 0.035, 0.0, 3.0}, {0.0, 0.035, 0.0, -6.0},
      {0.02, 0.01, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("drift " + std::to_string(c.drift) + ", yaw " + std::to_string(c.yaw_drift) +
                 ", " + std::to_string(c.metres) + " m, turn " + std::to_string(c.turn));
    ts::Odometry odo({c.drift, c.yaw_drift, 1}, {0.5, 0.5, 0.0});
    ts::Pose truth{0.5, 0.5, 0.0};
    const ts::Pose o = drive(odo, truth, c.metres, c.turn);
    // The seed picks each error's sign, the parameter its size.
    EXPECT_EQ(std::abs(odo.yawPerMetre()), c.yaw_drift);
    EXPECT_EQ(std::abs(odo.yawPerRadian()), c.yaw_drift);
    const double yaw_err = ts::normalizeAngle(o.theta - truth.theta);
    EXPECT_NEAR(yaw_err, odo.yawPerMetre() * c.metres + odo.yawPerRadian() * c.turn, 1e-9);
    if (c.yaw_drift == 0.0) {
      EXPECT_NEAR(std::hypot(o.x - truth.x, o.y - truth.y), c.drift * std::abs(c.metres), 1e-9);
    }
    // The correction always carries the odometry back onto the truth.
    const ts::Pose back = ts::compose(odo.correction(truth), o);
    EXPECT_NEAR(back.x, truth.x, 1e-9);
    EXPECT_NEAR(back.y, truth.y, 1e-9);
    EXPECT_NEAR(ts::normalizeAngle(back.theta - truth.theta), 0.0, 1e-9);
  }
}

// The reported velocities carry the errors of the pose: one second of them integrates to the
// pose error of one second of driving.
TEST(Odometry, ReportedVelocitiesAgreeWithThePose) {
  struct Case {
    double drift, yaw_drift, v, w;
  };
  const Case cases[] = {{0.0, 0.0, 0.2, 0.5},
                        {0.02, 0.0, 0.2, 0.0},
                        {0.0, 0.01, 0.2, 0.0},
                        {0.0, 0.01, 0.0, -1.0},
                        {0.03, 0.02, -0.1, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("drift " + std::to_string(c.drift) + ", yaw " + std::to_string(c.yaw_drift));
    ts::Odometry odo({c.drift, c.yaw_drift, 6}, {1.0, 1.0, 0.0});
    double v = 0.0, w = 0.0;
    odo.measuredVelocity(c.v, c.w, v, w);
    if (c.drift == 0.0 && c.yaw_drift == 0.0) {
      EXPECT_EQ(v, c.v);
      EXPECT_EQ(w, c.w);
    }
    // 100 steps of 0.01 s at (c.v, c.w), along an arc, as the robot integrates them.
    ts::Pose truth{1.0, 1.0, 0.0};
    for (int k = 0; k < 100; ++k) {
      const ts::Pose before = truth;
      const double mid = truth.theta + 0.5 * c.w * 0.01;
      truth.x += c.v * 0.01 * std::cos(mid);
      truth.y += c.v * 0.01 * std::sin(mid);
      truth.theta = ts::normalizeAngle(truth.theta + c.w * 0.01);
      odo.update(before, truth);
    }
    EXPECT_NEAR(ts::normalizeAngle(odo.pose().theta), ts::normalizeAngle(w * 1.0), 1e-9);
    const double dist = std::hypot(odo.pose().x - 1.0, odo.pose().y - 1.0);
    // The chord of an arc of length |v| * 1 s turning by w * 1 s.
    const double chord = std::abs(w) < 1e-12 ? std::abs(v) : std::abs(2 * v / w * std::sin(w / 2));
    EXPECT_NEAR(dist, chord, 1e-6);
  }
}

TEST(Odometry, StandingStillAddsNoError) {
  ts::Odometry odo({0.05, 0.1, 2}, {0.0, 0.0, 0.0});
  ts::Pose truth{};
  const ts::Pose after = drive(odo, truth, 1.0);
  for (int k = 0; k < 1000; ++k) odo.update(truth, truth);
  EXPECT_EQ(odo.pose().x, after.x);
  EXPECT_EQ(odo.pose().y, after.y);
  EXPECT_EQ(odo.pose().theta, after.theta);
}

TEST(Odometry, SeededRunsRepeatAndSeedsPickTheSigns) {
  std::set<std::vector<double>> signs;
  for (uint32_t seed = 0; seed < 16; ++seed) {
    auto run = [seed] {
      ts::Odometry odo({0.01, 0.0087, seed}, {0.0, 0.0, 0.0});
      ts::Pose truth{};
      drive(odo, truth, 2.0, 1.5);
      drive(odo, truth, 1.0);
      return odo;
    };
    const ts::Odometry a = run(), b = run();
    EXPECT_EQ(a.pose().x, b.pose().x) << seed;
    EXPECT_EQ(a.pose().y, b.pose().y) << seed;
    EXPECT_EQ(a.pose().theta, b.pose().theta) << seed;
    EXPECT_EQ(std::abs(a.scaleError()), 0.01);
    EXPECT_EQ(std::abs(a.yawPerMetre()), 0.0087);
    EXPECT_EQ(std::abs(a.yawPerRadian()), 0.0087);
    signs.insert({a.scaleError(), a.yawPerMetre(), a.yawPerRadian()});
  }
  EXPECT_GT(signs.size(), 4u) << "16 seeds gave only " << signs.size() << " sign patterns";
}

TEST(Odometry, BadErrorsAreRejected) {
  const ts::OdomParams cases[] = {{-0.01, 0.0, 0}, {1.0, 0.0, 0},      {std::nan(""), 0.0, 0},
                                  {0.0, -0.1, 0},  {0.0, INFINITY, 0}, {0.0, std::nan(""), 0}};
  for (const auto& c : cases)
    EXPECT_THROW(ts::Odometry(c, ts::Pose{}), std::invalid_argument)
        << c.drift << " " << c.yaw_drift;
}

// In the world the robot moves truly (it reaches a goal given in true coordinates) while its
// odometry falls behind by about drift * distance.
TEST(Odometry, TheWorldDrivesTrulyWhileItsOdometryDrifts) {
  const auto room_map = ts::loadMap(std::string(MAPS_DIR) + "/open_room.yaml");
  ts::WorldParams wp;
  wp.odom = {0.05, 0.0, 3};
  ts::World world(room_map.grid, {0.6, 2.1, 0.0}, wp);
  world.setGoal({3.6, 2.1, 0.0}, 0.1);
  std::optional<ts::GoalResult> r;
  for (int k = 0; k < 5000 && !r; ++k) {
    world.step();
    r = world.takeResult();
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, ts::GoalOutcome::kSucceeded) << r->text;
  EXPECT_LT(std::hypot(world.pose().x - 3.6, world.pose().y - 2.1), 0.1 + 1e-9);
  const double driven = world.pose().x - 0.6;
  const ts::Pose& o = world.odometry().pose();
  EXPECT_NEAR(std::abs(o.x - world.pose().x), 0.05 * driven, 0.01);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
