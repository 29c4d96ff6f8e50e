// The generated layouts (loops, rooms, caves, wide corridors, start headings) and what the tour
// bound makes of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavo_maze_sim/coverage.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
#include "tavo_maze_sim/planner.h"
#include "tavo_maze_sim/tour_bound.h"

namespace ts = tavo_maze_sim;
using ts::Grid;

namespace {

constexpr double kRobot = 0.105;             // m, the simulated robot's radius
constexpr double kInflation = 0.105 + 0.02;  // m, what the simulator's planner keeps clear

// Whether no blocked cell's square comes nearer than `radius` to (x, y).
bool discClear(const Grid& g, double x, double y, double radius) {
  const double res = g.resolution();
  for (int j = g.cellY(y - radius) - 1; j <= g.cellY(y + radius) + 1; ++j)
    for (int i = g.cellX(x - radius) - 1; i <= g.cellX(x + radius) + 1; ++i) {
      if (!g.blocked(i, j)) continue;
      const double cx = g.originX() + i * res, cy = g.originY() + j * res;
      const double dx = std::max({cx - x, 0.0, x - (cx + res)});
      const double dy = std::max({cy - y, 0.0, y - (cy + res)});
      if (std::hypot(dx, dy) < radius) return false;
    }
  return true;
}

// Free cells that no disc of radius kStartClearance touches while its centre moves from the
// start through positions where the planner's inflation disc fits. Zero: the robot gets near
// every free cell.
int cellsOutOfReach(const Grid& g, const ts::Pose& start) {
  const int w = g.width(), n = g.size();
  std::vector<uint8_t> fits(n, 0), reached(n, 0), near(n, 0);
  for (int k = 0; k < n; ++k)
    fits[k] =
        !g.blocked(k % w, k / w) && discClear(g, g.centerX(k % w), g.centerY(k / w), kInflation);
  const int s = g.index(g.cellX(start.x), g.cellY(start.y));
  std::vector<int> todo{s};
  reached[s] = 1;
  while (!todo.empty()) {
    const int k = todo.back();
    todo.pop_back();
    const int i = k % w, j = k / w;
    const int ni[4] = {i + 1, i - 1, i, i}, nj[4] = {j, j, j + 1, j - 1};
    for (int m = 0; m < 4; ++m)
      if (g.inBounds(ni[m], nj[m]) && fits[g.index(ni[m], nj[m])] &&
          !reached[g.index(ni[m], nj[m])]) {
        reached[g.index(ni[m], nj[m])] = 1;
        todo.push_back(g.index(ni[m], nj[m]));
      }
  }
  const int reach = static_cast<int>(std::ceil(ts::kStartClearance / g.resolution())) + 1;
  for (int k = 0; k < n; ++k) {
    if (!reached[k]) continue;
    for (int dj = -reach; dj <= reach; ++dj)
      for (int di = -reach; di <= reach; ++di) {
        const int i = k % w + di, j = k / w + dj;
        // The disc touches the cell's square.
        const double dx = std::max(0.0, (std::abs(di) - 0.5) * g.resolution());
        const double dy = std::max(0.0, (std::abs(dj) - 0.5) * g.resolution());
        if (g.inBounds(i, j) && std::hypot(dx, dy) < ts::kStartClearance) near[g.index(i, j)] = 1;
      }
  }
  int out = 0;
  for (int k = 0; k < n; ++k) out += !g.blocked(k % w, k / w) && !near[k];
  return out;
}

ts::MazeShape shapeOf(int rows, int cols, uint32_t seed) {
  ts::MazeShape s;
  s.rows = rows;
  s.cols = cols;
  s.seed = seed;
  return s;
}

// rows x cols cells of 1 m pitch: 20 x 14 m for 14 x 20.
ts::MazeShape officeShape(int rows, int cols, uint32_t seed) {
  ts::MazeShape s = shapeOf(rows, cols, seed);
  s.kind = ts::MazeKind::kOffice;
  s.corridor = 0.9;
  return s;
}

struct Layout {
  const char* name;
  ts::MazeShape shape;
  bool lattice;
  bool tree;  // the cell graph has no loop
};

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  auto add = [&](const char* name, ts::MazeShape s, bool lattice, bool tree) {
    out.push_back({name, s, lattice, tree});
  };
  ts::MazeShape s = shapeOf(8, 8, 1);
  add("perfect", s, true, true);
  s.loops = 0.3;
  add("loops 0.3", s, true, false);
  s.loops = 1.0;
  add("every inner wall knocked out", s, true, false);
  s = shapeOf(8, 8, 1);
  s.rooms = 4;
  add("4 rooms", s, true, false);
  s = shapeOf(10, 10, 1);
  s.rooms = 6;
  s.loops = 0.2;
  s.furniture = 1.0;
  add("6 rooms, loops, full furniture", s, true, false);
  s = shapeOf(5, 5, 1);
  s.corridor = 1.2;
  add("1.2 m corridors", s, true, true);
  s.rooms = 2;
  s.corridor = 0.9;
  s.wall = 0.15;
  add("0.9 m corridors with rooms", s, true, false);
  s = shapeOf(8, 8, 1);
  s.kind = ts::MazeKind::kCave;
  add("cave", s, false, false);
  s = shapeOf(16, 16, 1);
  s.kind = ts::MazeKind::kCave;
  s.cave_fill = 0.5;
  add("large rocky cave", s, false, false);
  s = shapeOf(6, 6, 1);
  s.kind = ts::MazeKind::kCave;
  s.corridor = 1.2;
  add("cave of wide blobs", s, false, false);
  add("24 x 24 maze", shapeOf(24, 24, 1), true, true);
  s = shapeOf(12, 12, 1);
  s.corridor = 0.7;
  add("0.7 m corridors", s, true, true);
  add("office", officeShape(14, 20, 1), false, false);
  s = officeShape(24, 24, 1);
  s.furniture = 1.0;
  add("large office, full furniture", s, false, false);
  s = officeShape(20, 20, 1);
  s.kind = ts::MazeKind::kHall;
  add("hall", s, false, false);
  return out;
}

}  // namespace

