// What the seen record leaves to explore, without ROS: frontier clusters reached through free
// space that keeps a clearance from walls, their goals and paths, in small rooms drawn cell by
// cell into a record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "seen_fill.h"
#include "tavo_maze_explorer/seen_reach.h"

using namespace tavo_maze_explorer::gap;
using seen_fill_fixture::fill;

namespace {

constexpr double kRes = 0.05;
constexpr double kPass = 0.13;
constexpr double kGoalClear = 0.2;

// A 2 m x 1.5 m room, its walls one cell thick; `open_right` takes the right wall away between
// y = 0.4 and 1.1 and lets the free space run on 0.3 m, unknown beyond.
seen_grid room(bool open_right) {
  seen_grid g(kRes);
  fill(g, 0.0, 0.0, 2.0, 1.5, seen::free);
  fill(g, -kRes, -kRes, 2.0 + kRes, 0.0, seen::occupied);
  fill(g, -kRes, 1.5, 2.0 + kRes, 1.5 + kRes, seen::occupied);
  fill(g, -kRes, 0.0, 0.0, 1.5, seen::occupied);
  if (open_right) {
    fill(g, 2.0, 0.0, 2.0 + kRes, 0.4, seen::occupied);
    fill(g, 2.0, 1.1, 2.0 + kRes, 1.5, seen::occupied);
    fill(g, 2.0, 0.4, 2.3, 1.1, seen::free);
  } else {
    fill(g, 2.0, 0.0, 2.0 + kRes, 1.5, seen::occupied);
  }
  return g;
}

struct reach_case {
  std::string name;
  bool open_right;
  // Applied to the room before the search.
  void (*change)(seen_grid&);
  point robot;
  std::size_t clusters;
};

TEST(SeenReach, FrontierClustersReachedThroughFreeSpaceWithClearance) {
  const std::vector<reach_case> cases = {
      {"closed room: nothing left", false, [](seen_grid&) {}, {0.5, 0.75}, 0},
      {"open to the right: one way on", true, [](seen_grid&) {}, {0.5, 0.75}, 1},
      {"robot against the wall starts beside it", true, [](seen_grid&) {}, {0.03, 0.75}, 1},
      {"a hole of one cell is no way on",
       false,
       [](seen_grid& g) {
         g.mark(g.cell_of({1.0, 0.75}), seen::unknown);
       },
       {0.5, 0.75},
       0},
      // A wall across the room at x = 1.2 with a door 0.2 m wide: no path keeps 0.13 m.
      {"door narrower than twice the clearance",
       true,
       [](seen_grid& g) {
         fill(g, 1.2, 0.0, 1.25, 0.65, seen::occupied);
         fill(g, 1.2, 0.85, 1.25, 1.5, seen::occupied);
       },
       {0.5, 0.75},
       0},
      {"door of 0.4 m lets the search through",
       true,
       [](seen_grid& g) {
         fill(g, 1.2, 0.0, 1.25, 0.55, seen::occupied);
         fill(g, 1.2, 0.95, 1.25, 1.5, seen::occupied);
       },
       {0.5, 0.75},
       1},
  };
  for (const reach_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g = room(c.open_right);
    c.change(g);
    seen_reach r;
    r.compute(g, c.robot, kPass, kGoalClear);
    ASSERT_EQ(r.clusters().size(), c.clusters);
    for (const frontier_cluster& f : r.clusters()) {
      EXPECT_NEAR(f.centre.x, 2.275, 0.03);  // the last free column before the unknown
      EXPECT_NEAR(f.yaw, 0.0, 0.2);          // the unknown lies to the east
      EXPECT_GE(r.wall_distance(f.goal), kGoalClear);
      EXPECT_EQ(g.at(f.goal), seen::free);
      ASSERT_TRUE(r.reached(f.goal));
      const std::vector<point> path = r.path_to(f.goal);
      ASSERT_FALSE(path.empty());
      EXPECT_LT(distance(path.front(), c.robot), 0.4 + kRes);
      EXPECT_LT(distance(path.back(), f.goal), 1e-9);
      // Every step of the path keeps the clearance.
      for (const point& p : path) {
        EXPECT_GT(r.wall_distance(p), kPass);
      }
      // The search-tree length: no shorter than straight, not far above the shortest way.
      const double straight = distance(path.front(), f.goal);
      EXPECT_GE(f.cost + 1e-6, straight - 0.4);
      EXPECT_LE(f.cost, 1.15 * straight + 0.3);
    }
  }
}

TEST(SeenReach, FrontierInSightOnlyThroughCellsSeenFree) {
  seen_grid g = room(true);
  // A wall segment from the room's middle to its top, in front of the open side's upper half.
  fill(g, 1.6, 0.9, 1.65, 1.5, seen::occupied);
  seen_reach r;
  r.compute(g, {0.5, 0.5}, kPass, kGoalClear);
  ASSERT_EQ(r.clusters().size(), 1u);
  struct sight_case {
    std::string name;
    point from;
    double radius;
    bool in_sight;
  };
  const std::vector<sight_case> cases = {
      {"straight on, near enough", {1.5, 0.6}, 1.0, true},
      {"straight on, too far", {0.5, 0.6}, 1.0, false},
      {"behind the wall segment, near enough", {1.5, 1.3}, 0.9, false},
      {"from the unknown", {3.0, 0.6}, 2.0, false},
  };
  for (const sight_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.frontier_in_sight(c.from, c.radius), c.in_sight);
  }
}

