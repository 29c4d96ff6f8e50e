// The order of the seen record's frontier clusters and the vantage point on the way to one,
// without ROS: cluster tables that show where depth-first beats nearest-first, and corridors
// drawn cell by cell into a record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "seen_fill.h"
#include "tavo_maze_explorer/seen_order.h"

using namespace tavo_maze_explorer::gap;
using seen_fill_fixture::fill;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr double kRes = 0.05;
constexpr double kPass = 0.13;
constexpr double kGoalClear = 0.2;

TEST(SeenOrder, PicksDepthFirst) {
  struct pick_case {
    std::string name;
    std::vector<order_candidate> candidates;
    double gain;
    std::size_t expected;
  };
  // Two clusters beside each other ahead (the room the robot will pass again), one alone behind
  // (a pocket it would have to come back for).
  const std::vector<order_candidate> pocket = {
      {2.0, {-2.0, 0.0}, false}, {1.5, {1.5, 0.0}, false}, {1.8, {1.8, 0.5}, false}};
  // Two clusters far apart: the gain lowers both alike.
  const std::vector<order_candidate> pair = {{2.0, {2.0, 0.0}, false}, {1.6, {-1.6, 0.0}, false}};
  const std::vector<pick_case> cases = {
      {"nearest first without gain", pocket, 0.0, 1},
      {"the lone pocket before the nearer pair", pocket, 0.5, 0},
      {"equally alone: the cheaper one", pair, 0.5, 1},
      {"deferred last however cheap", {{0.5, {0.5, 0.0}, true}, {3.0, {3.0, 0.0}, false}}, 0.5, 1},
      {"only deferred: the best of them",
       {{2.0, {2.0, 0.0}, true}, {1.0, {-1.0, 0.0}, true}},
       0.5,
       1},
      {"none", {}, 0.5, 0},
      // A cluster whose goal the search did not reach (its own cell, when the one nearest by
      // path was refused) has no path: taking it ended the run with the others still there.
      {"an unreached cluster after a deferred one",
       {{kInf, {3.0, 0.0}, false}, {1.0, {-1.0, 0.0}, true}},
       0.5,
       1},
      {"only unreached: none", {{kInf, {3.0, 0.0}, false}}, 0.5, 1},
  };
  for (const pick_case& c : cases) {
    SCOPED_TRACE(c.name);
    order_params p;
    p.isolation_gain = c.gain;
    EXPECT_EQ(pick_cluster(c.candidates, p), c.expected);
  }
}

// A corridor 0.6 m wide along x from 0 to 3 m; `turn`: at its end it turns up to y = 3 m
// (x 2.4..3.0), else it runs straight on to x = 5 m. Unknown beyond its open end.
seen_grid corridor(bool turn) {
  seen_grid g(kRes);
  const double end = turn ? 3.0 : 5.0;
  fill(g, -kRes, -kRes, end + (turn ? kRes : 0.0), 0.0, seen::occupied);
  fill(g, -kRes, 0.0, 0.0, 0.6, seen::occupied);
  fill(g, 0.0, 0.0, end, 0.6, seen::free);
  if (turn) {
    fill(g, -kRes, 0.6, 2.4, 0.6 + kRes, seen::occupied);
    fill(g, 3.0, 0.0, 3.0 + kRes, 3.0, seen::occupied);
    fill(g, 2.4 - kRes, 0.6, 2.4, 3.0, seen::occupied);
    fill(g, 2.4, 0.6, 3.0, 3.0, seen::free);
  } else {
    fill(g, -kRes, 0.6, end, 0.6 + kRes, seen::occupied);
  }
  return g;
}

TEST(SeenOrder, VantageSeesTheClusterInStraightSight) {
  struct vantage_case {
    std::string name;
    bool turn;
    double sight;
  };
  const std::vector<vantage_case> cases = {
      {"straight corridor", false, 2.5},
      {"straight corridor, shorter sight", false, 1.5},
      {"round a corner the wall hides the end", true, 2.5},
      {"sight 0: at the cluster", false, 0.0},
  };
  for (const vantage_case& c : cases) {
    SCOPED_TRACE(c.name);
    const seen_grid g = corridor(c.turn);
    seen_reach r;
    const point robot{0.3, 0.3};
    r.compute(g, robot, kPass, kGoalClear);
    ASSERT_EQ(r.clusters().size(), 1u);
    const frontier_cluster& f = r.clusters()[0];
    const std::vector<point> path = r.path_to(f.goal);
    ASSERT_GT(path.size(), 10u);
    order_params p;
    p.sight = c.sight;
    std::size_t v = 0;
    point at{0.0, 0.0};
    const bool found = vantage(r, path, f, kGoalClear, p, v, at);
    EXPECT_EQ(found, c.sight > 0.0);
    if (!found) {
      continue;
    }
    ASSERT_LT(v, path.size());
    EXPECT_LE(distance(at, path[v]), 0.15 + 1e-9);
    EXPECT_TRUE(r.cluster_in_sight(at, f, c.sight, p.share));
    EXPECT_GE(r.wall_distance(at), kGoalClear);
    // Short of the cluster, and no farther along than the sight needs.
    EXPECT_GT(distance(at, f.goal), c.sight - 0.6);
    if (c.turn) {
      EXPECT_GT(at.x, 2.4) << "a place in the first leg sees the end only through the wall";
      EXPECT_GT(at.y, 0.3);
    } else {
      EXPECT_NEAR(at.x, 5.0 - c.sight, 0.4);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
