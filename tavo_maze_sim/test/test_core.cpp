// Tests of the world model without ROS.
#include <gtest/gtest.h>
#include <png.h>
#include <yaml-cpp/yaml.h>

#include <limits>
#include <random>
#include <string>

#include "tavo_maze_sim/cmd_vel.h"
#include "tavo_maze_sim/coverage.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
#include "tavo_maze_sim/pacer.h"
#include "tavo_maze_sim/planner.h"
#include "tavo_maze_sim/raycast.h"
#include "tavo_maze_sim/render.h"
#include "tavo_maze_sim/robot.h"
#include "tavo_maze_sim/run_record.h"
#include "tavo_maze_sim/world.h"
#include "temp_dir.h"

namespace ts = tavo_maze_sim;
using tavo_maze_sim_test::TempDir;
using ts::Cell;
using ts::Grid;

namespace {

// width x height room of free cells at 0.1 m, walled by the map border.
Grid room(int w, int h) { return Grid(w, h, 0.1, 0.0, 0.0, Cell::kFree); }

// Both ends are inclusive: in a room 20 cells high, rows 0 to 19 close the column completely. At
// 0.1 m per cell, column 20 fills x from 2.0 to 2.1 m.
void wallColumn(Grid& g, int i, int j0, int j1) {
  for (int j = j0; j <= j1; ++j) g.set(i, j, Cell::kOccupied);
}

}  // namespace

TEST(RayCasting, DistancesToKnownWalls) {
  Grid g = room(30, 20);     // 3 m x 2 m; the map border blocks too
  wallColumn(g, 20, 0, 19);  // wall face at x = 2.0
  // castRay reports infinity when nothing blocks the ray within its range, which differs from 0,
  // the answer for a start inside a wall.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y, angle, range, expected;
  } cases[] = {
      {0.55, 1.05, 0.0, 5.0, 1.45},                     // to the wall face
      {0.55, 1.05, M_PI, 5.0, 0.55},                    // to the map border
      {0.55, 1.05, M_PI / 2, 5.0, 0.95},                // up to the top border
      {0.55, 1.05, -M_PI / 2, 5.0, 1.05},               // down
      {1.0, 1.0, M_PI / 4, 5.0, std::sqrt(2.0) * 1.0},  // diagonal to the top border at x = 2
      {0.55, 1.05, 0.0, 1.0, inf},                      // wall beyond the range
      {2.05, 1.05, 0.0, 5.0, 0.0},                      // starting inside the wall
  };
  for (const Case& c : cases) {
    const double r = ts::castRay(g, c.x, c.y, c.angle, c.range);
    // Infinity needs a branch of its own: the difference of two infinities is NaN, which lies
    // within no tolerance.
    if (std::isinf(c.expected))
      EXPECT_TRUE(std::isinf(r)) << c.x << "," << c.y << " angle " << c.angle << " got " << r;
    else
      EXPECT_NEAR(r, c.expected, 1e-9) << c.x << "," << c.y << " angle " << c.angle;
  }
}

TEST(RayCasting, VisitsEveryCrossedCellOnce) {
  Grid g = room(30, 20);
  wallColumn(g, 20, 0, 19);
  std::vector<int> seen;
  // The start (0.55, 1.05) is in column 5 of row 10. The callback gets linear cell indices in
  // order from the start outwards, including the start cell but not the wall cell in column 20
  // that ends the ray.
  ts::castRay(g, 0.55, 1.05, 0.0, 5.0, [&](int k) { seen.push_back(k); });
  ASSERT_EQ(seen.size(), 15u);  // cells 5..19 of row 10
  for (size_t n = 0; n < seen.size(); ++n) EXPECT_EQ(seen[n], g.index(5 + n, 10));
}

