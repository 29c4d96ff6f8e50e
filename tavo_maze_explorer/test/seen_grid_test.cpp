// gap's seen record without ROS: which cells a scan marks free, occupied or leaves unknown, for
// beams with and without returns, fans wide enough to leave holes between their rays, and the
// tiles it allocates as the explored area grows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavo_maze_explorer/seen_grid.h"

using namespace tavo_maze_explorer::gap;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

scan_view view_of(const std::vector<float>& ranges, double angle_min, double increment,
                  double range_min = 0.12, double range_max = 3.5) {
  scan_view v;
  v.angle_min = angle_min;
  v.angle_increment = increment;
  v.range_min = range_min;
  v.range_max = range_max;
  v.ranges = &ranges;
  return v;
}

// What a single beam along +x from (0.025, 0.025) leaves in the cells along it.
struct beam_case {
  std::string name;
  float range;
  double cap;
  double free_to;       // cells with centres short of this are free [m]
  bool occupied_at;     // the cell at `free_to` is occupied
  double unknown_from;  // cells from here on stay unknown [m]
};

TEST(SeenGrid, OneBeamMarksFreeAlongAndOccupiedAtItsReturnOnly) {
  const std::vector<beam_case> cases = {
      {"return at 1 m", 1.0f, 3.5, 1.0, true, 1.05},
      {"no return: clears to the cap", kInf, 2.0, 2.0, false, 2.05},
      {"NaN: clears to the cap, never a wall", kNaN, 1.5, 1.5, false, 1.55},
      {"beyond range_max: as no return", 5.0f, 3.0, 3.0, false, 3.05},
      {"cap above range_max: range_max bounds it", kInf, 10.0, 3.5, false, 3.55},
  };
  for (const beam_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g(0.05);
    const std::vector<float> r{c.range};
    g.add_scan({0.025, 0.025, 0.0}, view_of(r, 0.0, 0.01), c.cap);
    for (double x = 0.025; x < c.free_to - 0.05; x += 0.05) {
      EXPECT_EQ(g.at(point{x, 0.025}), seen::free) << "x " << x;
    }
    EXPECT_EQ(g.at(point{c.free_to + 0.01, 0.025}) == seen::occupied, c.occupied_at);
    EXPECT_EQ(g.at(point{c.unknown_from + 0.03, 0.025}), seen::unknown);
    EXPECT_EQ(g.occupied_cells(), c.occupied_at ? 1u : 0u);
    // Beside the beam nothing is known.
    EXPECT_EQ(g.at(point{0.5, 0.3}), seen::unknown);
  }
}

// Dropouts (no return, +inf or NaN) where a wall stands: a firm wall (two scans returned from it)
// or one this scan returns from stays, and the space behind it stays unknown, or a laser that
// drops out on some walls would show the whole maze behind them as seen.
TEST(SeenGrid, ABeamWithoutAReturnStopsAtAWall) {
  struct wall_case {
    std::string name;
    float dropout;
    bool same_scan;  // the wall is this scan's return; else two earlier scans returned from it
  };
  const std::vector<wall_case> cases = {
      {"+inf at a wall seen before", kInf, false},
      {"NaN at a wall seen before", kNaN, false},
      {"+inf beside a return from the wall", kInf, true},
      {"NaN beside a return from the wall", kNaN, true},
  };
  const pose sensor{0.025, 0.025, 0.0};
  for (const wall_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g(0.05);
    if (c.same_scan) {
      // Two beams 0.1 mrad apart cross the same cells: the first drops out, the second
      // returns from the wall at 1 m.
      for (int k = 0; k < 3; ++k) {
        const std::vector<float> r{c.dropout, 1.0f};
        g.add_scan(sensor, view_of(r, 0.0, 1e-4), 2.0);
      }
    } else {
      const std::vector<float> wall{1.0f};
      g.add_scan(sensor, view_of(wall, 0.0, 0.01), 2.0);
      g.add_scan(sensor, view_of(wall, 0.0, 0.01), 2.0);
      const std::vector<float> r{c.dropout};
      for (int k = 0; k < 3; ++k) {
        g.add_scan(sensor, view_of(r, 0.0, 0.01), 2.0);
      }
    }
    EXPECT_EQ(g.at(point{0.5, 0.025}), seen::free);
    EXPECT_EQ(g.at(point{1.01, 0.025}), seen::occupied);
    for (double x = 1.1; x < 2.0; x += 0.1) {
      EXPECT_EQ(g.at(point{x, 0.025}), seen::unknown) << "x " << x;
    }
  }
}

