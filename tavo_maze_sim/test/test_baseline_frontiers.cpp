// The frontier baseline's distance fields, frontier clusters and path costs on small grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "baseline_ascii.h"
#include "tavo_maze_sim/baseline/frontiers.h"

namespace tavo_maze_sim {
namespace baseline {
namespace {

TEST(DistanceTo, MeasuresToTheNearestSourceCentre) {
  const EvidenceGrid g = asciiGrid({
      "..........",
      "..........",
      "..........",
      "..........",
      "#.........",
      "..........",
      "..........",
      "..........",
  });
  // Source at cell (0, 3); cells (i, j) and their distances in cells, cap 0.3 m.
  const struct {
    int i, j;
    double cells;
  } cases[] = {{0, 3, 0.0}, {1, 3, 1.0}, {3, 7, 5.0}, {4, 0, 5.0}, {2, 5, std::sqrt(8.0)},
               {6, 3, 6.0}, {9, 7, 6.0}};
  const std::vector<float> d = distanceTo(g, false, 0.3);
  for (const auto& c : cases)
    EXPECT_NEAR(d[g.index(c.i, c.j)], std::min(c.cells * 0.05, 0.3), 1e-5) << c.i << ", " << c.j;
}

TEST(DistanceTo, InsideOfABlockIsZero) {
  const EvidenceGrid g = asciiGrid({
      ".......",
      ".#####.",
      ".#####.",
      ".#####.",
      ".......",
  });
  const std::vector<float> d = distanceTo(g, false, 1.0);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(d[g.index(i, j)], 0.0f) << i << ", " << j;
  EXPECT_NEAR(d[g.index(0, 2)], 0.05f, 1e-6);
  EXPECT_NEAR(d[g.index(3, 4)], 0.05f, 1e-6);
}

TEST(DistanceTo, UnknownAndTheOutsideCountWhenAsked) {
  const EvidenceGrid g = asciiGrid({
      "......",
      "......",
      "...?..",
      "......",
      "......",
      "......",
  });
  const std::vector<float> walls = distanceTo(g, false, 1.0);
  const std::vector<float> blocked = distanceTo(g, true, 1.0);
  const struct {
    int i, j;
    float walls, blocked;
  } cases[] = {
      {3, 3, 1.0f, 0.0f}, {3, 1, 1.0f, 0.1f}, {0, 0, 1.0f, 0.05f}, {2, 2, 1.0f, 0.0707107f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(walls[g.index(c.i, c.j)], c.walls, 1e-5) << c.i << ", " << c.j;
    EXPECT_NEAR(blocked[g.index(c.i, c.j)], c.blocked, 1e-5) << c.i << ", " << c.j;
  }
}

TEST(FrontierClusters, GroupsFreeCellsBesideTheUnknown) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::vector<size_t> sizes;  // sorted
  } cases[] = {
      {"all known", {"####", "#..#", "#..#", "####"}, {}},
      {"one open side", {"????", "#..#", "#..#", "####"}, {2}},
      {"two sides apart", {"?????", "#...#", "#...#", "#...#", "##?##"}, {1, 3}},
      // An unknown cell only diagonal to a free one makes no frontier.
      {"diagonal unknown", {"#?##", "##.#", "#..#", "####"}, {}},
      // Frontier cells that touch at a corner are one cluster.
      {"corner touch", {"##?###", "##.?##", "###.##", "######"}, {2}},
      {"unknown beside walls only", {"??????", "######", "#....#", "######"}, {}},
      // The grid's border counts as unknown.
      {"open to the border", {"....", "####"}, {4}},
  };
  for (const auto& c : cases) {
    const EvidenceGrid g = asciiGrid(c.rows);
    const std::vector<Cluster> clusters = frontierClusters(g);
    std::vector<size_t> sizes;
    sizes.reserve(clusters.size());
    for (const Cluster& cl : clusters) sizes.push_back(cl.cells.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

// Path cost from the cell marked 'S' to the one marked 'G' (both free), +inf when not reached.
float costBetween(std::vector<std::string> rows, const PathParams& p) {
  int si = -1, sj = -1, gi = -1, gj = -1;
  const int h = static_cast<int>(rows.size());
  for (int r = 0; r < h; ++r) {
    for (int i = 0; i < static_cast<int>(rows[r].size()); ++i) {
      if (rows[r][i] == 'S') si = i, sj = h - 1 - r, rows[r][i] = '.';
      if (rows[r][i] == 'G') gi = i, gj = h - 1 - r, rows[r][i] = '.';
    }
  }
  const EvidenceGrid g = asciiGrid(rows);
  const std::vector<float> occ = distanceTo(g, false, 1.0);
  const PathCosts pc = pathCosts(g, occ, g.centerX(si), g.centerY(sj), p);
  return pc.cost[g.index(gi, gj)];
}

TEST(PathCosts, KeepClearanceFromWallsButLetTheRobotLeave) {
  const float inf = std::numeric_limits<float>::infinity();
  const PathParams tight{0.1, 0.0};
  const struct {
    const char* name;
    std::vector<std::string> rows;
    PathParams params;
    float want;  // m
  } cases[] = {
      {"straight", {"........", "S......G", "........"}, PathParams{0.0, 0.0}, 0.35f},
      {"diagonal", {"...G", "....", "....", "S..."}, PathParams{0.0, 0.0}, 0.15f * std::sqrt(2.0f)},
      // The middle cell of a gap of 3 cells lies 0.1 m from both walls' cells.
      {"through a gap of 3 cells",
       {"...G....", "........", "........", "##...###", "........", "...S....", "........"},
       tight,
       0.25f},
      {"gap too narrow for the clearance",
       {"...G....", "........", "........", "##...###", "........", "...S....", "........"},
       PathParams{0.15, 0.0},
       inf},
      // No slipping between two walls that touch at a corner.
      {"corner slip", {"#G", "S#"}, PathParams{0.0, 0.0}, inf},
      {"unknown blocks", {"S?G"}, PathParams{0.0, 0.0}, inf},
      // Next to a wall: stuck without the escape radius, out with it.
      {"start at a wall",
       {"##########", "S.........", "..........", ".........G", ".........."},
       PathParams{0.15, 0.0},
       inf},
      {"escape from a wall",
       {"##########", "S.........", "..........", ".........G", ".........."},
       PathParams{0.15, 0.12},
       0.49f},
  };
  for (const auto& c : cases) {
    const float got = costBetween(c.rows, c.params);
    if (std::isinf(c.want))
      EXPECT_TRUE(std::isinf(got)) << c.name << ": " << got;
    else
      EXPECT_NEAR(got, c.want, 0.03f) << c.name;
  }
}

TEST(PathCosts, StartOffTheGridReachesNothing) {
  const EvidenceGrid g = asciiGrid({"....", "...."});
  const std::vector<float> occ = distanceTo(g, false, 1.0);
  const PathCosts pc = pathCosts(g, occ, -5.0, 0.02, PathParams{});
  EXPECT_EQ(pc.start, -1);
  EXPECT_TRUE(std::all_of(pc.cost.begin(), pc.cost.end(), [](float c) { return std::isinf(c); }));
}

}  // namespace
}  // namespace baseline
}  // namespace tavo_maze_sim
