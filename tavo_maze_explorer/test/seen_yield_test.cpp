// Whether a look from a place could still add area to the seen record, without ROS: rooms drawn
// cell by cell, with the unknown left where a real record leaves it after the last growth (the
// rim in front of a wall, a gap between a wall's returns, the inside of furniture) and where a
// way on is still to be seen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "seen_fill.h"
#include "tavo_maze_explorer/seen_yield.h"

using namespace tavo_maze_explorer::gap;
using seen_fill_fixture::fill;

namespace {

constexpr double kRes = 0.05;

// A 3 m x 2 m room, walls one cell thick, unknown all round outside it.
seen_grid room() {
  seen_grid g(kRes);
  fill(g, 0.0, 0.0, 3.0, 2.0, seen::free);
  fill(g, -kRes, -kRes, 3.0 + kRes, 0.0, seen::occupied);
  fill(g, -kRes, 2.0, 3.0 + kRes, 2.0 + kRes, seen::occupied);
  fill(g, -kRes, 0.0, 0.0, 2.0, seen::occupied);
  fill(g, 3.0, 0.0, 3.0 + kRes, 2.0, seen::occupied);
  return g;
}

struct yield_case {
  std::string name;
  void (*change)(seen_grid&);
  point from;
  double range;
  bool opens;
};

TEST(SeenYield, ALookAddsAreaOnlyWhereUnknownSpaceOpensUp) {
  const std::vector<yield_case> cases = {
      {"closed room", [](seen_grid&) {}, {1.5, 1.0}, 3.5, false},
      {"door of 0.6 m to the unknown",
       [](seen_grid& g) { fill(g, 3.0, 0.7, 3.0 + kRes, 1.3, seen::unknown); },
       {2.5, 1.0},
       3.5,
       true},
      // The unknown beyond that door lies 1.5 m past the range.
      {"door out of range",
       [](seen_grid& g) { fill(g, 3.0, 0.7, 3.0 + kRes, 1.3, seen::unknown); },
       {0.5, 1.0},
       1.0,
       false},
      // Grazing beams left two rows of cells in front of the east wall unknown.
      {"unknown rim in front of a wall",
       [](seen_grid& g) { fill(g, 2.9, 0.0, 3.0, 2.0, seen::unknown); },
       {2.5, 1.0},
       3.5,
       false},
      // Gaps of one and of two cells between the east wall's returns.
      {"gaps between a wall's returns",
       [](seen_grid& g) {
         fill(g, 3.0, 0.5, 3.0 + kRes, 0.5 + kRes, seen::unknown);
         fill(g, 3.0, 1.2, 3.0 + kRes, 1.3, seen::unknown);
       },
       {2.7, 1.0},
       3.5,
       false},
      // A desk of 0.5 m x 0.4 m, its inside unknown, a gap of two cells in its west face.
      {"inside of a desk",
       [](seen_grid& g) {
         fill(g, 1.0, 0.8, 1.5, 1.2, seen::occupied);
         fill(g, 1.05, 0.85, 1.45, 1.15, seen::unknown);
         fill(g, 1.0, 0.95, 1.05, 1.05, seen::unknown);
       },
       {0.6, 1.0},
       3.5,
       false},
      // A side room of 1 m x 1 m north of the room, its walls and the floor round it seen, its
      // inside unknown, its door of 0.4 m in the room's north wall: space to see, not a pocket.
      {"side room through a door",
       [](seen_grid& g) {
         fill(g, 0.5, 2.0 + kRes, 2.5, 3.5, seen::free);
         fill(g, 0.85, 2.0, 1.95, 3.1, seen::occupied);
         fill(g, 0.9, 2.0 + kRes, 1.9, 3.05, seen::unknown);
         fill(g, 1.2, 2.0, 1.6, 2.0 + kRes, seen::unknown);
       },
       {1.4, 1.5},
       3.5,
       true},
      // The room's south-east corner cut off by a wall of cells joined only at their corners,
      // unknown behind it and out through the east wall: no line from the room gets through.
      {"diagonal wall",
       [](seen_grid& g) {
         for (int i = 0; i < 20; ++i) {
           for (int j = 0; j < 20; ++j) {
             const point c{2.0 + (i + 0.5) * kRes, (j + 0.5) * kRes};
             g.mark(g.cell_of(c), i == j ? seen::occupied : i > j ? seen::unknown : seen::free);
           }
         }
         fill(g, 3.0, 0.0, 3.0 + kRes, 1.0, seen::unknown);
       },
       {1.5, 1.5},
       3.5,
       false},
  };
  for (const yield_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g = room();
    c.change(g);
    seen_yield y;
    y.compute(g);
    EXPECT_EQ(y.opens(c.from, c.range), c.opens);
  }
}

TEST(SeenYield, BadInputAndAnEmptyRecord) {
  seen_yield y;
  y.compute(seen_grid(kRes));
  EXPECT_TRUE(y.opens({0.0, 0.0}, 3.5)) << "nothing seen: all of it is still to see";
  const seen_grid g = room();
  y.compute(g);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(y.opens({nan, 1.0}, 3.5));
  EXPECT_FALSE(y.opens({1.5, 1.0}, 0.0));
  EXPECT_FALSE(y.opens({1.5, 1.0}, -1.0));
  EXPECT_FALSE(y.opens({1.5, 1.0}, inf));
  // Outside the room, in the unknown around it: open at once.
  EXPECT_TRUE(y.opens({-2.0, -2.0}, 0.1));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