TEST(SeenGrid, NothingMarkedWithoutAUsableBeamOrPose) {
  struct bad_case {
    std::string name;
    std::vector<float> ranges;
    pose sensor;
    double increment;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<bad_case> cases = {
      {"nearer than range_min (-inf)", {-kInf, -kInf}, {0.0, 0.0, 0.0}, 0.01},
      {"finite below range_min", {0.05f, 0.05f}, {0.0, 0.0, 0.0}, 0.01},
      {"no beams", {}, {0.0, 0.0, 0.0}, 0.01},
      {"sensor x NaN", {1.0f}, {nan, 0.0, 0.0}, 0.01},
      {"sensor yaw inf", {1.0f}, {0.0, 0.0, std::numeric_limits<double>::infinity()}, 0.01},
      {"increment NaN", {1.0f}, {0.0, 0.0, 0.0}, nan},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g(0.05);
    g.add_scan(c.sensor, view_of(c.ranges, 0.0, c.increment));
    EXPECT_EQ(g.free_cells(), 0u);
    EXPECT_EQ(g.occupied_cells(), 0u);
  }
}

// A full turn of 1 degree beams, all ending at `range` (a round room) or without a return: no
// cell nearer than the fan's reach less a cell stays unknown, and a round wall has no gap.
TEST(SeenGrid, OneDegreeFanLeavesNoHolesAt35m) {
  struct fan_case {
    std::string name;
    float range;
    bool wall;
  };
  for (const fan_case& c :
       std::vector<fan_case>{{"round wall at 3.5 m", 3.5f, true}, {"no returns", kInf, false}}) {
    SCOPED_TRACE(c.name);
    seen_grid g(0.05);
    const std::vector<float> r(360, c.range);
    const pose at{0.01, -0.02, 0.3};
    g.add_scan(at, view_of(r, -kPi, 2.0 * kPi / 360.0), 3.5);
    std::size_t holes = 0, wall_gaps = 0;
    for (double y = -3.6; y <= 3.6; y += 0.05) {
      for (double x = -3.6; x <= 3.6; x += 0.05) {
        const double d = std::hypot(x - at.x, y - at.y);
        const seen s = g.at(point{x, y});
        holes += d < 3.5 - 0.08 && s != seen::free ? 1 : 0;
        // Any free cell outside the wall would show a ray escaping through a gap.
        wall_gaps += c.wall && d > 3.5 + 0.08 && s != seen::unknown ? 1 : 0;
      }
    }
    EXPECT_EQ(holes, 0u);
    EXPECT_EQ(wall_gaps, 0u);
    EXPECT_EQ(g.occupied_cells() > 0, c.wall);
  }
}

TEST(SeenGrid, SlantedWallIsJoinedButADoorwayIsNot) {
  // Beams to a wall along x = 1.02 (mid-cell) from the origin with a doorway in it: beams
  // 10..14 see nothing (inf), so the wall's two ends are not joined across the doorway.
  std::vector<float> r;
  const double inc = 0.02;
  for (int k = 0; k < 40; ++k) {
    const double a = -0.4 + k * inc;
    r.push_back(k >= 10 && k <= 14 ? kInf : static_cast<float>(1.02 / std::cos(a)));
  }
  seen_grid g(0.05);
  g.add_scan({0.0, 0.0, 0.0}, view_of(r, -0.4, inc), 3.0);
  // The wall cells between neighbouring returns are all occupied...
  std::size_t gaps = 0;
  for (int k = 15; k < 39; ++k) {
    const double y0 = 1.02 * std::tan(-0.4 + k * inc);
    const double y1 = 1.02 * std::tan(-0.4 + (k + 1) * inc);
    for (double y = y0; y <= y1; y += 0.01) {
      gaps += g.at(point{1.02, y}) == seen::occupied ? 0 : 1;
    }
  }
  EXPECT_EQ(gaps, 0u);
  // ...and the doorway's middle, seen through, is free at the wall's line.
  EXPECT_EQ(g.at(point{1.02, 1.02 * std::tan(-0.4 + 12 * inc)}), seen::free);
}

// One beam along +x from (0.025, 0.025), with a return at 1 m ('n') or at 2 m ('f', passing
// through the cell at 1 m), scan after scan: the cell at 1 m counts its returns against the
// scans that saw through it.
TEST(SeenGrid, ACellCountsReturnsAgainstScansThatSeeThroughIt) {
  struct Case {
    std::string scans;
    seen at_1m;
  };
  const std::vector<Case> cases = {
      {"n", seen::occupied},   {"nf", seen::free},  // a stray return, seen through once
      {"nnf", seen::occupied},  // a wall seen twice survives one scan through it
      {"nnff", seen::free},     // and clears after two
      {"nnnnff", seen::free},   // returns saturate: no wall outlives every later look
      {"fn", seen::occupied},   // the newest return wins over an older look through
      {"nfnf", seen::free},    {"nnfn", seen::occupied},
  };
  const std::vector<float> near{1.0f}, far{2.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scans);
    seen_grid g(0.05);
    bool far_seen = false;
    for (const char s : c.scans) {
      g.add_scan({0.025, 0.025, 0.0}, view_of(s == 'n' ? near : far, 0.0, 0.01));
      far_seen = far_seen || s == 'f';
    }
    EXPECT_EQ(g.at(point{1.01, 0.025}), c.at_1m);
    EXPECT_EQ(g.at(point{0.5, 0.025}), seen::free);
    // The counts follow the cells: the return at 2 m and the cell at 1 m when occupied.
    const std::size_t occupied = (c.at_1m == seen::occupied ? 1u : 0u) + (far_seen ? 1u : 0u);
    EXPECT_EQ(g.occupied_cells(), occupied);
  }
}

