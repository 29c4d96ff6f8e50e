// The best-case tour on hand-made mazes whose tours can be counted by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
#include "tavo_maze_sim/tour_bound.h"

namespace ts = tavo_maze_sim;

namespace {

// cols x rows cells of 0.6 m with 0.1 m walls at 0.05 m/px; `open` lists the passages as pairs
// of cell indices r * cols + c of neighbours.
ts::Grid handMade(int cols, int rows, const std::vector<std::pair<int, int>>& open) {
  const int cell = 12, wall = 2, pitch = cell + wall;
  ts::Grid g(cols * pitch + wall, rows * pitch + wall, 0.05, 0.0, 0.0, ts::Cell::kOccupied);
  auto carve = [&](int i0, int j0, int w, int h) {
    for (int j = j0; j < j0 + h; ++j)
      for (int i = i0; i < i0 + w; ++i) g.set(i, j, ts::Cell::kFree);
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) carve(wall + c * pitch, wall + r * pitch, cell, cell);
  for (auto [a, b] : open) {
    if (a > b) std::swap(a, b);
    const int c = a % cols, r = a / cols;
    if (b == a + 1)
      carve(wall + c * pitch + cell, wall + r * pitch, wall, cell);
    else
      carve(wall + c * pitch, wall + r * pitch + cell, cell, wall);
  }
  return g;
}

struct Case {
  const char* name;
  int cols, rows;
  std::vector<std::pair<int, int>> open;
  int reachable, longest, steps;
};

}  // namespace

TEST(TourBound, HandMadeMazes) {
  const std::vector<Case> cases = {
      {"single cell", 1, 1, {}, 1, 0, 0},
      // Start at one end: walked once, no return.
      {"corridor of four", 4, 1, {{0, 1}, {1, 2}, {2, 3}}, 4, 3, 3},
      // A closed wall cuts the last two cells off; they are not part of the tour.
      {"cut corridor", 4, 1, {{0, 1}, {2, 3}}, 2, 1, 1},
      // Bottom row 0-1-2 with a tooth above each: longest branch 0-1-2-5 (3 edges), the other
      // two teeth are walked in and out: 2 * 5 - 3.
      {"comb", 3, 2, {{0, 1}, {1, 2}, {0, 3}, {1, 4}, {2, 5}}, 6, 3, 7},
      // T: branches of equal length from the middle; one of them is walked twice.
      {"tee", 3, 2, {{0, 1}, {1, 2}, {1, 4}}, 4, 2, 4},
      // A loop of four: the depth-first tree is a path round it.
      {"loop", 2, 2, {{0, 1}, {1, 3}, {3, 2}, {2, 0}}, 4, 3, 3},
  };
  const ts::MazeLayout layout;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ts::Grid g = handMade(k.cols, k.rows, k.open);
    const ts::CellGraph graph = ts::cellGraph(g, layout, {0.4, 0.4});
    ASSERT_EQ(graph.cols, k.cols);
    ASSERT_EQ(graph.rows, k.rows);
    EXPECT_EQ(graph.start, 0);
    EXPECT_NEAR(graph.pitch, 0.7, 1e-12);
    const ts::Tour tour = ts::depthFirstTour(graph);
    EXPECT_EQ(tour.reachable, k.reachable);
    EXPECT_EQ(tour.longest_branch, k.longest);
    EXPECT_EQ(tour.steps(), k.steps);
    EXPECT_EQ(tour.steps(), 2 * tour.tree_edges - tour.longest_branch);
    // A walk along open passages that visits every reachable cell.
    ASSERT_FALSE(tour.cells.empty());
    EXPECT_EQ(tour.cells.front(), 0);
    for (size_t s = 1; s < tour.cells.size(); ++s) {
      const auto& l = graph.links[tour.cells[s - 1]];
      EXPECT_NE(std::find(l.begin(), l.end(), tour.cells[s]), l.end()) << "step " << s;
    }
    EXPECT_EQ(static_cast<int>(std::set<int>(tour.cells.begin(), tour.cells.end()).size()),
              k.reachable);
  }
}

TEST(TourBound, GeneratedMazeIsATreeOverAllCells) {
  ts::MazeShape shape;
  shape.rows = 5;
  shape.cols = 7;
  shape.seed = 3;
  const ts::Maze m = ts::generateMaze(shape);
  const ts::CellGraph graph = ts::cellGraph(m.grid, ts::MazeLayout{}, {m.start.x, m.start.y});
  int links = 0;
  for (const auto& l : graph.links) links += static_cast<int>(l.size());
  EXPECT_EQ(links / 2, 5 * 7 - 1);  // a perfect maze: one edge fewer than cells
  const ts::Tour tour = ts::depthFirstTour(graph);
  EXPECT_EQ(tour.reachable, 35);
  EXPECT_EQ(tour.tree_edges, 34);
}

TEST(TourBound, StartOutsideTheCellsIsRejected) {
  const ts::Grid g = handMade(2, 1, {{0, 1}});
  // On the wall between the two cells, and beyond the map.
  EXPECT_THROW(ts::cellGraph(g, ts::MazeLayout{}, {0.75, 0.4}), ts::MapError);
  EXPECT_THROW(ts::cellGraph(g, ts::MazeLayout{}, {3.0, 0.4}), ts::MapError);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
