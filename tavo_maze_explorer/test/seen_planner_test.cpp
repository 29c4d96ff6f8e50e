// The planner's decisions from its seen record, without ROS: whole explorations of small worlds
// by a robot that jumps to its goals, with the record deciding and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tavo_maze_explorer/gap_math.h"
#include "tavo_maze_explorer/seen_record.h"
#include "text_world.h"

using namespace tavo_maze_explorer::gap;
using text_world_fixture::text_world;
using text_world_fixture::view_of;
using text_world_fixture::walled_box;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCell = 0.1;  // m, of the worlds below

// A beam sampled every tenth of a cell.
text_world make_world(std::vector<std::string> rows) {
  return text_world(std::move(rows), kCell, 0.01);
}

struct run_result {
  int goals = -1;  // -1: not finished within the limit
  double seen = 0.0;
};

// The robot jumps to each goal, looking every 0.1 m on the way, as gap_explore_test's runs do.
run_result explore(const text_world& w, pose at, const planner_params& params, double fov,
                   int limit = 150) {
  planner pl(params);
  const std::size_t beams = static_cast<std::size_t>(std::lround(fov / (kPi / 180.0)));
  run_result out;
  for (int n = 0; n < limit; ++n) {
    const std::vector<float> r = w.cast(at, beams, fov);
    planned_goal g = pl.next(at, at, view_of(r, fov));
    if (g.kind == planned_goal::finished) {
      g = pl.last_look(at, at, view_of(r, fov));
    }
    if (g.kind == planned_goal::finished) {
      out.goals = n;
      break;
    }
    EXPECT_FALSE(w.wall(g.goal.x, g.goal.y)) << "goal " << n << " in a wall";
    const double len = std::hypot(g.goal.x - at.x, g.goal.y - at.y);
    const double heading = std::atan2(g.goal.y - at.y, g.goal.x - at.x);
    for (double s = 0.1; s < len; s += 0.1) {
      const pose mid{at.x + s * std::cos(heading), at.y + s * std::sin(heading), heading};
      if (w.wall(mid.x, mid.y)) {
        break;
      }
      const std::vector<float> m = w.cast(mid, beams, fov);
      pl.observe(mid, mid, view_of(m, fov));
    }
    at = {g.goal.x, g.goal.y, g.yaw};
    pl.outcome(goal_result::succeeded);
  }
  out.seen = w.seen_share();
  return out;
}

// A corridor 0.6 m wide and 8 m long, with a side room (2 m x 1.5 m, a door 0.8 m wide) off its
// middle.
text_world corridor_with_room() {
  std::vector<std::string> rows(24, std::string(84, '#'));
  const auto carve = [&rows](int c0, int r0, int c1, int r1) {
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = '.';
      }
    }
  };
  carve(1, 17, 80, 22);   // the corridor, rows 17..22 (y 0.1..0.7)
  carve(30, 1, 49, 15);   // the room below it
  carve(36, 16, 43, 16);  // its door
  return make_world(rows);
}

// An L of 0.6 m corridors: along x (y 0.9-1.5) and, from its east end, south (x 0.9-1.5).
text_world l_corridors() {
  std::vector<std::string> rows(16, std::string(16, '#'));
  for (std::size_t row = 1; row <= 14; ++row) {
    for (std::size_t col = 1; col <= 14; ++col) {
      if (row <= 6 || col >= 9) {
        rows[row][col] = '.';
      }
    }
  }
  return make_world(rows);
}