// A laser in a corridor 0.65 m wide along +x, its beams ranged against the side walls (their
// surfaces mid-cell).
std::vector<float> corridor_ranges(std::size_t n) {
  std::vector<float> r(n, kInf);
  for (std::size_t k = 0; k < n; ++k) {
    const double a = -kPi + 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
    const double s = std::fabs(std::sin(a));
    if (s > 1e-9 && 0.325 / s <= 3.5) {
      r[k] = static_cast<float>(0.325 / s);
    }
  }
  return r;
}

// A scan placed with a yaw off by 0.5 rad (the robot turning while tf lagged) lays the side
// walls' returns across the corridor; the scans placed right afterwards see through them, and
// the corridor ahead must be free again, not walled off for good.
TEST(SeenGrid, AMisplacedScansWallAcrossTheCorridorClearsWhenLaterScansSeeThrough) {
  const std::vector<float> r = corridor_ranges(360);
  const scan_view v = view_of(r, -kPi, 2.0 * kPi / 360.0);
  seen_grid g(0.05);
  g.add_scan({0.0, 0.0, 0.0}, v);
  g.add_scan({0.0, 0.0, 0.5}, v);
  // The misplaced scan's returns cross the corridor's middle line.
  std::size_t crossing = 0;
  for (double x = 0.2; x < 3.0; x += 0.05) {
    crossing += g.at(point{x, 0.0}) == seen::occupied ? 1 : 0;
  }
  ASSERT_GT(crossing, 0u);
  for (int k = 0; k < 2; ++k) {
    g.add_scan({0.0, 0.0, 0.0}, v);
  }
  for (double x = 0.2; x < 3.0; x += 0.05) {
    EXPECT_EQ(g.at(point{x, 0.0}), seen::free) << x;
  }
  // The side walls, returned by every right scan, stay.
  EXPECT_EQ(g.at(point{1.0, 0.325}), seen::occupied);
  EXPECT_EQ(g.at(point{1.0, -0.325}), seen::occupied);
}

// The same corridor's walls, seen from beside them and then from farther along: the later beams
// graze the walls there, their returns too far apart to be joined, and cross the free part of
// the cells the walls' surfaces run through. The walls must stay: worn away, they would leave
// unknown cells beside free ones that no look could ever close.
TEST(SeenGrid, BeamsGrazingAWallLeaveItStanding) {
  const std::vector<float> r = corridor_ranges(360);
  const scan_view v = view_of(r, -kPi, 2.0 * kPi / 360.0);
  for (const double on : {1.5, 2.5, 3.0}) {
    SCOPED_TRACE(on);
    seen_grid g(0.05);
    g.add_scan({0.0, 0.0, 0.0}, v);
    g.add_scan({0.0, 0.0, 0.0}, v);
    for (int k = 0; k < 5; ++k) {
      g.add_scan({on, 0.0, 0.0}, v);
    }
    for (double x = -0.4; x <= 0.4; x += 0.05) {
      EXPECT_EQ(g.at(point{x, 0.325}), seen::occupied) << x;
      EXPECT_EQ(g.at(point{x, -0.325}), seen::occupied) << x;
    }
  }
}

