// The frontier baseline's grid and its ray casting: evidence, growth, and scans of small worlds
// drawn with the simulator's own grid and laser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "baseline_world.h"
#include "tavo_maze_sim/baseline/evidence_grid.h"
#include "tavo_maze_sim/baseline/scan_insertion.h"

namespace tavo_maze_sim {
namespace baseline {
namespace {

// Stands for a beam that met nothing within range. Its negative is used below for a return that
// was too close, which must be treated quite differently.
const float kInf = kNoReturn;

// The index fits the grid's present extent only. After include() has grown the grid it must be
// computed again from the coordinates, as the growth test does.
int cellOf(const EvidenceGrid& g, double x, double y) { return g.index(g.cellX(x), g.cellY(y)); }

// One return outweighs two passes but not three, so a wall survives a stray beam through it. As a
// return is worth more than two passes, the long run of returns in the last case would stay ahead
// of its passes if evidence were not capped.
TEST(EvidenceGrid, ObservationsInOrderGiveTheState) {
  // H: a return ended in the cell, P: a beam passed through it.
  const struct {
    const char* seq;
    Occupancy want;
  } cases[] = {
      {"", Occupancy::kUnknown},
      {"H", Occupancy::kOccupied},
      {"P", Occupancy::kFree},
      {"HP", Occupancy::kOccupied},
      {"HPP", Occupancy::kOccupied},
      {"HPPP", Occupancy::kFree},
      {"PH", Occupancy::kOccupied},
      // Saturated free needs a few returns to turn, saturated occupied a few passes.
      {"PPPPPPPPPPPPPPPPH", Occupancy::kFree},
      {"PPPPPPPPPPPPPPPPHHHHH", Occupancy::kOccupied},
      {"HHHHHHHHPPPPPPPPPPPPP", Occupancy::kFree},
  };
  for (const auto& c : cases) {
    EvidenceGrid g;
    ASSERT_TRUE(g.include(0.0, 0.0, 0.1, 0.1));
    const int k = cellOf(g, 0.07, 0.07);
    for (const char* s = c.seq; *s; ++s) (*s == 'H' ? g.observeOccupied(k) : g.observeFree(k));
    EXPECT_EQ(g.state(k), c.want) << c.seq;
    // The count is of cells, not of observations, so a longer sequence on the same cell still
    // gives 1.
    EXPECT_EQ(g.knownCount(), *c.seq ? 1 : 0) << c.seq;
  }
}

// Evidence is placed first, then the grid grows, and the same coordinates must still find it.
// Limits such as 9.01 and -3.333 fall between cell borders, so growth has to round outwards to
// keep them inside. The last box already fits.
TEST(EvidenceGrid, GrowingKeepsEveryCellOnTheLattice) {
  const struct {
    const char* name;
    double x0, y0, x1, y1;
  } grows[] = {
      {"left", -7.3, 0.0, 0.0, 0.0},       {"right", 0.0, 0.0, 9.01, 0.0},
      {"down", 0.0, -3.333, 0.0, 0.0},     {"up", 0.0, 0.0, 0.0, 12.2},
      {"all sides", -4.0, -4.0, 4.0, 4.0}, {"inside", 0.2, 0.2, 0.3, 0.3},
  };
  for (const auto& c : grows) {
    EvidenceGrid g(0.05, 1.0);
    ASSERT_TRUE(g.include(-0.5, -0.5, 0.5, 0.5));
    const double px = 0.123, py = -0.271, qx = -0.401, qy = 0.449;
    g.observeOccupied(cellOf(g, px, py));
    g.observeFree(cellOf(g, qx, qy));
    ASSERT_TRUE(g.include(c.x0, c.y0, c.x1, c.y1)) << c.name;
    EXPECT_EQ(g.state(cellOf(g, px, py)), Occupancy::kOccupied) << c.name;
    EXPECT_EQ(g.state(cellOf(g, qx, qy)), Occupancy::kFree) << c.name;
    // Exactly two known cells means that growth neither lost evidence nor copied any of it twice.
    EXPECT_EQ(g.knownCount(), 2) << c.name;
    for (double x : {c.x0, c.x1, -0.5, 0.5})
      for (double y : {c.y0, c.y1, -0.5, 0.5})
        EXPECT_TRUE(g.inBounds(g.cellX(x), g.cellY(y))) << c.name;
    // Borders on multiples of the resolution from the frame's origin.
    EXPECT_NEAR(std::remainder(g.originX(), 0.05), 0.0, 1e-9) << c.name;
    // std::remainder() measures to the nearest multiple, so an origin a hair below a cell border
    // gives about 0 where fmod() could give about 0.05.
    EXPECT_NEAR(std::remainder(g.originY(), 0.05), 0.0, 1e-9) << c.name;
    // 0.123 lies in the cell from 0.10 to 0.15, whose centre is 0.125. A lattice shifted by growth
    // would move this centre even if the evidence had moved along with it.
    EXPECT_NEAR(g.centerX(g.cellX(px)), 0.125, 1e-9) << c.name;
  }
}

// A refused box must leave the grid as it was. The largest one is 20 km a side, which at 5 cm
// cells would be 400,000 by 400,000 cells.
TEST(EvidenceGrid, RefusesBoxesItCannotHold) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double x0, y0, x1, y1;
  } bad[] = {{"nan", nan, 0, 1, 1},
             {"inf", 0, 0, inf, 1},
             {"-inf", 0, -inf, 1, 1},
             {"beyond the memory bound", -1e4, -1e4, 1e4, 1e4}};
  for (const auto& c : bad) {
    EvidenceGrid g;
    ASSERT_TRUE(g.include(0, 0, 1, 1));
    g.observeFree(cellOf(g, 0.5, 0.5));
    const int w = g.width(), h = g.height();
    EXPECT_FALSE(g.include(c.x0, c.y0, c.x1, c.y1)) << c.name;
    EXPECT_EQ(g.width(), w) << c.name;
    EXPECT_EQ(g.height(), h) << c.name;
    EXPECT_EQ(g.state(cellOf(g, 0.5, 0.5)), Occupancy::kFree) << c.name;
  }
}

// Clearing only the cells under each beam would leave gaps between them, so the whole fan must be
// filled. The case with 180 beams doubles the spacing to 12.2 cm at 3.5 m, and the 2 m cap checks
// that clearing stops before the scan's range.
TEST(ScanInsertion, BeamsWithoutAReturnLeaveNoHoleUpToTheCap) {
  // 360 beams: 1 degree, 6.1 cm apart at 3.5 m, more than a cell.
  const struct {
    double x, y, yaw, cap;
    int beams;
  } cases[] = {
      {0.0, 0.0, 0.0, 3.5, 360}, {0.013, 0.037, 0.3, 3.5, 360}, {-2.71, 5.02, -2.0, 3.5, 360},
      {0.0, 0.0, 0.0, 2.0, 360}, {1.0, 1.0, 0.0, 3.5, 180},
  };
  for (const auto& c : cases) {
    EvidenceGrid g;
    InsertParams p;
    p.no_return_clear = c.cap;
    const InsertStats st = insertScan(g, fullTurn(c.x, c.y, c.yaw, c.beams, 3.5), p);
    EXPECT_EQ(st.beams, c.beams);
    int holes = 0, beyond = 0, occupied = 0;
    for (int j = 0; j < g.height(); ++j) {
      for (int i = 0; i < g.width(); ++i) {
        const double d = std::hypot(g.centerX(i) - c.x, g.centerY(j) - c.y);
        const Occupancy s = g.state(i, j);
        if (s == Occupancy::kOccupied) ++occupied;
        // Cells within 0.05 m of the cap are left out of both counts, since the arc cuts through
        // them and either state is acceptable there.
        if (d < c.cap - 0.05 && s != Occupancy::kFree) ++holes;
        if (d > c.cap + 0.05 && s != Occupancy::kUnknown) ++beyond;
      }
    }
    EXPECT_EQ(holes, 0) << "at (" << c.x << ", " << c.y << "), cap " << c.cap;
    EXPECT_EQ(beyond, 0) << "at (" << c.x << ", " << c.y << "), cap " << c.cap;
    // A missing return must not put a wall at the distance where clearing stops.
    EXPECT_EQ(occupied, 0) << "at (" << c.x << ", " << c.y << "), cap " << c.cap;
  }
}

// The simulator's scan of `truth` from (x, y, yaw); seen: the cells its rays crossed.
PlacedScan simScan(const Grid& truth, double x, double y, double yaw, std::vector<uint8_t>& seen) {
  PlacedScan s = fullTurn(x, y, yaw, 360, 3.5);
  // The vector must already have one entry per cell of the drawn world, as both callers provide.
  shoot(truth, s, 1.0, &seen);
  return s;
}

TEST(ScanInsertion, ScansOfADrawnWorldMatchIt) {
  const Grid truth = world(roomRows());
  const struct {
    double x, y, yaw;
  } poses[] = {
      {0.5, 0.3, 0.0}, {1.12, 0.61, 1.0}, {2.7, 0.55, -2.5}, {4.4, 0.2, 0.2}, {0.2, 0.78, 3.0}};
  for (const auto& p : poses) {
    EvidenceGrid g;
    std::vector<uint8_t> seen(truth.size(), 0);
    insertScan(g, simScan(truth, p.x, p.y, p.yaw, seen), InsertParams{});
    int free_in_wall = 0, occupied_off_wall = 0, missed = 0;
    for (int j = 0; j < truth.height(); ++j) {
      for (int i = 0; i < truth.width(); ++i) {
        // The two grids have different extents, so a cell of one is found in the other through its
        // centre in metres, never by its index.
        const int k = cellOf(g, truth.centerX(i), truth.centerY(j));
        const Occupancy s = g.state(k);
        const bool wall = truth.at(i, j) == Cell::kOccupied;
        if (wall && s == Occupancy::kFree) ++free_in_wall;
        if (!wall && s == Occupancy::kOccupied) {
          // Joining neighbouring returns may cut a corner's cell; never farther from a wall.
          bool beside = false;
          // Looks at the cell and its eight neighbours; the bounds test comes first so that cells
          // on the world's edge read nothing outside it.
          for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di)
              beside = beside || (truth.inBounds(i + di, j + dj) &&
                                  truth.at(i + di, j + dj) == Cell::kOccupied);
          if (!beside) ++occupied_off_wall;
        }
        if (seen[truth.index(i, j)] && s != Occupancy::kFree) ++missed;
      }
    }
    EXPECT_EQ(free_in_wall, 0) << "from (" << p.x << ", " << p.y << ")";
    EXPECT_EQ(occupied_off_wall, 0) << "from (" << p.x << ", " << p.y << ")";
    // Every cell the simulator's laser saw is known free to the baseline.
    EXPECT_EQ(missed, 0) << "from (" << p.x << ", " << p.y << ")";
  }
}