TEST(MazeLayouts, EveryFreeCellIsReachableAndTheStartIsClear) {
  for (const Layout& base : layouts())
    for (uint32_t seed : {1u, 2u, 3u}) {
      Layout l = base;
      l.shape.seed = seed;
      SCOPED_TRACE(std::string(l.name) + ", seed " + std::to_string(seed));
      const ts::Maze maze = ts::generateMaze(l.shape);
      const Grid& g = maze.grid;
      // Seeded: the same shape gives the same maze.
      EXPECT_EQ(ts::generateMaze(l.shape).grid.cells(), g.cells());
      EXPECT_TRUE(discClear(g, maze.start.x, maze.start.y, ts::kStartClearance));
      const ts::Coverage cov(g, {maze.start.x, maze.start.y});
      EXPECT_EQ(cov.reachableCount(), g.countFree());
      // The outer wall is closed all round.
      const int tc = static_cast<int>(std::lround(l.shape.wall / l.shape.resolution));
      int open_border = 0;
      for (int j = 0; j < g.height(); ++j)
        for (int i = 0; i < g.width(); ++i)
          if (i < tc || j < tc || i >= g.width() - tc || j >= g.height() - tc)
            open_border += !g.blocked(i, j);
      EXPECT_EQ(open_border, 0);
      ts::MazeLayout layout{l.shape.corridor, l.shape.wall};
      if (l.lattice) {
        // Every cell is linked into the graph, and the planner finds a way to each centre past
        // the furniture.
        const ts::CellGraph graph = ts::cellGraph(g, layout, {maze.start.x, maze.start.y});
        EXPECT_EQ(ts::latticeMismatch(g, layout, graph, {maze.start.x, maze.start.y}), "");
        const ts::Tour tour = ts::depthFirstTour(graph);
        EXPECT_EQ(tour.reachable, l.shape.rows * l.shape.cols);
        EXPECT_EQ(tour.shortest(), l.tree);
        const ts::Planner planner(g, kInflation);
        int unplannable = 0;
        for (int k = 0; k < graph.cols * graph.rows; ++k)
          unplannable +=
              planner.plan({maze.start.x, maze.start.y}, graph.centre(k, g, layout)).status !=
              ts::PlanStatus::kOk;
        EXPECT_EQ(unplannable, 0);
      } else {
        // No cell graph fits a cave: the tour bound must say so.
        std::string mismatch;
        try {
          const auto graph = ts::cellGraph(g, layout, {maze.start.x, maze.start.y});
          mismatch = ts::latticeMismatch(g, layout, graph, {maze.start.x, maze.start.y});
        } catch (const ts::MapError& e) {
          mismatch = e.what();
        }
        EXPECT_NE(mismatch, "");
        if (l.shape.kind == ts::MazeKind::kCave) {
          // Irregular, not an open box: a good share is rock.
          EXPECT_LT(g.countFree(), 0.8 * g.size());
          EXPECT_GT(g.countFree(), 0.2 * g.size());
        } else {
          // A floor plan is mostly floor.
          EXPECT_GT(g.countFree(), 0.5 * g.size());
        }
        // The robot can get near every free cell.
        EXPECT_EQ(cellsOutOfReach(g, maze.start), 0);
      }
    }
}