TEST(Planner, GoesAroundAWallAndKeepsClearance) {
  Grid g = room(40, 40);
  wallColumn(g, 20, 0, 29);  // a wall from the bottom with a 1 m gap at the top
  ts::Planner planner(g, 0.15);
  // Start and goal are 3 m apart at the same height, with the wall between them, so a straight
  // path would have to cross it.
  const auto plan = planner.plan({0.5, 0.5}, {3.5, 0.5});
  ASSERT_EQ(plan.status, ts::PlanStatus::kOk);
  double length = 0.0, top = 0.0;
  for (size_t k = 1; k < plan.path.size(); ++k) {
    length += std::hypot(plan.path[k].x - plan.path[k - 1].x, plan.path[k].y - plan.path[k - 1].y);
    top = std::max(top, plan.path[k].y);
    // Checks the cell of each waypoint after the first; the stretches between waypoints are not
    // sampled.
    EXPECT_FALSE(planner.lethal(g.cellX(plan.path[k].x), g.cellY(plan.path[k].y)));
  }
  EXPECT_GT(top, 3.0);  // over the wall's end at y = 3
  // Climbing from y = 0.5 to the wall's end at 3.0 and coming down again takes 2.5 m each way,
  // before any sideways travel.
  EXPECT_GT(length, 2.0 * 2.5);
  // 3.5 lies on a cell edge, the nearest centres being 3.45 and 3.55, so the path must end at the
  // requested point and not at a cell centre.
  EXPECT_DOUBLE_EQ(plan.path.back().x, 3.5);
}

