// Whole explorations of small worlds by gap's planner without ROS, with a robot that jumps to
// its goals: every world seen to its end, hand-over, starts near walls, rooms beyond a throat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gap_fixture.h"
#include "tavo_maze_explorer/gap_math.h"
#include "text_world.h"

using namespace tavo_maze_explorer::gap;
using gap_fixture::every_opening;
using gap_fixture::kTee;
using gap_fixture::walk;
using text_world_fixture::carved;
using text_world_fixture::kTurn;
using text_world_fixture::rect;
using text_world_fixture::text_world;
using text_world_fixture::view_of;

namespace {

constexpr double kPi = 3.141592653589793;

// Explores a world with a robot that jumps to every goal (and looks on the way there, every
// 0.1 m); returns the number of goals, or -1 when the planner does not finish within the limit.
struct run_result {
  int goals = -1;
  double nearest_wall = 1e9;  // of any goal
  double seen = 0.0;          // share of the free cells the laser passed through
};

// handover > 0: within that distance of a goal the robot takes the next one from where it is,
// as the node does when near_goal() says so, instead of going on to the goal.
run_result explore(const text_world& w, const pose& start, int limit,
                   const planner_params& params = planner_params(), double handover = 0.0) {
  planner pl(params);
  run_result out;
  pose at = start;
  w.forget_seen();  // coverage of this exploration alone
  for (int n = 0; n < limit; ++n) {
    const std::vector<float> ranges = w.cast(at, 360, kTurn);
    planned_goal g = pl.next(at, at, view_of(ranges));
    if (g.kind == planned_goal::finished) {
      g = pl.last_look(at, at, view_of(ranges));  // as the node does before its end
    }
    if (g.kind == planned_goal::finished) {
      out.goals = n;
      out.seen = w.seen_share();
      return out;
    }
    EXPECT_TRUE(std::isfinite(g.goal.x) && std::isfinite(g.goal.y) && std::isfinite(g.yaw));
    out.nearest_wall = std::min(out.nearest_wall, w.edge_distance(g.goal.x, g.goal.y));
    // Straight there, looking on the way (the walls never cross the path: it was clear).
    const double len = std::hypot(g.goal.x - at.x, g.goal.y - at.y);
    const double heading = std::atan2(g.goal.y - at.y, g.goal.x - at.x);
    bool handed_over = false;
    for (double s = 0.1; s < len && !handed_over; s += 0.1) {
      const pose mid{at.x + s * std::cos(heading), at.y + s * std::sin(heading), heading};
      if (w.wall(mid.x, mid.y)) {
        break;
      }
      const std::vector<float> seen = w.cast(mid, 360, kTurn);
      pl.observe(mid, mid, view_of(seen));
      if (handover > 0.0 && pl.near_goal(mid, handover)) {
        at = mid;
        handed_over = true;
      }
    }
    if (!handed_over) {
      at = {g.goal.x, g.goal.y, g.yaw};
    }
    pl.outcome(handed_over ? result_of("HANDED_OVER") : goal_result::succeeded);
  }
  return out;
}

}  // namespace