TEST(MazeLayouts, WallsStandWhereTheLayoutPutsThem) {
  // 6 x 6 cells of 12 px with 2 px walls. Counted from the grid: open passages (the middle
  // pixel of the wall between two cells is free), inner corners, furniture.
  struct Case {
    const char* name;
    double loops;
    int rooms;
    double furniture;
    int passages_min, passages_max;  // of 60 inner walls
  } cases[] = {
      {"perfect", 0.0, 0, 0.5, 35, 35},                 // a spanning tree of 36 cells
      {"a quarter knocked out", 0.25, 0, 0.5, 41, 41},  // 35 + round(0.25 * 25)
      {"all knocked out", 1.0, 0, 0.5, 60, 60},
      {"rooms, bare", 0.0, 3, 0.0, 36, 60},
      {"rooms, furnished", 0.0, 3, 1.0, 36, 60},
  };
  const int cc = 12, tc = 2, pitch = 14, n = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::MazeShape s = shapeOf(n, n, 5);
    s.loops = c.loops;
    s.rooms = c.rooms;
    s.furniture = c.furniture;
    const Grid g = ts::generateMaze(s).grid;
    auto open_east = [&](int r, int col) {
      return !g.blocked(tc + col * pitch + cc, tc + r * pitch + cc / 2);
    };
    auto open_north = [&](int r, int col) {
      return !g.blocked(tc + col * pitch + cc / 2, tc + r * pitch + cc);
    };
    int passages = 0;
    for (int r = 0; r < n; ++r)
      for (int col = 0; col < n; ++col) {
        passages += col + 1 < n && open_east(r, col);
        passages += r + 1 < n && open_north(r, col);
      }
    EXPECT_GE(passages, c.passages_min);
    EXPECT_LE(passages, c.passages_max);
    int room_corners = 0, blocked_in_cells = 0, furnished = 0;
    for (int r = 0; r + 1 < n; ++r)
      for (int col = 0; col + 1 < n; ++col) {
        const int pi = tc + col * pitch + cc, pj = tc + r * pitch + cc;
        const bool ringed = open_east(r, col) && open_east(r + 1, col) && open_north(r, col) &&
                            open_north(r, col + 1);
        if (c.rooms == 0) {
          // Without rooms a corner stays wall, even with all four walls around it gone.
          EXPECT_TRUE(g.blocked(pi, pj)) << r << "," << col;
          continue;
        }
        if (!ringed) continue;
        ++room_corners;
        // Furniture reaches out of the corner into the cells around it.
        const bool block = g.blocked(pi - 1, pj - 1) && g.blocked(pi + tc, pj + tc);
        furnished += block;
        if (!block) {
          EXPECT_FALSE(g.blocked(pi, pj)) << "a room's corner is open floor";
        }
      }
    for (int r = 0; r < n; ++r)
      for (int col = 0; col < n; ++col)
        for (int j = 0; j < cc; ++j)
          for (int i = 0; i < cc; ++i)
            blocked_in_cells += g.blocked(tc + col * pitch + i, tc + r * pitch + j);
    if (c.rooms > 0) {
      EXPECT_GE(room_corners, c.rooms);  // a room has at least 2 x 2 cells
    }
    if (c.furniture == 1.0) {
      EXPECT_EQ(furnished, room_corners);
      EXPECT_GT(blocked_in_cells, 0);
    } else {
      EXPECT_EQ(furnished, 0);
      EXPECT_EQ(blocked_in_cells, 0);
    }
  }
}