TEST(Planner, FailsForUnreachableOrBlockedGoals) {
  Grid g = room(40, 40);
  // The sides share their corner cells, which leaves no diagonal gap. The box covers 2.5 to 3.6 m
  // on both axes; its middle is 0.45 m from the walls, clear of the 0.15 m margin, so that goal
  // fails for want of a path and not as blocked.
  for (int k = 25; k <= 35; ++k) {  // closed box
    g.set(k, 25, Cell::kOccupied);
    g.set(k, 35, Cell::kOccupied);
    g.set(25, k, Cell::kOccupied);
    g.set(35, k, Cell::kOccupied);
  }
  ts::Planner planner(g, 0.15);
  struct Case {
    ts::Point goal;
    ts::PlanStatus expected;
  } cases[] = {
      {{3.05, 3.05}, ts::PlanStatus::kNoPath},      // inside the closed box
      {{2.55, 3.0}, ts::PlanStatus::kGoalBlocked},  // on the box wall
      {{2.45, 3.0}, ts::PlanStatus::kGoalBlocked},  // 5 cm from the wall: too near
      {{5.0, 1.0}, ts::PlanStatus::kGoalOffMap},   {{NAN, 1.0}, ts::PlanStatus::kGoalOffMap},
      {{1.5, 3.0}, ts::PlanStatus::kOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(planner.plan({0.5, 0.5}, c.goal).status, c.expected) << c.goal.x << "," << c.goal.y;
}

TEST(Kinematics, NeverEntersAWall) {
  const auto maze = ts::generateMaze({});
  ts::Robot robot(maze.grid, {}, maze.start);
  // A fixed seed keeps the walk repeatable. The ranges drawn from go beyond the limits of 0.22 m/s
  // and 2.84 rad/s, so clamping is exercised as well.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> v(-0.1, 0.3), w(-3.0, 3.0);
  int blocked = 0;
  for (int k = 0; k < 40000; ++k) {
    const double cv = v(rng), cw = w(rng);
    // Each drawn command is held for ten steps of 0.01 s. step returns false when the move was
    // refused, and those refusals are counted.
    for (int s = 0; s < 10; ++s) blocked += !robot.step(cv, cw, 0.01);
    ASSERT_FALSE(robot.collides(robot.pose().x, robot.pose().y)) << "step " << k;
  }
  EXPECT_GT(blocked, 0);  // the walk did run into walls
}

TEST(Kinematics, StopsAtTheWallAndRespectsLimits) {
  Grid g = room(30, 20);
  wallColumn(g, 20, 0, 19);
  ts::Robot robot(g, {}, {1.0, 1.0, 0.0});
  // Ten seconds at 0.22 m/s would cover 2.2 m, far more than the 0.895 m available before contact.
  for (int k = 0; k < 1000; ++k) robot.step(5.0, 0.0, 0.01);  // clamped to 0.22 m/s
  // The centre stops one robot radius, 0.105 m, short of the wall face. The tolerance is a little
  // over the 0.0022 m travelled in one step, since the robot can halt up to a step early.
  EXPECT_NEAR(robot.pose().x, 2.0 - 0.105, 0.0025);
  EXPECT_DOUBLE_EQ(robot.linearVelocity(), 0.0);
  ts::Robot spin(g, {}, {1.0, 1.0, 0.0});
  spin.step(0.0, 10.0, 0.1);
  // The request for 10 rad/s is cut to 2.84, and 0.1 s of that turns the robot by 0.284 rad.
  EXPECT_NEAR(spin.pose().theta, 0.284, 1e-9);
}

TEST(Kinematics, AStartOutsideTheMapOrInAWallIsAnError) {
  Grid g = room(30, 20);  // 3 m x 2 m from (0, 0)
  wallColumn(g, 20, 0, 19);
  // Two kinds of refusal are told apart. A centre beyond the map gets a message with the map's
  // extent. A centre inside the map whose disc overlaps something gets the other: (2.05, 1.0) is
  // in the wall column, and (0.05, 1.0) is nearer to the edge than the 0.105 m radius.
  const struct {
    ts::Pose start;
    std::string message;
  } cases[] = {
      {{5.0, 1.0, 0.0},
       "the start pose (5.000, 1.000) is outside the map, which spans x 0.000 .. 3.000 m and y "
       "0.000 .. 2.000 m"},
      {{1.0, -0.5, 0.0},
       "the start pose (1.000, -0.500) is outside the map, which spans x 0.000 .. 3.000 m and y "
       "0.000 .. 2.000 m"},
      {{2.05, 1.0, 0.0},
       "the start pose (2.050, 1.000) puts the robot into a wall or over the "
       "map's edge"},
      {{0.05, 1.0, 0.0},
       "the start pose (0.050, 1.000) puts the robot into a wall or over the "
       "map's edge"},
  };
  for (const auto& c : cases) {
    try {
      ts::Robot r(g, {}, c.start);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const ts::MapError& e) {
      // Compares the full text, so the three decimals and the units are part of what is fixed
      // here.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CommandInput, ClampsToTheLimitsAndStopsOnCorruptValues) {
  const ts::RobotLimits lim;  // 0.22 m/s, 2.84 rad/s
  const double inf = std::numeric_limits<double>::infinity();
  // Finite values are cut to the limit on their own axis. A NaN or an infinity on either axis
  // zeroes both, so an infinite speed means stop and not full speed.
  struct Case {
    double v, w, want_v, want_w;
  } cases[] = {
      {0.1, -1.0, 0.1, -1.0}, {0.5, 0.0, 0.22, 0.0},   {-0.5, 0.0, -0.22, 0.0},
      {0.0, 9.0, 0.0, 2.84},  {0.0, -9.0, 0.0, -2.84}, {NAN, 1.0, 0.0, 0.0},
      {0.1, NAN, 0.0, 0.0},   {inf, 0.0, 0.0, 0.0},    {0.1, -inf, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const auto out = ts::clampCommand(c.v, c.w, lim);
    EXPECT_EQ(out.v, c.want_v) << "v " << c.v << " w " << c.w;
    EXPECT_EQ(out.w, c.want_w) << "v " << c.v << " w " << c.w;
  }
}

TEST(CommandInput, HoldsACommandForItsTimeoutOnly) {
  ts::CommandHold hold(0.5);
  EXPECT_EQ(hold.at(0.0).v, 0.0);  // nothing received yet
  hold.set({0.2, 1.0}, 10.0);
  EXPECT_EQ(hold.at(10.0).v, 0.2);
  // 10.0, 10.5 and 0.5 are exact in binary, so this really tests the boundary and not a rounding
  // error.
  EXPECT_EQ(hold.at(10.5).w, 1.0);  // still in force at exactly the time-out
  EXPECT_EQ(hold.at(10.51).v, 0.0);
  EXPECT_EQ(hold.at(10.51).w, 0.0);
  EXPECT_EQ(hold.at(9.0).v, 0.0);  // clock went back: not trusted
  hold.set({-0.1, 0.0}, 20.0);     // a fresh command revives it
  EXPECT_EQ(hold.at(20.3).v, -0.1);
  // A time-out has to be positive and finite; the constructor throws for anything else.
  for (double bad : {0.0, -1.0, double(NAN), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(ts::CommandHold{bad}, std::invalid_argument) << bad;
}

TEST(World, ExternalDriveFollowsCommandsStopsWhenTheyCeaseAndKeepsOutOfWalls) {
  Grid g = room(30, 20);
  wallColumn(g, 20, 0, 19);
  ts::WorldParams wp;
  wp.external_drive = true;
  wp.cmd_vel_timeout = 0.5;
  ts::World world(g, {1.0, 1.0, 0.0}, wp);
  for (int k = 0; k < 100; ++k) world.step();
  EXPECT_DOUBLE_EQ(world.pose().x, 1.0);  // no command, no motion

  world.drive(5.0, 0.0);  // one command, clamped to 0.22 m/s, then silence
  for (int k = 0; k < 200; ++k) world.step();
  // The command stays in force for 0.5 s, which gives 0.11 m. The tolerance is just over one 0.01
  // s step, because the step that falls on the time-out may or may not count.
  EXPECT_NEAR(world.pose().x, 1.0 + 0.22 * 0.5, 0.22 * 0.011);
  EXPECT_DOUBLE_EQ(world.robot().linearVelocity(), 0.0);

  // Commands refreshed at 10 Hz drive it into the wall at x = 2.0, where it stops at the wall.
  for (int k = 0; k < 1500; ++k) {
    // A refresh every 0.1 s stays well inside the 0.5 s time-out, so the robot never pauses
    // between commands.
    if (k % 10 == 0) world.drive(0.3, 0.0);
    world.step();
    ASSERT_FALSE(world.robot().collides(world.pose().x, world.pose().y)) << "step " << k;
  }
  EXPECT_NEAR(world.pose().x, 2.0 - 0.105, 0.0025);
  EXPECT_FALSE(world.goalActive());

  world.drive(0.0, NAN);  // a corrupt command stops it even while turning was asked before
  const double yaw = world.pose().theta;
  for (int k = 0; k < 10; ++k) world.step();
  EXPECT_DOUBLE_EQ(world.pose().theta, yaw);

  // Random commands in a maze: the disc never overlaps a wall and does run into some.
  const auto maze = ts::generateMaze({4, 4});
  ts::World walker(maze.grid, maze.start, wp);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> v(-0.1, 0.4), w(-3.5, 3.5);
  int stalled = 0;
  for (int k = 0; k < 4000; ++k) {
    walker.drive(v(rng), w(rng));
    const ts::Pose before = walker.pose();
    for (int s = 0; s < 5; ++s) walker.step();
    ASSERT_FALSE(walker.robot().collides(walker.pose().x, walker.pose().y)) << "command " << k;
    // Counts commands during which neither coordinate changed at all. Heading is left out, so a
    // robot that turns on the spot against a wall still counts as stalled.
    stalled += walker.pose().x == before.x && walker.pose().y == before.y;
  }
  EXPECT_GT(stalled, 0);
}

TEST(MazeGenerator, MazesArePerfectAndConnected) {
  // The 1 x 1 maze is the edge case: one cell and no openings.
  struct Case {
    int rows, cols;
    uint32_t seed;
  } cases[] = {{1, 1, 1}, {4, 4, 4}, {8, 8, 8}, {5, 13, 99}, {16, 16, 16}};
  for (const Case& c : cases) {
    ts::MazeShape shape;
    shape.rows = c.rows;
    shape.cols = c.cols;
    shape.seed = c.seed;
    const auto maze = ts::generateMaze(shape);
    const Grid& g = maze.grid;
    const ts::Coverage cov(g, {maze.start.x, maze.start.y});
    // Every cell centre is reachable.
    const int cc = 12, tc = 2;
    // In grid cells, a maze cell is 12 wide and a wall 2, so the pitch is 14. The centre of column
    // col is at 2 + 14 * col + 6, which is 8 for the first and 22 for the second.
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < c.cols; ++col)
        EXPECT_TRUE(cov.reachable(g.index(tc + col * 14 + cc / 2, tc + r * 14 + cc / 2)))
            << c.rows << "x" << c.cols << " cell " << r << "," << col;
    // A spanning tree: exactly cells - 1 openings, so no loops and no free cell unreachable.
    const int free_cells = g.countFree();
    // Whatever is free beyond the 12 x 12 cell squares must be openings of 12 x 2 = 24 grid cells.
    // A 4 x 4 maze with 2664 free cells gives (2664 - 2304) / 24 = 15, one fewer than its 16
    // cells.
    const int openings = (free_cells - c.rows * c.cols * cc * cc) / (cc * tc);
    EXPECT_EQ(openings, c.rows * c.cols - 1) << c.rows << "x" << c.cols;
    EXPECT_EQ(cov.reachableCount(), free_cells);
  }
  ts::MazeShape a, b;
  b.seed = 2;
  // The same shape must give the same maze, and changing nothing but the seed must give another.
  EXPECT_EQ(ts::generateMaze(a).grid.cells(), ts::generateMaze(a).grid.cells());
  EXPECT_NE(ts::generateMaze(a).grid.cells(), ts::generateMaze(b).grid.cells());
  // These values are assigned by position, so reordering the fields of MazeShape would change what
  // each case tests.
  for (auto bad : {ts::MazeShape{0, 4}, ts::MazeShape{4, 4, 0.01}, ts::MazeShape{4, 4, 0.6, 0.0}})
    EXPECT_THROW(ts::generateMaze(bad), std::invalid_argument);
}

TEST(Coverage, CountsOnlyReachableCellsOnce) {
  Grid g = room(20, 10);
  wallColumn(g, 15, 0, 9);  // cells 16..19 are cut off
  ts::Coverage cov(g, {0.55, 0.55});
  // The wall in column 15 leaves columns 0 to 14 on the start's side, and the wall itself is not
  // counted.
  EXPECT_EQ(cov.reachableCount(), 15 * 10);
  // The four nearest centres are 0.071 m away. The next ones, such as (0.35, 0.45), are 0.158 m
  // away and stay out.
  cov.markSwept(0.5, 0.5, 0.15);  // centres within 0.15 m: the 4 cells around (0.5, 0.5)
  EXPECT_EQ(cov.sweptCount(), 4);
  cov.markSwept(0.5, 0.5, 0.15);
  EXPECT_EQ(cov.sweptCount(), 4);
  cov.markSeen(g.index(17, 5));  // unreachable
  cov.markSeen(g.index(15, 5));  // wall
  cov.markSeen(g.index(3, 3));
  cov.markSeen(g.index(3, 3));
  EXPECT_EQ(cov.seenCount(), 1);
  EXPECT_DOUBLE_EQ(cov.seenFraction(), 1.0 / 150);
  // x = 1.55 is in the wall column, and coverage cannot be measured from a blocked start.
  EXPECT_THROW(ts::Coverage(g, {1.55, 0.5}), ts::MapError);
}

namespace {

// Runs until the goal ends or `limit` seconds pass.
std::optional<ts::GoalResult> runGoal(ts::World& w, const ts::Pose& goal, double limit,
                                      double yaw_tol = 0.1) {
  w.setGoal(goal, yaw_tol);
  // Taken from the current time because the world's clock runs on from one goal to the next.
  const double end = w.time() + limit;
  while (w.time() < end) {
    // Asking before each step leaves the world at the moment the goal ended, so callers can time
    // it with world.time().
    if (auto r = w.takeResult()) return r;
    w.step();
  }
  // Catches a goal that ended in the very last step before the limit.
  return w.takeResult();
}

}  // namespace

TEST(World, GoalOutcomes) {
  const auto maze = ts::generateMaze({4, 4});
  ts::World world(maze.grid, maze.start, {});
  const double t0 = world.time();
  auto r = runGoal(world, {2.5, 2.5, M_PI / 2}, 120.0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, ts::GoalOutcome::kSucceeded) << r->text;
  EXPECT_LT(std::hypot(world.pose().x - 2.5, world.pose().y - 2.5), 0.1 + 1e-9);
  // normalizeAngle wraps the difference, so headings on either side of pi still compare as close.
  EXPECT_LT(std::abs(ts::normalizeAngle(world.pose().theta - M_PI / 2)), 0.1 + 1e-9);
  // The start is (0.4, 0.4), so even a straight line is 2.97 m and needs at least 13.5 s at 0.22
  // m/s.
  EXPECT_GT(world.time() - t0, std::hypot(2.1, 2.1) / 0.22);  // no faster than max_vel

  const double t1 = world.time();
  r = runGoal(world, {0.05, 1.0, 0.0}, 10.0);  // inside the outer wall
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, ts::GoalOutcome::kAborted);
  EXPECT_NE(r->text.find("Failed to find a valid plan"), std::string::npos) << r->text;
  // The goal is not given up at once: the world keeps trying for its patience time before it
  // aborts.
  EXPECT_NEAR(world.time() - t1, world.params().patience, 0.02);

  r = runGoal(world, {NAN, 1.0, 0.0}, 1.0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, ts::GoalOutcome::kAborted);

  world.setGoal({0.4, 0.4, 0.0}, 0.1);
  // Gets the first goal under way, so that the next setGoal replaces an active one.
  for (int k = 0; k < 100; ++k) world.step();
  world.setGoal({0.4, 2.5, 0.0}, 0.1);  // replaces the first
  // Results of replaced goals are collected separately from takeResult, so the earlier goal's
  // ending is not mistaken for the new one's.
  const auto replaced = world.takeReplacedResults();
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].outcome, ts::GoalOutcome::kPreempted);
  world.cancelGoal();
  // The cancelled goal's result is available without another step.
  r = world.takeResult();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, ts::GoalOutcome::kPreempted);
  EXPECT_FALSE(world.goalActive());
}

TEST(World, LaserSeesTheRoomAndRaisesCoverage) {
  const auto room_map = ts::loadMap(std::string(MAPS_DIR) + "/open_room.yaml");
  ts::WorldParams p;
  ts::World world(room_map.grid, *room_map.start, p);  // centre of a 4 m room, wall 0.1 m
  // No step has been taken, so a newly built world must already offer a scan and coverage.
  const auto& r = world.ranges();
  ASSERT_EQ(r.size(), 360u);
  // Beam 180 points along +x (angle_min is -pi): 2.1 m to the wall face at 4.1 m... minus
  // the start at 2.1 -> 2.0 m.
  EXPECT_NEAR(r[180], 2.0, 1e-5);
  // Beam 0 points along -x, and the wall face at x = 0.1 is also 2.0 m from the start.
  EXPECT_NEAR(r[0], 2.0, 1e-5);
  EXPECT_NEAR(world.coverage().seenFraction(), 1.0, 0.05);  // a 4 m room is all in range
  EXPECT_GT(world.coverage().sweptFraction(), 0.0);
}

TEST(RunRecord, WritesJsonThatParses) {
  TempDir dir;
  ts::RunRecord rec;
  // The quotes and the newline have to be escaped in the file for the name to read back unchanged.
  rec.maze = "maze \"8x8\"\n";
  rec.seed = 3;
  rec.params = {{"speed", "20"}};
  rec.sim_time = 12.5;
  rec.goals.push_back({0, 1.0, 3.0, "map", 1.5, 2.5, ts::GoalOutcome::kSucceeded, "Goal reached."});
  // An unfinished goal: the end time of -1 and the NaN coordinate must come out as null, since
  // JSON has no NaN, and the empty outcome as RUNNING.
  rec.goals.push_back({1, 3.0, -1.0, "map", NAN, 0.0, std::nullopt, ""});
  rec.coverage = {{0.0, 0.1, 0.01}, {1.0, 0.2, 0.02}};
  rec.path = {{0.4, 0.4}, {0.5, 0.4}};
  rec.nodes = {{1.0, 2.0}};
  ts::writeRunRecord(dir.path("r.json"), rec);
  // JSON written this way is also valid YAML, so the YAML parser serves as the reader.
  const YAML::Node j = YAML::LoadFile(dir.path("r.json"));
  EXPECT_EQ(j["maze"].as<std::string>(), rec.maze);
  EXPECT_EQ(j["seed"].as<int>(), 3);
  EXPECT_EQ(j["params"]["speed"].as<double>(), 20.0);
  EXPECT_EQ(j["goals_by_outcome"]["SUCCEEDED"].as<int>(), 1);
  EXPECT_EQ(j["goals_by_outcome"]["RUNNING"].as<int>(), 1);
  EXPECT_EQ(j["goals"].size(), 2u);
  EXPECT_EQ(j["goals"][0]["outcome"].as<std::string>(), "SUCCEEDED");
  EXPECT_EQ(j["goals"][1]["outcome"].as<std::string>(), "RUNNING");
  EXPECT_TRUE(j["goals"][1]["x"].IsNull());
  EXPECT_TRUE(j["goals"][1]["ended"].IsNull());
  EXPECT_EQ(j["coverage"][1][1].as<double>(), 0.2);
  EXPECT_EQ(j["path"].size(), 2u);
  EXPECT_EQ(j["nodes"][0][1].as<double>(), 2.0);
  EXPECT_THROW(ts::writeRunRecord("/nonexistent-dir/r.json", rec), std::runtime_error);
}

TEST(Render, DrawsWallsAndGoals) {
  TempDir dir;
  Grid g = room(20, 10);
  wallColumn(g, 15, 0, 9);
  ts::RunPicture pic;
  pic.goals.push_back({{0.55, 0.55}, ts::GoalOutcome::kAborted});
  ts::writeRunPng(dir.path("r.png"), g, nullptr, pic, 200);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.path("r.png").c_str()));
  // The output format must be chosen after the header is read, which fills in the file's own, and
  // before PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  ASSERT_EQ(image.width, 200u);  // 10 pixels per cell
  // Three bytes per pixel in packed rows, counted from the top of the image. The goal at y = 0.55
  // m in a 1 m high room is therefore at row 100 - 55 = 45.
  auto at = [&](int x, int y) { return &px[(y * 200 + x) * 3]; };
  EXPECT_LT(at(155, 50)[0], 100);  // wall column: dark
  EXPECT_EQ(at(100, 20)[0], 255);  // free: white
  EXPECT_GT(at(55, 45)[0], 200);   // the aborted goal at (0.55, 0.55): red
  // White is also high in red, so it takes the low green value to show that the mark is red.
  EXPECT_LT(at(55, 45)[1], 50);
  EXPECT_THROW(ts::writeRunPng("/nonexistent-dir/r.png", g, nullptr, pic), std::runtime_error);
}