TEST(ScanInsertion, WallFacesSeenAtRangeAreClosedLines) {
  // A wall across the laser's view 3.4 m ahead: its returns lie 6 cm apart, more than a cell.
  std::vector<std::string> rows(72, "#......................................#");
  // The first row drawn is the top of the world, j = 71. The face of that wall is at y = 3.55 m,
  // 3.42 m from the robot at y = 0.13 m.
  rows.front() = rows.back() = std::string(40, '#');
  const Grid truth = world(rows);
  std::vector<uint8_t> seen(truth.size(), 0);
  EvidenceGrid g;
  insertScan(g, simScan(truth, 1.0, 0.13, M_PI / 2, seen), InsertParams{});
  int gaps = 0;
  // These columns reach 0.5 m to either side of the robot at x = 1 m. Their farthest point is
  // about 3.46 m away, still inside the 3.5 m range, so each of them should have been seen.
  for (int i = 10; i < 30; ++i)
    if (g.state(cellOf(g, truth.centerX(i), truth.centerY(71))) != Occupancy::kOccupied) ++gaps;
  EXPECT_EQ(gaps, 0);
}

// Unlike a beam without a return, these must not clear their path: a return that is too close may
// come from an obstacle right there. They are counted as skipped and the cells stay unknown.
TEST(ScanInsertion, BeamsThatSayNothingMarkNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float range;
  } cases[] = {{"NaN", nan}, {"too close (-inf)", -kInf}, {"below range_min", 0.05f}};
  for (const auto& c : cases) {
    EvidenceGrid g;
    PlacedScan s = fullTurn(0.0, 0.0, 0.0, 4, 3.5);
    s.ranges.assign(4, c.range);
    const InsertStats st = insertScan(g, s, InsertParams{});
    EXPECT_EQ(st.beams, 0) << c.name;
    EXPECT_EQ(st.skipped, 4) << c.name;
    EXPECT_EQ(g.knownCount(), 0) << c.name;
  }
}