TEST(MazeLayouts, StartHeading) {
  ts::MazeShape s = shapeOf(6, 6, 3);
  EXPECT_DOUBLE_EQ(ts::generateMaze(s).start.theta, 0.0);
  s.start_heading = M_PI / 2;
  EXPECT_DOUBLE_EQ(ts::generateMaze(s).start.theta, M_PI / 2);
  s.start_heading = 1.5 * M_PI;
  EXPECT_NEAR(ts::generateMaze(s).start.theta, -M_PI / 2, 1e-12);
  // Facing a wall: along the heading the nearest blocked cell is no farther than along any other
  // axis direction, in a lattice (a wall half a corridor ahead) and in a cave.
  ts::MazeShape cave = shapeOf(8, 8, 2);
  cave.kind = ts::MazeKind::kCave;
  ts::MazeShape wide = shapeOf(4, 4, 7);
  wide.corridor = 1.2;
  for (ts::MazeShape shape : {shapeOf(6, 6, 3), wide, cave}) {
    shape.start_facing_wall = true;
    shape.start_heading = 0.3;  // overruled
    const ts::Maze m = ts::generateMaze(shape);
    auto ahead = [&](double a) {
      double d = 0.0;
      while (!m.grid.blockedAt(m.start.x + d * std::cos(a), m.start.y + d * std::sin(a))) d += 0.01;
      return d;
    };
    const double d = ahead(m.start.theta);
    EXPECT_NEAR(std::fmod(std::abs(m.start.theta), M_PI / 2), 0.0, 1e-12);
    for (int k = 0; k < 4; ++k) EXPECT_LE(d, ahead(k * M_PI / 2) + 0.011);
    if (shape.kind == ts::MazeKind::kLattice) {
      EXPECT_NEAR(d, 0.5 * shape.corridor, 0.011);
    }
    EXPECT_GT(d, kRobot);
  }
  // The heading survives the map file.
  char dir[] = "/tmp/tavo_maze_layouts_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string yaml = std::string(dir) + "/m.yaml";
  s.start_heading = 2.0;
  const ts::Maze m = ts::generateMaze(s);
  ts::saveMap(yaml, m.grid, m.start);
  const auto loaded = ts::loadMap(yaml);
  ASSERT_TRUE(loaded.start.has_value());
  EXPECT_NEAR(loaded.start->theta, 2.0, 1e-6);
  EXPECT_EQ(loaded.grid.cells(), m.grid.cells());
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST(MazeLayouts, ShippedMazesComeOutOfTheGenerator) {
  // The generator was extended; the perfect mazes of the README's commands must not change.
  for (int n : {4, 8, 16}) {
    SCOPED_TRACE(n);
    const auto shipped = ts::loadMap(std::string(MAPS_DIR) + "/maze_" + std::to_string(n) + "x" +
                                     std::to_string(n) + ".yaml");
    const ts::Maze m = ts::generateMaze(shapeOf(n, n, n));
    EXPECT_EQ(m.grid.cells(), shipped.grid.cells());
    ASSERT_TRUE(shipped.start.has_value());
    EXPECT_NEAR(m.start.x, shipped.start->x, 1e-9);
    EXPECT_NEAR(m.start.y, shipped.start->y, 1e-9);
  }
}

TEST(MazeLayouts, BadShapesAreRefused) {
  struct Case {
    const char* name;
    ts::MazeShape shape;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change) {
    ts::MazeShape s = shapeOf(4, 4, 1);
    change(s);
    cases.push_back({name, s});
  };
  add("negative loops", [](ts::MazeShape& s) { s.loops = -0.1; });
  add("loops above 1", [](ts::MazeShape& s) { s.loops = 1.5; });
  add("NaN loops", [](ts::MazeShape& s) { s.loops = NAN; });
  add("negative rooms", [](ts::MazeShape& s) { s.rooms = -1; });
  add("more rooms than fit", [](ts::MazeShape& s) { s.rooms = 5; });
  add("rooms in a single row", [](ts::MazeShape& s) {
    s.rows = 1;
    s.rooms = 1;
  });
  add("furniture above 1", [](ts::MazeShape& s) { s.furniture = 2.0; });
  add("NaN furniture", [](ts::MazeShape& s) { s.furniture = NAN; });
  add("cave fill too low", [](ts::MazeShape& s) {
    s.kind = ts::MazeKind::kCave;
    s.cave_fill = 0.1;
  });
  add("cave fill too high", [](ts::MazeShape& s) {
    s.kind = ts::MazeKind::kCave;
    s.cave_fill = 0.9;
  });
  add("cave with rooms", [](ts::MazeShape& s) {
    s.kind = ts::MazeKind::kCave;
    s.rooms = 1;
  });
  add("cave too small for the robot", [](ts::MazeShape& s) {
    s.kind = ts::MazeKind::kCave;
    s.rows = s.cols = 1;
    s.corridor = 0.2;
  });
  add("infinite heading", [](ts::MazeShape& s) { s.start_heading = INFINITY; });
  add("office smaller than one band of rooms", [](ts::MazeShape& s) {
    s.kind = ts::MazeKind::kOffice;
    s.rows = s.cols = 6;
    s.corridor = 0.9;
  });
  add("office too narrow for a room beside its corridor", [](ts::MazeShape& s) {
    s.kind = ts::MazeKind::kOffice;
    s.rows = 10;
    s.cols = 3;
    s.corridor = 0.9;
  });
  add("office with lattice rooms", [](ts::MazeShape& s) {
    s = officeShape(14, 20, 1);
    s.rooms = 2;
  });
  add("hall smaller than 4 m", [](ts::MazeShape& s) { s.kind = ts::MazeKind::kHall; });
  add("hall with loops", [](ts::MazeShape& s) {
    s = officeShape(20, 20, 1);
    s.kind = ts::MazeKind::kHall;
    s.loops = 0.2;
  });
  for (const Case& c : cases)
    EXPECT_THROW(ts::generateMaze(c.shape), std::invalid_argument) << c.name;
}

namespace {

// Free cells in a straight line through (x, y) along (dx, dy), both ways, times the resolution:
// the free width there, m.
double freeRun(const Grid& g, double x, double y, double dx, double dy) {
  const int i = g.cellX(x), j = g.cellY(y);
  if (g.blocked(i, j)) return 0.0;
  int n = 1;
  for (int s : {-1, 1})
    for (int k = 1; !g.blocked(i + s * k * static_cast<int>(dx), j + s * k * static_cast<int>(dy));
         ++k)
      ++n;
  return n * g.resolution();
}

int blockedIn(const Grid& g, const ts::PlanRect& r) {
  int n = 0;
  for (int j = g.cellY(r.y0 + 1e-6); j < g.cellY(r.y1 - 1e-6) + 1; ++j)
    for (int i = g.cellX(r.x0 + 1e-6); i < g.cellX(r.x1 - 1e-6) + 1; ++i) n += g.blocked(i, j);
  return n;
}

double area(const ts::PlanRect& r) { return (r.x1 - r.x0) * (r.y1 - r.y0); }

}  // namespace

TEST(MazeLayouts, OfficeRoomsOpenThroughDoorwaysOfADoorsWidth) {
  struct Case {
    const char* name;
    int rows, cols;
    double furniture;
  } cases[] = {
      {"20 x 14 m", 14, 20, 0.5},        {"24 x 24 m", 24, 24, 0.5},
      {"bare rooms", 14, 20, 0.0},       {"full furniture", 14, 20, 1.0},
      {"one band of rooms", 7, 16, 0.5},
  };
  for (const Case& c : cases)
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      ts::MazeShape s = officeShape(c.rows, c.cols, seed);
      s.furniture = c.furniture;
      const ts::Maze m = ts::generateMaze(s);
      const Grid& g = m.grid;
      ASSERT_GE(m.rooms.size(), 2u);
      // Every room has a doorway to the corridor, some one more to the next room.
      ASSERT_GE(m.doors.size(), m.rooms.size());
      const double res = g.resolution();
      for (const ts::PlanRect& d : m.doors) {
        const bool across_x = d.x1 - d.x0 > d.y1 - d.y0;  // a gap in a wall along x
        const double cx = 0.5 * (d.x0 + d.x1), cy = 0.5 * (d.y0 + d.y1);
        // Along the wall the gap is as wide as a door, with wall on both sides; across it the
        // floor goes on into the rooms or corridor on either side.
        const double width = freeRun(g, cx, cy, across_x, !across_x);
        EXPECT_GE(width, 0.8 - 1e-9) << "door at " << cx << ", " << cy;
        EXPECT_LE(width, 1.0 + 1e-9) << "door at " << cx << ", " << cy;
        EXPECT_GT(freeRun(g, cx, cy, !across_x, across_x), 1.5) << "door at " << cx << ", " << cy;
        EXPECT_EQ(blockedIn(g, d), 0) << "door at " << cx << ", " << cy;
      }
      int furnished = 0;
      for (const ts::PlanRect& r : m.rooms) {
        const double blocked = blockedIn(g, r) * res * res;
        // Furniture leaves most of a room free, and nothing walls a room off: a room the robot
        // could not enter would have been turned into wall.
        EXPECT_LT(blocked, 0.5 * area(r)) << "room at " << r.x0 << ", " << r.y0;
        EXPECT_GE(r.x1 - r.x0, 2.4 - 1e-9);
        EXPECT_GE(r.y1 - r.y0, 2.4 - 1e-9);
        // The corners the robot's disc cannot reach are wall; anything more is furniture.
        furnished += blocked > 0.2;
      }
      if (c.furniture == 0.0) {
        EXPECT_EQ(furnished, 0);
      } else if (c.furniture == 1.0) {
        EXPECT_EQ(furnished, static_cast<int>(m.rooms.size()));
      } else {
        EXPECT_GT(furnished, 0);
      }
    }
}

