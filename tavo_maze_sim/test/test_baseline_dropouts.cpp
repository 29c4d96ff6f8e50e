// Beams without a return where a wall is, as real lasers lose them on glass or black surfaces:
// the baseline's grid must not open the wall nor map what lies behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "baseline_world.h"
#include "tavo_maze_sim/baseline/evidence_grid.h"
#include "tavo_maze_sim/baseline/scan_insertion.h"

namespace tavo_maze_sim {
namespace baseline {
namespace {

TEST(Dropouts, InAWallSeenBeforeTheyDoNotOpenIt) {
  const Grid truth = world(roomRows());
  std::mt19937 rng(7);
  std::bernoulli_distribution five_percent(0.05);
  // Which beams of scan number `scan` (of 360) return nothing.
  using Pattern = std::function<bool(int beam, int scan)>;
  const struct {
    const char* name;
    Pattern dropped;
  } patterns[] = {
      {"every 20th beam", [](int b, int s) { return (b + s) % 20 == 0; }},
      {"two in a row every 37", [](int b, int s) { return (b + 3 * s) % 37 < 2; }},
      {"across the turn's end", [](int b, int) { return b == 0 || b == 359; }},
      {"5 % at random", [&](int, int) { return five_percent(rng); }},
  };
  const struct {
    double x, y, yaw;
  } poses[] = {{0.5, 0.3, 0.0}, {1.12, 0.61, 1.0}, {2.7, 0.55, -2.5}, {4.4, 0.2, 0.2}};
  for (const auto& pat : patterns) {
    for (const auto& p : poses) {
      const std::string where = std::string(pat.name) + " from (" + std::to_string(p.x) + ", " +
                                std::to_string(p.y) + ")";
      PlacedScan clean = fullTurn(p.x, p.y, p.yaw, 360, 3.5);
      shoot(truth, clean);
      // Five clean scans show the walls; the reference gets no more than those.
      EvidenceGrid reference, g;
      for (int k = 0; k < 5; ++k) {
        insertScan(reference, clean, InsertParams{});
        insertScan(g, clean, InsertParams{});
      }
      // Only inside a wall: where the beam and both its neighbours returned from one surface, all
      // three within 0.1 m (a return below range_min says nothing either way). A dropout at a
      // wall's edge, beside a return from far behind it, is not covered: its fan can still reach
      // past the edge into cells that no scan has shown.
      auto ret = [&](int b) { return clean.ranges[(b + 360) % 360]; };
      auto wall = [&](int b) {
        const float r = ret(b);
        return std::isfinite(r) && r >= clean.range_min && std::abs(ret(b - 1) - r) <= 0.1f &&
               std::abs(ret(b + 1) - r) <= 0.1f;
      };
      int bridged = 0, mapped_behind = 0;
      for (int s = 0; s < 20; ++s) {
        PlacedScan lossy = clean;
        std::vector<int> dropped;
        for (int b = 0; b < 360; ++b) {
          if (pat.dropped(b, s) && wall(b)) {
            lossy.ranges[b] = kNoReturn;
            dropped.push_back(b);
          }
        }
        bridged += insertScan(g, lossy, InsertParams{}).bridged;
        // Along each lost beam past its wall (a cell on): nothing the clean scans left unknown.
        for (const int b : dropped) {
          const double angle = clean.yaw + clean.angle_min + b * clean.angle_increment;
          for (double d = clean.ranges[b] + 0.05; d < 3.5; d += 0.01) {
            const double x = p.x + d * std::cos(angle), y = p.y + d * std::sin(angle);
            if (reference.state(reference.cellX(x), reference.cellY(y)) == Occupancy::kUnknown &&
                g.state(g.cellX(x), g.cellY(y)) != Occupancy::kUnknown)
              ++mapped_behind;
          }
        }
      }
      EXPECT_GT(bridged, 0) << where;
      EXPECT_EQ(mapped_behind, 0) << where;
      int opened = 0;
      for (int j = 0; j < truth.height(); ++j) {
        for (int i = 0; i < truth.width(); ++i) {
          const double x = truth.centerX(i), y = truth.centerY(j);
          if (reference.state(reference.cellX(x), reference.cellY(y)) == Occupancy::kOccupied &&
              g.state(g.cellX(x), g.cellY(y)) == Occupancy::kFree)
            ++opened;
        }
      }
      EXPECT_EQ(opened, 0) << where;
    }
  }
}

TEST(Dropouts, ARunIsHeldWhereAWallWasSeenOrItIsOneBeamOnASurface) {
  // 360 beams of 1 degree, returns all round at `range` but for `run` beams without one from
  // beam 100 on; seen_before: three scans without the loss came first. Held runs clear up to their
  // neighbours' line and nothing past it; others are an open view out to the cap (3.5 m).
  const struct {
    int run;
    double range;  // m
    bool seen_before, held;
  } cases[] = {
      {1, 1.0, false, true},    // neighbours 3.5 cm apart
      {2, 1.0, false, false},   // two in a row, never seen: taken as they come
      {2, 1.0, true, true},     // the same where the wall is known
      {10, 2.0, true, true},    // a wall seen before holds however far apart the neighbours
      {20, 1.0, false, false},  // a window of 37 cm never seen closed
  };
  for (const auto& c : cases) {
    const std::string name = "run " + std::to_string(c.run) + " at " + std::to_string(c.range) +
                             (c.seen_before ? " m, seen before" : " m");
    PlacedScan s = fullTurn(0.0, 0.0, 0.0, 360, 3.5);
    s.ranges.assign(360, static_cast<float>(c.range));
    EvidenceGrid g;
    for (int k = 0; c.seen_before && k < 3; ++k) insertScan(g, s, InsertParams{});
    for (int b = 100; b < 100 + c.run; ++b) s.ranges[b] = kNoReturn;
    const InsertStats st = insertScan(g, s, InsertParams{});
    EXPECT_EQ(st.bridged, c.held ? c.run : 0) << name;
    const double mid = s.angle_min + (100 + 0.5 * (c.run - 1)) * s.angle_increment;
    auto at = [&](double d) {
      return g.state(g.cellX(d * std::cos(mid)), g.cellY(d * std::sin(mid)));
    };
    EXPECT_EQ(at(0.5 * c.range), Occupancy::kFree) << name;
    const double past = c.range + 0.5 * (3.5 - c.range);
    EXPECT_EQ(at(past), c.held ? Occupancy::kUnknown : Occupancy::kFree) << name;
  }
}

}  // namespace
}  // namespace baseline
}  // namespace tavo_maze_sim