// A 4.5 m square hall, free inside its walls, with a block at x, y 2.0-2.4 m whose faces the
// laser has shown except for a tongue of unknown cells through its east face (the returns of a
// grazing look missed a stretch of it). What lies behind the tongue decides whether a look
// there could show more than the block's inside.
struct pocket_case {
  std::string name;
  double block_top;    // m: the block runs from y = 1.95 up to here
  double block_east;   // m: its east face
  double tongue_half;  // m: half the tongue's height, about y = 2.2
  bool in_sight;
};

TEST(SeenReach, LocalFrontierLeavesOutSliversOfAPocket) {
  const std::vector<pocket_case> cases = {
      {"pillar: its inside is all there is", 2.45, 2.45, 0.05, false},
      // Unknown that runs on past the record's edge: a wall seen from one side, space beyond.
      {"wall whose far side is unseen", 6.0, 2.45, 0.05, true},
      {"block larger than a pocket", 3.2, 3.0, 0.05, true},
      {"tongue wide enough for a cluster", 2.45, 2.45, 0.15, true},
  };
  for (const pocket_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g(kRes);
    fill(g, 0.0, 0.0, 4.5, 4.5, seen::free);
    fill(g, -kRes, -kRes, 4.5 + kRes, 0.0, seen::occupied);
    fill(g, -kRes, 4.5, 4.5 + kRes, 4.5 + kRes, seen::occupied);
    fill(g, -kRes, 0.0, 0.0, 4.5, seen::occupied);
    fill(g, 4.5, 0.0, 4.5 + kRes, 4.5, seen::occupied);
    fill(g, 1.95, 1.95, c.block_east, c.block_top, seen::occupied);
    fill(g, 2.0, 2.0, c.block_east - kRes, c.block_top - kRes, seen::unknown);
    if (c.block_top > 4.5) {
      fill(g, 2.0, 4.5 - kRes, c.block_east - kRes, c.block_top, seen::unknown);
    }
    fill(g, 2.0, 2.2 - c.tongue_half, c.block_east + 0.15, 2.2 + c.tongue_half, seen::unknown);
    seen_reach r;
    const point at{c.block_east + 0.8, 2.2};
    r.local(g, at, 2.5, kPass);
    EXPECT_EQ(r.frontier_in_sight(at, 1.2), c.in_sight);
  }
}
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
