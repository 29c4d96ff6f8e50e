// What the tests of gap's planner share: a tee of corridors, the planner's parameters with every
// opening a goal, and a walk that shows nothing new.
#ifndef TAVO_MAZE_EXPLORER_TEST_GAP_FIXTURE_H
#define TAVO_MAZE_EXPLORER_TEST_GAP_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "tavo_maze_explorer/gap_math.h"
#include "text_world.h"

namespace gap_fixture {

using namespace tavo_maze_explorer::gap;
using text_world_fixture::text_world;
using text_world_fixture::view_of;

// Cells of 0.1 m: a corridor 0.6 m wide across, another up from its middle.
inline const text_world kTee{{"#####################",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#######......########",  //
                              "#...................#",  //
                              "#...................#",  //
                              "#...................#",  //
                              "#...................#",  //
                              "#...................#",  //
                              "#...................#",  //
                              "#####################"},
                             0.1,
                             0.005};

// The planner's defaults, but every opening counts, revealing or not and whether or not the seen
// record shows anything left beyond it: the failure bookkeeping is shown in a round room that
// one scan sees whole.
inline planner_params every_opening() {
  planner_params p;
  p.openings.jump = 0.0;
  p.sight = 0.0;
  return p;
}

// Walks straight from a to b looking every 0.05 m with a scan that shows nothing new.
inline void walk(planner& pl, point a, point b) {
  const std::vector<float> closed(360, 0.3f);
  const int steps = std::max(1, static_cast<int>(std::ceil(distance(a, b) / 0.05)));
  const double yaw = std::atan2(b.y - a.y, b.x - a.x);
  for (int k = 1; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    const pose p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, yaw};
    pl.observe(p, p, view_of(closed));
  }
}

}  // namespace gap_fixture

#endif  // TAVO_MAZE_EXPLORER_TEST_GAP_FIXTURE_H