TEST(SeenPlanner, RecordEndsRunsWithNothingLeftAndReachesWhatIsBehind) {
  struct Case {
    std::string name;
    double fov;  // of the laser, rad
    pose start;
    double sight;     // planner_params::sight; 0: the record off
    double min_seen;  // share of the world's free cells seen when the run ends by itself
    double max_seen;
  };
  const std::vector<Case> cases = {
      {"full turn, record on", 2.0 * kPi, {0.4, 2.0, 0.0}, 1.5, 0.97, 1.0},
      {"full turn, record off", 2.0 * kPi, {0.4, 2.0, 0.0}, 0.0, 0.97, 1.0},
      // Facing the corridor's west end from 0.4 m: the half-turn laser sees no opening ahead;
      // only the record knows the corridor goes on behind.
      {"half turn facing the end, record on", kPi, {0.5, 2.0, kPi}, 1.5, 0.97, 1.0},
      {"half turn facing the end, record off", kPi, {0.5, 2.0, kPi}, 0.0, 0.0, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const text_world w = corridor_with_room();
    planner_params p;
    p.sight = c.sight;
    const run_result r = explore(w, {c.start.x, c.start.y - 1.6, c.start.yaw}, p, c.fov);
    EXPECT_GE(r.goals, 0) << "did not end by itself";
    EXPECT_GE(r.seen, c.min_seen);
    EXPECT_LE(r.seen, c.max_seen);
  }
}

// In the open, with no return anywhere, the record's frontier lies at the no-return cap beyond
// every opening's reach: the goals toward it, legs and detours alike, keep to openings.max_depth
// (the node's /max_dist) from the robot, here one that stays where it is, also when the cap
// shrinks between goals.
TEST(SeenPlanner, FrontierLegsKeepToMaxDepth) {
  const std::vector<float> open(360, std::numeric_limits<float>::infinity());
  const pose at{0.0, 0.0, 0.0};
  struct Case {
    double first;  // max_depth of the first three goals
    double then;   // of the others
  };
  for (const Case& c : std::vector<Case>{{0.5, 0.5}, {1.0, 1.0}, {1.7, 1.7}, {2.5, 1.0}}) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.then));
    planner_params p;
    planner pl(p);
    int goals = 0;
    for (int n = 0; n < 12; ++n) {
      p.openings.max_depth = n < 3 ? c.first : c.then;
      pl.set_params(p);
      const planned_goal g = pl.next(at, at, view_of(open, 2.0 * kPi));
      if (g.kind != planned_goal::opening_goal && g.kind != planned_goal::route_goal) {
        break;
      }
      ++goals;
      EXPECT_LE(std::hypot(g.goal.x, g.goal.y), p.openings.max_depth + 1e-6)
          << "goal " << n << " kind " << g.kind;
      pl.outcome(goal_result::succeeded);
    }
    EXPECT_GE(goals, 6);
  }
}