// A copy of a record is a record of its own: scans added to the copy leave the original as it
// was, and the other way round, also in the tile both had touched last.
TEST(SeenGrid, ACopyMarksItsOwnCellsOnly) {
  const std::vector<float> one{1.0f};
  seen_grid original;
  original.add_scan({0.025, 0.025, 0.0}, view_of(one, 0.0, 0.01));
  const cell_index wall = original.cell_of({1.025, 0.025});
  const cell_index beyond = original.cell_of({1.525, 0.025});
  ASSERT_EQ(original.at(wall), seen::occupied);
  ASSERT_EQ(original.at(beyond), seen::unknown);
  const std::size_t marked = original.free_cells() + original.occupied_cells();

  seen_grid copy = original;
  const std::vector<float> longer{2.0f};
  for (int k = 0; k < 3; ++k) {  // enough scans to see through the wall
    copy.add_scan({0.025, 0.025, 0.0}, view_of(longer, 0.0, 0.01));
  }
  EXPECT_EQ(copy.at(beyond), seen::free);
  EXPECT_EQ(original.at(beyond), seen::unknown) << "the copy's scans marked the original";
  EXPECT_EQ(original.at(wall), seen::occupied) << "the copy's scans cleared the original's wall";
  EXPECT_EQ(original.free_cells() + original.occupied_cells(), marked);

  seen_grid assigned;
  assigned = original;
  for (int k = 0; k < 3; ++k) {
    assigned.add_scan({0.025, 0.025, 0.0}, view_of(longer, 0.0, 0.01));
  }
  EXPECT_EQ(assigned.at(beyond), seen::free);
  EXPECT_EQ(original.at(beyond), seen::unknown) << "an assigned copy's scans marked the original";
}

TEST(SeenGrid, GrowsByTilesInEveryDirectionAndStatesItsMemory) {
  seen_grid g(0.05);
  const std::vector<float> r(360, kInf);
  const scan_view v = view_of(r, -kPi, 2.0 * kPi / 360.0);
  // Looks over 25 m x 25 m, negative coordinates included.
  for (double y = -12.0; y <= 12.0; y += 3.0) {
    for (double x = -12.0; x <= 12.0; x += 3.0) {
      g.add_scan({x, y, 0.0}, v, 3.5);
    }
  }
  cell_index lo{0, 0}, hi{0, 0};
  ASSERT_TRUE(g.bounds(lo, hi));
  EXPECT_LE(lo.x * 0.05, -15.0);
  EXPECT_GE((hi.x + 1) * 0.05, 15.0);
  EXPECT_EQ(g.at(point{-12.0, -12.0}), seen::free);
  EXPECT_EQ(g.at(point{12.0, 12.0}), seen::free);
  // 0.05 m cells at 2 bits: 100 bytes per m^2 of tiles, a little more with the index.
  const double tile_area = static_cast<double>(g.tiles()) * 3.2 * 3.2;
  EXPECT_LT(static_cast<double>(g.bytes()) / tile_area, 120.0);
  // The dense window holds exactly the cells the grid answers.
  std::vector<std::uint8_t> d;
  g.dense(lo, hi, d);
  const std::int64_t w = hi.x - lo.x + 1;
  std::size_t mismatches = 0, free = 0;
  for (std::int64_t y = lo.y; y <= hi.y; y += 7) {
    for (std::int64_t x = lo.x; x <= hi.x; x += 5) {
      const seen s = g.at(cell_index{x, y});
      free += s == seen::free ? 1 : 0;
      mismatches +=
          static_cast<seen>(d[static_cast<std::size_t>((y - lo.y) * w + (x - lo.x))]) != s;
    }
  }
  EXPECT_GT(free, 0u);
  EXPECT_EQ(mismatches, 0u);
}

// A wall whose face lies on a cell boundary, a beam square onto it from the centre of cell
// (20, 20): the return is on the boundary itself, and the wall's cell there must hold it whichever
// side the wall stands on (rounded onto the near side, the face stays unknown behind a cell
// marked free, a frontier that no later look closes).
TEST(SeenGrid, AReturnOnACellBoundaryMarksTheWallsCell) {
  struct face_case {
    std::string name;
    double yaw;        // of the beam [rad]
    float range;       // to the face [m]
    point wall_cell;   // centre of the cell behind the face [m]
    point front_cell;  // centre of the free cell before it [m]
  };
  const std::vector<face_case> cases = {
      {"wall to the east", 0.0, 0.475f, {1.525, 1.025}, {1.475, 1.025}},
      {"wall to the west", kPi, 0.525f, {0.475, 1.025}, {0.525, 1.025}},
      {"wall to the north", kPi / 2.0, 0.475f, {1.025, 1.525}, {1.025, 1.475}},
      {"wall to the south", -kPi / 2.0, 0.525f, {1.025, 0.475}, {1.025, 0.525}},
  };
  for (const face_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_grid g(0.05);
    const std::vector<float> r{c.range};
    const pose at{1.025, 1.025, c.yaw};
    g.add_scan(at, view_of(r, 0.0, 0.01), 3.5);
    EXPECT_EQ(g.at(c.wall_cell), seen::occupied);
    EXPECT_EQ(g.at(c.front_cell), seen::free);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