TEST(ScanInsertion, ScansWithBadGeometryChangeNothing) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    PlacedScan scan;
  };
  std::vector<Case> cases;
  // Every case starts from a usable scan with all returns at 1 m and spoils one thing, so a
  // refusal can only come from that edit.
  auto with = [&](const char* name, auto edit) {
    PlacedScan s = fullTurn(0.0, 0.0, 0.0, 360, 3.5);
    s.ranges.assign(360, 1.0f);
    edit(s);
    cases.push_back({name, s});
  };
  with("increment 0", [](PlacedScan& s) { s.angle_increment = 0.0; });
  with("negative increment", [](PlacedScan& s) { s.angle_increment = -0.01; });
  with("NaN increment", [&](PlacedScan& s) { s.angle_increment = nan; });
  with("NaN pose", [&](PlacedScan& s) { s.x = nan; });
  with("infinite yaw", [](PlacedScan& s) { s.yaw = std::numeric_limits<double>::infinity(); });
  with("no ranges", [](PlacedScan& s) { s.ranges.clear(); });
  with("range_max 0", [](PlacedScan& s) { s.range_max = 0.0; });
  for (const Case& c : cases) {
    EvidenceGrid g;
    const InsertStats st = insertScan(g, c.scan, InsertParams{});
    EXPECT_EQ(st.rays, 0) << c.name;
    EXPECT_EQ(g.knownCount(), 0) << c.name;
    // A size of 0 shows that the geometry is checked before the grid grows. Growing first, with a
    // NaN or infinite pose, would have to work out a box from values that have no cell.
    EXPECT_EQ(g.size(), 0) << c.name;
  }
}

TEST(ScanInsertion, FootprintClearsTheRobotsDisc) {
  EvidenceGrid g;
  clearFootprint(g, 1.0, 1.0, 0.105);
  int inside = 0;
  for (int j = 0; j < g.height(); ++j) {
    for (int i = 0; i < g.width(); ++i) {
      const bool in = std::hypot(g.centerX(i) - 1.0, g.centerY(j) - 1.0) <= 0.105;
      EXPECT_EQ(g.state(i, j), in ? Occupancy::kFree : Occupancy::kUnknown) << i << ", " << j;
      inside += in;
    }
  }
  // Guards against a grid that is empty or too small, where the loops above would check little or
  // nothing and still pass.
  EXPECT_GT(inside, 10);
}

}  // namespace
}  // namespace baseline
}  // namespace tavo_maze_sim