// move_base refusing or failing every goal of a robot that never moves: the frontiers the
// record holds are used up by the failures, and the planner ends well within the node's usual
// max_iter, whichever way the goals fail and however far its legs reach.
TEST(SeenPlanner, EveryGoalFailingUsesTheFrontiersUp) {
  const std::vector<float> open(360, std::numeric_limits<float>::infinity());
  const pose at{0.0, 0.0, 0.0};
  struct Case {
    std::string name;
    goal_result result;
    double max_depth;
  };
  const std::vector<Case> cases = {
      {"refused", goal_result::failed, 2.5},
      {"refused, short legs", goal_result::failed, 1.0},
      {"aborted", goal_result::aborted, 2.5},
      {"aborted, short legs", goal_result::aborted, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    planner_params p;
    p.openings.max_depth = c.max_depth;
    planner pl(p);
    int goals = 0;
    for (; goals < 100; ++goals) {
      const planned_goal g = pl.next(at, at, view_of(open, 2.0 * kPi));
      if (g.kind == planned_goal::finished || g.kind == planned_goal::none) {
        break;
      }
      pl.outcome(c.result);
    }
    EXPECT_GT(goals, 0);
    EXPECT_LT(goals, 80) << "the failures did not use the frontiers up";
  }
}

TEST(SeenPlanner, AFrontierGoalMoveBaseCannotReachIsNotSentAgainAndAgain) {
  // A corridor whose far end is the only unknown space: goals toward it stop at a vantage point
  // (the first place in sight of the end) or at a leg's end, which stay the same for every goal
  // the cluster has left once move_base fails on them.
  const text_world w = make_world(walled_box(100, 8));
  const pose start{0.3, 0.4, 0.0};
  const std::vector<float> r = w.cast(start, 360, 2.0 * kPi);
  struct Case {
    std::string name;
    goal_result result;
    double max_depth;  // legs
  };
  const std::vector<Case> cases = {
      {"aborted, vantage within a leg", goal_result::aborted, 5.0},
      {"aborted, legs", goal_result::aborted, 1.5},
      {"timed out, vantage within a leg", goal_result::timed_out, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    planner_params p;
    p.openings.max_depth = c.max_depth;
    p.hop = c.max_depth;
    planner pl(p);
    std::vector<std::pair<point, int>> sent;
    int goals = 0;
    for (; goals < 200; ++goals) {
      const planned_goal g = pl.next(start, start, view_of(r, 2.0 * kPi));
      if (g.kind == planned_goal::finished || g.kind == planned_goal::none) {
        break;
      }
      auto same = std::find_if(sent.begin(), sent.end(), [&](const std::pair<point, int>& e) {
        return distance(e.first, g.goal) < 0.05;
      });
      if (same == sent.end()) {
        sent.push_back({g.goal, 0});
        same = sent.end() - 1;
      }
      ++same->second;
      pl.outcome(c.result);
    }
    EXPECT_LT(goals, 200) << "the failures did not use the corridor's end up";
    // Strikes gather per place (within blacklist_radius), and goals of neighbouring places may
    // come back once more before theirs is full: twice the limit is the most one point may get.
    for (const auto& e : sent) {
      EXPECT_LE(e.second, 2 * p.fail_limit)
          << "sent " << e.second << " times to " << e.first.x << ", " << e.first.y;
    }
  }
}

TEST(SeenPlanner, NoGoalWhereTheRecordShowsNothingLeft) {
  // A round room 1.5 m out, seen whole from its middle: with the record nothing is left; without
  // it every opening toward the wall is a goal.
  const std::vector<float> ranges(360, 1.5f);
  const pose at{1.0, 0.4, 0.0};
  struct Case {
    std::string name;
    double sight;
    planned_goal::kind_t kind;
  };
  for (const Case& c : std::vector<Case>{{"record on", 1.5, planned_goal::finished},
                                         {"record off", 0.0, planned_goal::opening_goal}}) {
    SCOPED_TRACE(c.name);
    planner_params p;
    p.openings.jump = 0.0;  // every opening counts as revealing: only the record can refuse it
    p.sight = c.sight;
    planner pl(p);
    EXPECT_EQ(pl.next(at, at, view_of(ranges, 2.0 * kPi)).kind, c.kind);
    // The record holds the room: free inside, the wall occupied, unknown beyond.
    EXPECT_EQ(pl.seen().grid().at(point{1.0 + 1.0, 0.4}), seen::free);
    EXPECT_EQ(pl.seen().grid().at(point{1.0 + 1.51, 0.4}), seen::occupied);
    EXPECT_EQ(pl.seen().grid().at(point{1.0 + 2.0, 0.4}), seen::unknown);
  }
}

// A corridor 0.6 m wide and 9.8 m long along x (walls at rows 0 and 7, columns 0 and 99), seen
// from near its west end: the record's clusters lie where the laser's look ended (its end, and
// slivers in gaps between the returns of the far walls, which it grazes).
TEST(SeenPlanner, FrontierGoalLooksFromAVantageAndIsDoneOnceSeen) {
  const text_world w = make_world(walled_box(100, 8));
  const pose start{0.3, 0.4, 0.0};
  // The slivers short of the end taken as failed places: the end is the cluster to look at.
  const auto sliver = [&start](const point& p) { return p.x < start.x + 3.3; };
  struct Case {
    std::string name;
    double vantage;  // order_params::sight
    bool deferred;   // a failure near the cluster is counted
    bool from_vantage;
  };
  const std::vector<Case> cases = {
      {"from a vantage point", 2.5, false, true},
      {"at the cluster", 0.0, false, false},
      // The vantage point may be what move_base cannot reach: sent again and again while the
      // robot counts as stuck.
      {"deferred: at the cluster", 2.5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_record rec;
    const std::vector<float> r = w.cast(start, 360, 2.0 * kPi);
    rec.look(start, view_of(r, 2.0 * kPi), 3.5);
    order_params order;
    order.sight = c.vantage;
    frontier_step step;
    point target{0.0, 0.0};
    ASSERT_TRUE(rec.frontier_goal(
        start, sliver, [&c](const point&) { return c.deferred; }, 0.13, 0.2, 5.0, order, step,
        target));
    EXPECT_TRUE(step.final);
    EXPECT_FALSE(w.wall(step.goal.x, step.goal.y));
    if (c.from_vantage) {
      // Short of the cluster, within the sight of it.
      EXPECT_GT(distance(step.goal, target), 0.5);
      EXPECT_LT(distance(step.goal, target), c.vantage + 0.2);
    } else {
      EXPECT_LT(distance(step.goal, target), 1e-9);
    }
    ASSERT_FALSE(step.unknown.empty());
    EXPECT_FALSE(rec.seen_most(step.unknown));
    // A look from the goal sees the cluster's unknown cells: the look toward them is done.
    const pose there{step.goal.x, step.goal.y, 0.0};
    const std::vector<float> r2 = w.cast(there, 360, 2.0 * kPi);
    rec.look(there, view_of(r2, 2.0 * kPi), 3.5);
    EXPECT_TRUE(rec.seen_most(step.unknown));
  }
}

// The same corridor: slivers that the grazing beams leave beside its far walls are looked at
// once and not chosen again, while what a look could still show keeps the goals coming. A robot
// that takes the record's frontier goals alone ends, having seen the corridor to its end.
TEST(SeenPlanner, SliversLookedAtOnceAreNotChosenAgain) {
  const std::vector<std::string> rows = walled_box(100, 8);
  struct Case {
    std::string name;
    pose start;
    bool looked_from;  // seen_record::looked_from() after every look
    bool ends;
  };
  const std::vector<Case> cases = {
      {"from the west end", {0.3, 0.4, 0.0}, true, true},
      {"from the middle", {5.0, 0.4, 0.0}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const text_world w = make_world(rows);
    seen_record rec;
    pose at = c.start;
    int goals = 0;
    std::vector<point> sent;
    for (; goals < 60; ++goals) {
      const std::vector<float> r = w.cast(at, 360, 2.0 * kPi);
      rec.look(at, view_of(r, 2.0 * kPi), 3.5);
      if (c.looked_from) {
        rec.looked_from({at.x, at.y});
      }
      frontier_step step;
      point target{0.0, 0.0};
      if (!rec.frontier_goal(at, nullptr, nullptr, 0.13, 0.2, 5.0, order_params{}, step, target)) {
        break;
      }
      EXPECT_FALSE(w.wall(step.goal.x, step.goal.y)) << "goal " << goals << " in a wall";
      // The way the goal is checked along: from the robot to the goal through free space, no
      // longer than the leg it was cut from.
      ASSERT_GE(step.way.size(), 2u) << "goal " << goals;
      EXPECT_EQ(at.x, step.way.front().x);
      EXPECT_EQ(at.y, step.way.front().y);
      EXPECT_EQ(step.goal.x, step.way.back().x);
      EXPECT_EQ(step.goal.y, step.way.back().y);
      double along = 0.0;
      for (std::size_t k = 1; k < step.way.size(); ++k) {
        along += distance(step.way[k - 1], step.way[k]);
        EXPECT_FALSE(w.wall(step.way[k].x, step.way[k].y))
            << "goal " << goals << ", way point " << k;
      }
      EXPECT_LE(along, 5.0 + 0.1) << "goal " << goals;
      sent.push_back(step.goal);
      at = {step.goal.x, step.goal.y, step.yaw};
    }
    EXPECT_EQ(goals < 60, c.ends) << goals << " goals";
    // Both ends of the corridor seen: the run did not end before the laser reached them.
    EXPECT_EQ(rec.grid().at(point{0.15, 0.4}), seen::free);
    EXPECT_EQ(rec.grid().at(point{9.85, 0.4}), seen::free);
    EXPECT_GT(w.seen_share(), 0.97);
  }
}

// A cell that no straight line of free cells from the look reaches (round a corner) is not
// passed by it, however near: a look from elsewhere may still show it.
TEST(SeenPlanner, ALookPassesOnlyWhatItsBeamsCrossed) {
  const text_world w = l_corridors();
  seen_record rec;
  const pose at{0.3, 1.2, 0.0};
  const std::vector<float> r = w.cast(at, 360, 2.0 * kPi);
  rec.look(at, view_of(r, 2.0 * kPi), 3.5);
  rec.looked_from({at.x, at.y});
  // The leg going south, 1.3 m from the look round the corner: unknown and not passed.
  const point round_corner{1.2, 0.3};
  ASSERT_EQ(rec.grid().at(round_corner), seen::unknown);
  EXPECT_FALSE(rec.passed({round_corner}));
  frontier_step step;
  point target{0.0, 0.0};
  ASSERT_TRUE(
      rec.frontier_goal(at, nullptr, nullptr, 0.13, 0.15, 5.0, order_params{}, step, target));
  // The cluster chosen is the leg going south, and a look from its goal is still to come.
  EXPECT_GT(step.centre.x, 0.9);
  EXPECT_LT(step.centre.y, 1.0);
  EXPECT_FALSE(rec.passed(step.unknown));
}

}  // namespace

TEST(SeenPlanner, APassedClusterStillGetsTheLastLookBeforeTheEnd) {
  // The L of the test above, seen from its west end only, and then counted as passed from its
  // corner (as if a full look there had shown nothing round it): the leg going south is left
  // out of the order, but before the end a goal at the cluster itself still looks at it.
  const text_world w = l_corridors();
  seen_record rec;
  const pose at{0.3, 1.2, 0.0};
  const std::vector<float> r = w.cast(at, 360, 2.0 * kPi);
  rec.look(at, view_of(r, 2.0 * kPi), 3.5);
  rec.looked_from({1.2, 1.2});
  frontier_step step;
  point target{0.0, 0.0};
  const bool kept =
      rec.frontier_goal(at, nullptr, nullptr, 0.13, 0.15, 5.0, order_params{}, step, target);
  EXPECT_TRUE(!kept || !(step.centre.x > 0.9 && step.centre.y < 1.0))
      << "the passed leg was chosen";
  ASSERT_TRUE(rec.frontier_goal(at, nullptr, nullptr, 0.13, 0.15, 5.0, order_params{}, step, target,
                                false));
  EXPECT_GT(step.centre.x, 0.9);
  EXPECT_LT(step.centre.y, 1.0);
}

// Corridors seen from near their west end: a corridor 0.35 m wide, where only the middle row of
// cells keeps the goal clearance (0.2 m) from both walls, and one 0.6 m wide searched with half
// the pass, as the last look before the end does. The search's path east runs along whichever
// row the robot starts from. Goals toward the far end (legs, vantage points) keep the clearance
// wherever the robot stands across the corridor: move_base refuses a goal nearer its inflated
// walls than that.
TEST(SeenPlanner, FrontierLegsKeepTheGoalClearanceInANarrowCorridor) {
  constexpr double kRes = 0.05;
  constexpr double kGoalClear = 0.2;
  struct Case {
    std::string name;
    std::size_t rows;  // of the world, two of them walls: 0.05 m of corridor each
    double y;          // of the robot [m]; the free rows span 0.05 m to (rows - 1) x 0.05 m
    double pass;       // m
  };
  const std::vector<Case> cases = {
      {"0.35 m, near the south wall", 9, 0.125, 0.13},
      {"0.35 m, in the middle", 9, 0.225, 0.13},
      {"0.35 m, near the north wall", 9, 0.325, 0.13},
      {"0.6 m, half the pass, against the south wall", 14, 0.125, 0.065},
      {"0.6 m, half the pass, against the north wall", 14, 0.575, 0.065},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const text_world w(walled_box(180, c.rows), kRes, 0.005);
    const pose at{0.3, c.y, 0.0};
    seen_record rec;
    const std::vector<float> r = w.cast(at, 360, 2.0 * kPi);
    rec.look(at, view_of(r, 2.0 * kPi), 3.5);
    // Slivers between the grazing beams' returns taken as failed places: the corridor's far
    // end, where the look ended, is the cluster to drive to.
    const auto sliver = [&at](const point& p) { return p.x < at.x + 3.0; };
    frontier_step step;
    point target{0.0, 0.0};
    ASSERT_TRUE(rec.frontier_goal(at, sliver, nullptr, c.pass, kGoalClear, 1.5, order_params{},
                                  step, target));
    EXPECT_GT(step.goal.x, at.x + 0.5);
    EXPECT_GE(w.wall_distance(step.goal, 1.0), kGoalClear - 1e-6)
        << "goal at " << step.goal.x << ", " << step.goal.y;
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