// The Pacer test below still runs, because TEST registers its case during static initialisation,
// before main starts.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

TEST(Pacer, CatchesUpSmallDelaysAndNeverRacesAfterAStall) {
  using ms = std::chrono::duration<double, std::milli>;
  // Time points are built by hand and passed in, so the test reads no real clock and does not
  // depend on machine load.
  const ts::Pacer::Clock::time_point t0{};
  const auto at = [&](double wall_ms) {
    return t0 + std::chrono::duration_cast<ts::Pacer::Clock::duration>(ms(wall_ms));
  };
  const auto wall_ms = [&](ts::Pacer::Clock::time_point t) { return ms(t - t0).count(); };
  // Simulated time runs at 30 times real time, with a slack of 2 ms before the schedule is given
  // up.
  ts::Pacer p(30.0, std::chrono::milliseconds(2), t0);
  // On time: 0.03 s simulated is due 1 ms in.
  EXPECT_NEAR(wall_ms(p.due(0.03, at(0.2))), 1.0, 1e-6);
  // 1.5 ms late: within the slack, the schedule stands and the next steps sleep less.
  EXPECT_NEAR(wall_ms(p.due(0.06, at(3.5))), 2.0, 1e-6);
  // Now just 0.6 ms late, still measured against the original schedule: 0.09 s / 30 = 3 ms.
  EXPECT_NEAR(wall_ms(p.due(0.09, at(3.6))), 3.0, 1e-6);
  // A 50 ms stall: due at once, and every later step at x30 from there, none in the past.
  EXPECT_NEAR(wall_ms(p.due(0.12, at(54.0))), 54.0, 1e-6);
  for (int k = 1; k <= 20; ++k) {
    // The schedule restarted at 54 ms with 0.12 s simulated, and each further 0.01 s adds 1/3 ms.
    // The caller's clock moves on by just 0.05 ms per step, so it stays ahead of the due times and
    // must not trigger another restart.
    const double due_ms = wall_ms(p.due(0.12 + 0.01 * k, at(54.0 + 0.05 * k)));
    EXPECT_NEAR(due_ms, 54.0 + k / 3.0, 1e-6) << "step " << k;
  }
}