TEST(MazeLayouts, HallIsOpenWithPillarsAndAFewWalls) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    ts::MazeShape s = officeShape(20, 20, seed);
    s.kind = ts::MazeKind::kHall;
    const ts::Maze m = ts::generateMaze(s);
    const Grid& g = m.grid;
    // Blocked pieces standing free of the outer wall: the pillars, and the walls not joined to
    // it.
    std::vector<uint8_t> done(g.size(), 0);
    int free_standing = 0;
    for (int k = 0; k < g.size(); ++k) {
      if (done[k] || !g.blocked(k % g.width(), k / g.width())) continue;
      bool touches_border = false;
      std::vector<int> todo{k};
      done[k] = 1;
      while (!todo.empty()) {
        const int q = todo.back();
        todo.pop_back();
        const int i = q % g.width(), j = q / g.width();
        const int ni[4] = {i + 1, i - 1, i, i}, nj[4] = {j, j, j + 1, j - 1};
        for (int n = 0; n < 4; ++n) {
          if (!g.inBounds(ni[n], nj[n])) {
            touches_border = true;
            continue;
          }
          const int b = g.index(ni[n], nj[n]);
          if (!done[b] && g.blocked(ni[n], nj[n])) {
            done[b] = 1;
            todo.push_back(b);
          }
        }
      }
      free_standing += !touches_border;
    }
    // 20 m with pillars every 3-4.5 m: at least 4 x 4 of them, less those kept off the start
    // and any that a wall runs into.
    EXPECT_GE(free_standing, 12);
    EXPECT_GT(g.countFree(), 0.7 * g.size());
    // Open: somewhere a clear line runs 6 m and more.
    double longest = 0.0;
    for (double y = 1.0; y < 19.0; y += 0.5) longest = std::max(longest, freeRun(g, 10.0, y, 1, 0));
    EXPECT_GT(longest, 6.0);
    EXPECT_TRUE(discClear(g, m.start.x, m.start.y, 0.9));
  }
}