TEST(Planner, ExploresSmallWorldsToTheirEnds) {
  // A loop around a block, with an L-shaped spur into the block; corridors 0.6 m.
  const text_world loop = carved(32, 22,
                                 {{1, 1, 30, 6},      // bottom
                                  {1, 15, 30, 20},    // top
                                  {1, 1, 6, 20},      // left
                                  {25, 1, 30, 20},    // right
                                  {12, 7, 17, 13},    // spur, up from the bottom
                                  {12, 8, 22, 13}});  // and on to the right
  // A 3.8 x 2.8 m room with a 1 x 0.6 m table in it and a door to a small side room.
  text_world room = carved(52, 30, {{1, 1, 38, 28}, {39, 20, 40, 25}, {41, 15, 50, 28}});
  for (int y = 12; y <= 17; ++y) {
    for (int x = 15; x <= 24; ++x) {
      room.rows()[static_cast<std::size_t>(29 - y)][static_cast<std::size_t>(x)] = '#';
    }
  }
  struct Case {
    const char* what;
    const text_world* w;
    pose start;
  };
  const Case cases[] = {
      {"tee from its stem", &kTee, {1.0, 1.0, kPi / 2}},
      {"tee facing a wall", &kTee, {0.3, 0.4, kPi}},
      {"loop with a spur", &loop, {0.4, 0.4, 0.0}},
      {"loop, starting in the spur", &loop, {2.0, 1.1, 0.0}},
      {"open room with a table", &room, {0.5, 0.5, kPi / 4}},
  };
  for (const Case& c : cases) {
    // Every opening a goal: each one visited.
    const run_result all = explore(*c.w, c.start, 200, every_opening());
    ASSERT_GE(all.goals, 1) << c.what << ": did not finish";
    EXPECT_GE(all.nearest_wall, 0.14) << c.what;
    EXPECT_GE(all.seen, 0.97) << c.what;
    EXPECT_LT(all.goals, 60) << c.what;
    // Only openings that can reveal something: as much seen, with no more goals.
    const run_result r = explore(*c.w, c.start, 200);
    ASSERT_GE(r.goals, 0) << c.what << ": did not finish, revealing openings only";
    EXPECT_GE(r.seen, 0.97) << c.what << ", revealing openings only";
    if (r.goals > 0) {
      EXPECT_GE(r.nearest_wall, 0.14) << c.what;
    }
    // In strict depth-first order revealing openings alone need no more goals than every
    // opening; taking stacked openings on the way needs no more than that order, in either.
    planner_params strict_all = every_opening(), strict;
    strict_all.on_the_way = 0.0;
    strict.on_the_way = 0.0;
    const run_result sa = explore(*c.w, c.start, 200, strict_all);
    const run_result sr = explore(*c.w, c.start, 200, strict);
    ASSERT_GE(sa.goals, 1) << c.what << ": did not finish in strict order";
    ASSERT_GE(sr.goals, 0) << c.what << ": did not finish in strict order, revealing only";
    EXPECT_LE(sr.goals, sa.goals) << c.what;
    EXPECT_LE(all.goals, sa.goals) << c.what << ": every opening";
    EXPECT_LE(r.goals, sr.goals) << c.what << ": revealing openings only";
  }
}

namespace {

// A room entered from a corridor below, a block in it beside the way up its left side. Past the
// block a passage runs east along the room's top wall, turns up and back west over that wall
// into a dead end: the pocket, hidden behind the end of the wall from everywhere in the room.
// Only from the room's top-left corner does a straight way lead east past the block; just short
// of it the block's corner is too near for any. The corridor below turns east at its bottom.
text_world pocket_room(bool with_pocket, bool way_up = false) {
  std::vector<rect> free{{1, 1, 6, 14},    {7, 1, 20, 6},  {1, 15, 13, 20},  {1, 21, 5, 21},
                         {10, 21, 13, 21}, {1, 22, 5, 22}, {10, 22, 20, 22}, {1, 23, 20, 27}};
  if (with_pocket) {
    free.push_back({15, 28, 20, 34});  // up from the passage's east end
    free.push_back({8, 29, 14, 34});   // and back west over the room's top wall
  }
  if (way_up) {
    // On up out of the room's top-left corner, 6 m long: past the laser's range, so that the
    // seen record too shows it leading on.
    free.push_back({1, 28, 6, 86});
  }
  return carved(22, way_up ? 88 : 36, free);
}

}  // namespace