TEST(TourBoundOnLayouts, LoopsGiveALowerBoundAndStrayFreeSpaceIsNamed) {
  ts::MazeShape s = shapeOf(8, 8, 4);
  const ts::MazeLayout layout;
  const ts::Tour tree =
      ts::depthFirstTour(ts::cellGraph(ts::generateMaze(s).grid, layout, {0.4, 0.4}));
  EXPECT_TRUE(tree.shortest());
  EXPECT_EQ(tree.graph_edges, 63);
  s.loops = 0.5;
  const Grid looped = ts::generateMaze(s).grid;
  const ts::Tour loops = ts::depthFirstTour(ts::cellGraph(looped, layout, {0.4, 0.4}));
  EXPECT_FALSE(loops.shortest());
  EXPECT_EQ(loops.graph_edges, 63 + static_cast<int>(std::lround(0.5 * (112 - 63))));
  EXPECT_EQ(loops.tree_edges, 63);
  EXPECT_GE(loops.steps(), loops.tree_edges);  // the lower bound is below the tour

  // Free space in a closed wall that does not reach its middle (so no link) is counted as
  // lying outside the lattice: 2 px wide, 3 px high.
  Grid g = ts::generateMaze(shapeOf(4, 4, 4)).grid;
  const ts::CellGraph graph = ts::cellGraph(g, layout, {0.4, 0.4});
  int c = -1, r = -1;
  for (int k = 0; k < 16 && c < 0; ++k)
    if (k % 4 < 3 &&
        std::find(graph.links[k].begin(), graph.links[k].end(), k + 1) == graph.links[k].end() &&
        !graph.links[k].empty()) {
      c = k % 4;
      r = k / 4;
    }
  ASSERT_GE(c, 0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) g.set(2 + c * 14 + 12 + i, 2 + r * 14 + j, ts::Cell::kFree);
  const ts::CellGraph same = ts::cellGraph(g, layout, {0.4, 0.4});
  EXPECT_EQ(same.links, graph.links);
  const std::string why = ts::latticeMismatch(g, layout, same, {0.4, 0.4});
  EXPECT_EQ(why.rfind("6 of ", 0), 0u) << why;
  // The right lattice with the wrong corridor width does not fit either.
  EXPECT_NE(
      ts::latticeMismatch(g, {0.5, 0.1}, ts::cellGraph(g, {0.5, 0.1}, {0.4, 0.4}), {0.4, 0.4}), "");
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