TEST(Planner, NoHandoverWhileAShadowInSightHasNoOpeningThatCanLookIntoIt) {
  // Sent up the room's left side, the robot sees from just short of its goal the way back down
  // as the only new opening, and the end of the wall with the pocket behind it. Handed over
  // there, it would turn back, and with the trail passed that near its goal would count as seen.
  const pose start{0.4, 1.6, kPi / 2};
  // A way on up beyond the goal is a hand-over with the pocket's shadow in sight as well: the
  // robot keeps looking the way it was going. That way is drawn into the world only for the view
  // near the goal, so that the goal sent from the start stays the same (the planner knows the
  // world only from its scans).
  struct Case {
    const char* what;
    bool pocket;
    bool way_up;
    pose at;  // where the robot stands on its way up
    bool expected;
  };
  const Case cases[] = {
      {"pocket behind the wall, beside the block", true, false, {0.33, 2.27, kPi / 2}, false},
      {"no pocket: nothing hidden there", false, false, {0.33, 2.27, kPi / 2}, true},
      {"past the block, the way east in sight", true, false, {0.31, 2.46, kPi / 2}, true},
      {"pocket in sight, a way on up past the goal", true, true, {0.33, 2.27, kPi / 2}, true},
  };
  for (const Case& c : cases) {
    const text_world w = pocket_room(c.pocket);
    const text_world seen = pocket_room(c.pocket, c.way_up);
    planner pl;
    const planned_goal g = pl.next(start, start, view_of(w.cast(start, 360, kTurn)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    ASSERT_LT(distance(g.goal, {0.3, 2.55}), 0.1) << c.what << ": up the room's left side";
    ASSERT_LT(distance(g.goal, {c.at.x, c.at.y}), 0.3) << c.what;
    pl.observe(c.at, c.at, view_of(seen.cast(c.at, 360, kTurn)));
    ASSERT_FALSE(pl.last_new().empty()) << c.what << ": a new opening to hand over to";
    EXPECT_EQ(pl.near_goal(c.at, 0.3), c.expected) << c.what;
  }
  // The whole exploration, handed over where near_goal() says: the pocket is seen as well.
  const text_world w = pocket_room(true);
  const run_result r = explore(w, start, 200, planner_params(), 0.3);
  ASSERT_GE(r.goals, 1) << "did not finish";
  EXPECT_GE(r.seen, 0.97);
  int unseen = 0;  // cells of the pocket's far end
  for (int y = 30; y <= 33; ++y) {
    for (int x = 9; x <= 13; ++x) {
      unseen += w.seen_at(static_cast<std::size_t>(35 - y), static_cast<std::size_t>(x)) ? 0 : 1;
    }
  }
  EXPECT_EQ(unseen, 0);
}

TEST(Planner, AStartNearAWallExploresAsFromTheMiddle) {
  // The same worlds explored from starts nearer a wall than the clearance (which ended the run
  // after no goal at all), and from a pocket whose only way out is a passage the robot stands
  // beside (there only a step aside shows a straight way out).
  const text_world loop =
      carved(32, 22, {{1, 1, 30, 6}, {1, 15, 30, 20}, {1, 1, 6, 20}, {25, 1, 30, 20}});
  // A 0.7 m square pocket with a 0.45 m passage out of its side, its lower edge level with the
  // start: from 0.12 m above the pocket's floor the passage's corner blocks every straight way.
  const text_world pocket = carved(40, 12, {{1, 1, 7, 7}, {8, 3, 37, 7}});
  struct Case {
    const char* what;
    const text_world* w;
    pose start;
  };
  const Case cases[] = {
      {"tee, 0.06 m from its end wall", &kTee, {0.16, 0.4, 0.0}},
      {"tee, in a corner, facing it", &kTee, {0.22, 0.22, -3 * kPi / 4}},
      {"loop, 0.1 m from the outer wall, facing it", &loop, {1.5, 0.2, -kPi / 2}},
      {"loop, 0.17 m from the inner wall", &loop, {1.5, 0.53, 0.0}},
      {"pocket, beside its way out", &pocket, {0.6, 0.22, 0.0}},
  };
  for (const Case& c : cases) {
    const run_result r = explore(*c.w, c.start, 200);
    ASSERT_GE(r.goals, 1) << c.what << ": ended at once, or did not finish";
    EXPECT_GE(r.seen, 0.97) << c.what;
  }
}

TEST(Planner, AStepAwayFromAWallIsTakenOncePerPlace) {
  // A closed 0.4 m box: no opening anywhere; 0.1 m from its left wall the robot has room to
  // gain in its middle.
  const text_world box = carved(6, 6, {{1, 1, 4, 4}});
  const pose tight{0.2, 0.3, 0.0};
  const std::vector<float> ranges = box.cast(tight, 360, kTurn);
  point local{0.0, 0.0};
  ASSERT_TRUE(step_away(view_of(ranges), opening_params(), 0.6, local));
  const point to{tight.x + local.x, tight.y + local.y};
  EXPECT_GE(std::hypot(local.x, local.y), 0.15 - 1e-9);
  EXPECT_GT(box.edge_distance(to.x, to.y), box.edge_distance(tight.x, tight.y) + 0.05);
  planner pl;
  ASSERT_EQ(pl.next(tight, tight, view_of(ranges)).kind, planned_goal::finished);
  planned_goal g = pl.last_look(tight, tight, view_of(ranges));
  ASSERT_EQ(g.kind, planned_goal::step_goal);
  EXPECT_NEAR(g.goal.x, to.x, 1e-9);
  EXPECT_NEAR(g.goal.y, to.y, 1e-9);
  // move_base stopped short, or the step failed: not again from where the robot still stands.
  pl.outcome(goal_result::aborted);
  EXPECT_FALSE(pl.deferred(g.goal)) << "a step is no place to count against";
  EXPECT_EQ(pl.next(tight, tight, view_of(ranges)).kind, planned_goal::finished);
  EXPECT_EQ(pl.last_look(tight, tight, view_of(ranges)).kind, planned_goal::finished);
  // From the middle of the box, at least the clearance from every wall: nothing to step from.
  const pose middle{0.3, 0.3, 0.0};
  const std::vector<float> inside = box.cast(middle, 360, kTurn);
  EXPECT_FALSE(step_away(view_of(inside), opening_params(), 0.6, local));
  planner fresh;
  EXPECT_EQ(fresh.next(middle, middle, view_of(inside)).kind, planned_goal::finished);
  EXPECT_EQ(fresh.last_look(middle, middle, view_of(inside)).kind, planned_goal::finished);
  // Three in a row at most: a robot that creeps along a wall one step at a time ends.
  planner creep;
  int steps = 0;
  for (int k = 0; k < 5; ++k) {
    const pose p{0.2, 0.2 + 0.06 * k, 0.0};
    const std::vector<float> r = box.cast(p, 360, kTurn);
    ASSERT_EQ(creep.next(p, p, view_of(r)).kind, planned_goal::finished);
    const planned_goal s = creep.last_look(p, p, view_of(r));
    if (s.kind != planned_goal::step_goal) {
      break;
    }
    creep.outcome(goal_result::succeeded);
    ++steps;
  }
  EXPECT_EQ(steps, 3);
}

namespace {

// A 1.2 m square room and, east of it, a room 1.2 m wide and 2.45 m long to the north, joined by
// a passage `length` long and `width` wide (cells of 0.05 m: length a multiple of 0.05 m, width
// an odd one, centred on y = 0.725): through it the west room sees only a wedge of the east one.
// `corridor`: an L-shaped 0.6 m corridor leads off the north wall of the west room as well. The
// east room starts where the passage ends, at x = 1.3 + length.
text_world two_rooms(double width, bool corridor, double length = 0.2) {
  const int half = static_cast<int>(std::lround((width / 0.05 - 1.0) / 2.0));  // beside the middle
  const int passage = static_cast<int>(std::lround(length / 0.05));
  std::vector<rect> free{{2, 2, 25, 25},
                         {26, 14 - half, 25 + passage, 14 + half},
                         {26 + passage, 2, 49 + passage, 50}};
  if (corridor) {
    free.push_back({4, 26, 15, 45});   // north, 1 m
    free.push_back({16, 34, 25, 45});  // then east, 0.5 m
  }
  return carved(52 + passage, 53, free, 0.05);
}

// Past the west room: in the passage or the east room.
bool past_west_room(const point& p) { return p.x > 1.3; }

}  // namespace

TEST(Planner, TheRoomBeyondAThroatIsExploredAfterEverythingElse) {
  // The west room with a corridor off it and a 0.35 m passage to the east room: the corridor
  // first (seen whole before the first goal past the passage), then the east room, and the east
  // room is seen: the seen record leads there once no opening is left. With the record off the
  // run ends with the east room unseen.
  const text_world w = two_rooms(0.35, true);
  const pose start{0.7, 0.725, 0.0};
  planner_params off;
  off.sight = 0.0;
  const run_result plain = explore(w, start, 200, off);
  ASSERT_GE(plain.goals, 1);
  EXPECT_LT(plain.seen, 0.8) << "the east room was seen without the record";
  // The same walk as explore(), keeping the order of the goals.
  planner pl;
  pose at = start;
  w.forget_seen();
  std::vector<point> goals;
  // Share of the corridor's cells (north of the west room) the laser has passed through.
  const auto corridor_seen = [&w] {
    std::size_t free = 0, hit = 0;
    for (std::size_t r = 0; r < w.rows().size(); ++r) {
      for (std::size_t c = 0; c < w.rows()[r].size(); ++c) {
        const double x = (static_cast<double>(c) + 0.5) * w.cell();
        const double y = (static_cast<double>(w.rows().size() - r) - 0.5) * w.cell();
        if (w.rows()[r][c] == '#' || x > 1.3 || y < 1.3) {
          continue;
        }
        ++free;
        hit += w.seen_at(r, c) ? 1 : 0;
      }
    }
    return free == 0 ? 0.0 : static_cast<double>(hit) / static_cast<double>(free);
  };
  double seen_before_east = -1.0;
  for (int n = 0; n < 200; ++n) {
    const std::vector<float> ranges = w.cast(at, 360, kTurn);
    planned_goal g = pl.next(at, at, view_of(ranges));
    if (g.kind == planned_goal::finished) {
      g = pl.last_look(at, at, view_of(ranges));
    }
    if (g.kind == planned_goal::finished) {
      break;
    }
    if (seen_before_east < 0.0 && past_west_room(g.goal)) {
      seen_before_east = corridor_seen();
    }
    goals.push_back(g.goal);
    const double len = std::hypot(g.goal.x - at.x, g.goal.y - at.y);
    const double heading = std::atan2(g.goal.y - at.y, g.goal.x - at.x);
    for (double s = 0.1; s < len; s += 0.1) {
      const pose mid{at.x + s * std::cos(heading), at.y + s * std::sin(heading), heading};
      if (w.wall(mid.x, mid.y)) {
        break;  // a leg of a route back between two trail points may cut a corner
      }
      pl.observe(mid, mid, view_of(w.cast(mid, 360, kTurn)));
    }
    at = {g.goal.x, g.goal.y, g.yaw};
    pl.outcome(goal_result::succeeded);
  }
  ASSERT_LT(goals.size(), 200u) << "did not finish";
  EXPECT_GE(w.seen_share(), 0.97);
  const auto first_east = std::find_if(goals.begin(), goals.end(), past_west_room);
  ASSERT_NE(first_east, goals.end());
  EXPECT_GE(seen_before_east, 0.97) << "the throat came before the corridor was done";
  EXPECT_TRUE(std::none_of(first_east, goals.end(), [](const point& p) { return p.x < 1.3; }))
      << "a goal back in the west after the east room";
}

TEST(Planner, AThroatThatFailsIsGivenUpLikeAnyOpening) {
  // move_base finds no way through the passage (its costmap is wider than the laser's view):
  // each place beyond it that a goal goes to (the seen record shows the east room's unknown
  // parts on either side of the wedge the passage lets the laser see) is tried fail_limit times
  // for an abort or a time-out, once for a refusal, then blacklisted, and the run ends. The
  // west room's own openings are refused at once: they come first.
  const text_world w = two_rooms(0.35, false);
  const pose at{0.7, 0.725, 0.0};
  const std::vector<float> ranges = w.cast(at, 360, kTurn);
  struct Case {
    goal_result result;
    int tries;
  };
  const planner_params defaults;
  const Case cases[] = {{goal_result::aborted, defaults.fail_limit},
                        {goal_result::timed_out, defaults.fail_limit},
                        {goal_result::failed, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    planner pl;
    std::vector<point> places;  // east places, one per blacklist circle
    std::vector<int> tries;
    int n = 0;
    for (; n < 40; ++n) {
      const planned_goal g = pl.next(at, at, view_of(ranges));
      if (g.kind == planned_goal::finished) {
        break;
      }
      if (!past_west_room(g.goal)) {
        EXPECT_TRUE(places.empty()) << "a west goal after the throat, goal " << n;
        pl.outcome(goal_result::failed);
        continue;
      }
      EXPECT_FALSE(pl.failed().contains(g.goal)) << "goal " << n;
      point place{0.0, 0.0};
      ASSERT_TRUE(pl.pending_place(place));
      std::size_t k = 0;
      while (k < places.size() && distance(places[k], place) >= defaults.blacklist_radius) {
        ++k;
      }
      if (k == places.size()) {
        places.push_back(place);
        tries.push_back(0);
      }
      ++tries[k];
      pl.outcome(c.result);
    }
    ASSERT_LT(n, 40) << "did not end";
    ASSERT_FALSE(places.empty()) << "nothing beyond the passage was tried";
    for (std::size_t k = 0; k < places.size(); ++k) {
      EXPECT_EQ(tries[k], c.tries) << "place " << places[k].x << ", " << places[k].y;
      EXPECT_TRUE(pl.failed().contains(places[k]));
    }
    EXPECT_TRUE(pl.stack().empty());
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
