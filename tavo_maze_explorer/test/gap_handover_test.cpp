// gap's planner without ROS, scan by scan: which opening it chooses, hand-over between goals,
// routes back, and stacked openings taken on the way or before the top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gap_fixture.h"
#include "tavo_maze_explorer/gap_math.h"
#include "text_world.h"

using namespace tavo_maze_explorer::gap;
using gap_fixture::every_opening;
using gap_fixture::walk;
using text_world_fixture::carved;
using text_world_fixture::kTurn;
using text_world_fixture::text_world;
using text_world_fixture::view_of;

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

TEST(Planner, AShadowNoNewOpeningIsNearGoesToTheNewOneWhoseWayPassesClosest) {
  // A corridor along x with a niche in its upper wall 0.8 m east of the robot. The east
  // opening's way passes the niche closest, but the robot has stood at that opening's goal
  // (come from elsewhere): the niche must still get a goal, through the west opening.
  const text_world niche = carved(62, 20, {{1, 6, 60, 11}, {39, 12, 41, 17}});
  planner pl;
  const std::vector<float> closed(360, 0.3f);
  for (double y = 3.0; y >= 0.9; y -= 0.1) {
    pl.observe({5.6, y, 0.0}, {5.6, y, 0.0}, view_of(closed));
  }
  const pose at{3.1, 0.9, 0.0};
  const std::vector<float> ranges = niche.cast(at, 360, kTurn);
  const planned_goal g = pl.next(at, at, view_of(ranges));
  ASSERT_EQ(g.kind, planned_goal::opening_goal);
  EXPECT_LT(g.goal.x, at.x) << "the west opening";
  // Without the niche nothing is hidden: the west opening reveals nothing and waits on the quiet
  // stack (the east one is visited), until nothing else is left.
  planner plain;
  for (double y = 3.0; y >= 0.9; y -= 0.1) {
    plain.observe({5.6, y, 0.0}, {5.6, y, 0.0}, view_of(closed));
  }
  const text_world corridor = carved(62, 20, {{1, 6, 60, 11}});
  const std::vector<float> shut = corridor.cast(at, 360, kTurn);
  plain.observe(at, at, view_of(shut));
  EXPECT_TRUE(plain.last_new().empty());
  EXPECT_TRUE(plain.stack().empty());
  ASSERT_EQ(plain.quiet().size(), 1u);
  EXPECT_LT(plain.quiet()[0].goal.x, at.x);
  const planned_goal last = plain.next(at, at, view_of(shut));
  ASSERT_NE(last.kind, planned_goal::finished) << "a quiet opening is still visited";
  EXPECT_LT(last.goal.x, at.x);
}

TEST(Planner, HandoverOnlyNearTheEndOfAGoalThatBeganFarOff) {
  planner pl(every_opening());
  const std::vector<float> room(360, 1.5f);
  const pose start{0.0, 0.0, 0.0};
  EXPECT_FALSE(pl.near_goal(start, 10.0)) << "no goal yet";
  const planned_goal g = pl.next(start, start, view_of(room));
  ASSERT_EQ(g.kind, planned_goal::opening_goal);
  const double len = distance({0.0, 0.0}, g.goal);
  ASSERT_GT(len, 0.8);
  auto at = [&](double from_goal) {
    const double f = (len - from_goal) / len;
    return pose{f * g.goal.x, f * g.goal.y, g.yaw};
  };
  struct Case {
    const char* what;
    double from_goal;  // where the robot is, m short of the goal on the straight way there
    double dist;
    bool expected;
  };
  const Case cases[] = {
      {"at the start", len, 0.35, false},
      {"halfway", 0.5 * len, 0.35, false},
      {"just inside", 0.3, 0.35, true},
      {"at the goal", 0.0, 0.35, true},
      {"the goal began nearer than twice the distance", 0.1, 0.5 * len + 0.01, false},
      {"off", 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pl.near_goal(at(c.from_goal), c.dist), c.expected) << c.what;
  }
  pl.outcome(result_of("HANDED_OVER"));
  EXPECT_FALSE(pl.near_goal(at(0.0), 0.35)) << "after its outcome";
  EXPECT_FALSE(pl.deferred(g.goal)) << "a handed-over goal counts as reached";
}

TEST(Planner, AmongEquallyNewOpeningsTheLeastTurnWins) {
  // At the junction of a corridor along x with a side corridor up, both going on beyond the
  // laser: two new openings, equally novel. Facing along the corridor the robot goes on straight
  // (the side corridor, on its left, waits on the stack); facing up, it takes the side corridor.
  const text_world fork = carved(62, 50, {{1, 1, 60, 6}, {20, 7, 25, 48}});
  struct Case {
    const char* what;
    pose start;
    bool up;  // expected: the goal lies up the side corridor
  };
  const Case cases[] = {{"facing along the corridor", {2.25, 0.4, 0.0}, false},
                        {"facing up the side corridor", {2.25, 0.4, kPi / 2}, true}};
  for (const Case& c : cases) {
    planner pl;
    const planned_goal g = pl.next(c.start, c.start, view_of(fork.cast(c.start, 360, kTurn)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    const bool up = g.goal.y > 1.0;
    EXPECT_EQ(up, c.up) << c.what << ": goal " << g.goal.x << ", " << g.goal.y;
    // Both corridors were on offer, one of them with a larger turn than the goal's.
    bool other = false;
    for (const stacked_opening& o : pl.last_new()) {
      other = other || ((o.goal.y > 1.0) != up && distance(o.goal, g.goal) > 0.5);
    }
    EXPECT_TRUE(other) << c.what;
  }
}

TEST(Planner, HandoverOnlyWithANewOpeningInSight) {
  // A corridor along x whose east end is beyond the laser from the start: the first goal lies
  // along it. Just short of that goal the robot is handed over when the scan there shows the
  // corridor going on; where it shows the end wall (a dead end seen whole, nothing new in sight)
  // the robot goes on to the goal and looks from there before it turns back.
  const text_world shut = carved(46, 8, {{1, 1, 44, 6}});
  const text_world open = carved(92, 8, {{1, 1, 90, 6}});
  struct Case {
    const char* what;
    const text_world* w;
    bool expected;
  };
  const Case cases[] = {{"the corridor goes on", &open, true}, {"dead end in sight", &shut, false}};
  for (const Case& c : cases) {
    planner pl;
    const pose start{0.4, 0.4, 0.0};
    const planned_goal g = pl.next(start, start, view_of(c.w->cast(start, 360, kTurn)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    ASSERT_GT(g.goal.x, 2.0) << c.what << ": along the corridor";
    const pose near{g.goal.x - 0.2, g.goal.y, 0.0};
    pl.observe(near, near, view_of(c.w->cast(near, 360, kTurn)));
    EXPECT_EQ(pl.near_goal(near, 0.3), c.expected) << c.what;
    EXPECT_FALSE(pl.near_goal(near, 0.1)) << c.what << ": not yet within 0.1 m";
  }
}

TEST(Planner, HandoverOnTheWayOnceTheGoalHoldsNothingToSee) {
  // The corridor along x that ends in a wall beyond the laser from the start. Halfway to the
  // first goal a look that reaches past the end wall shows everything around the goal: driving
  // on to it would show nothing more. Handed over there, its opening is not struck off: only
  // the trail makes a place visited, and the record's verdict may change once more is seen. A
  // look that stops short of the goal leaves unknown space beside it, and near the goal the look
  // from the goal itself stands.
  const text_world shut = carved(46, 8, {{1, 1, 44, 6}});
  struct Case {
    const char* what;
    double short_of;  // m short of the goal where the robot looks
    double range;     // the laser's reach there (m)
    bool expected;
    bool new_after;  // the opening is still new after the goal's outcome
  };
  const Case cases[] = {
      {"everything around the goal seen from afar", 1.0, 3.5, true, true},
      {"the look stops short of the goal", 1.0, 0.8, false, true},
      {"within the hand-over distance", 0.2, 3.5, false, false},
  };
  for (const Case& c : cases) {
    planner pl;
    const pose start{0.4, 0.4, 0.0};
    const planned_goal g = pl.next(start, start, view_of(shut.cast(start, 360, kTurn)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    ASSERT_GT(g.goal.x, 2.0) << c.what << ": along the corridor";
    const pose on{g.goal.x - c.short_of, g.goal.y, 0.0};
    pl.observe(on, on, view_of(shut.cast(on, 360, kTurn, c.range), kTurn, c.range));
    EXPECT_EQ(pl.near_goal(on, 0.3), c.expected) << c.what;
    pl.outcome(result_of("HANDED_OVER"));
    EXPECT_EQ(pl.is_new(g.goal), c.new_after) << c.what;
  }
}

TEST(Planner, RouteBackMakesProgressThroughASpurItRetraces) {
  // Openings seen at the start; then a walk with nothing new in sight out along x, up a spur
  // and back down beside the way up (two passes closer than a corridor, too far apart to be
  // linked), and on. The way back retraces the spur; a robot that stops beside a leg's end
  // stands between the passes, and must still be sent on, not back up the spur.
  planner_params params = every_opening();
  params.link = 0.05;
  planner pl(params);
  pl.observe({0, 0, 0}, {0, 0, 0}, view_of(std::vector<float>(360, 1.5f)));
  ASSERT_FALSE(pl.stack().empty());
  const std::vector<float> closed(360, 0.3f);
  auto walk = [&](point a, point b) {
    const int steps = static_cast<int>(std::ceil(distance(a, b) / 0.05));
    for (int k = 1; k <= steps; ++k) {
      const pose p{a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps, 0.0};
      pl.observe(p, p, view_of(closed));
    }
  };
  walk({0, 0}, {3, 0});
  walk({3, 0}, {3, 3});
  walk({3, 3}, {3.15, 3});
  walk({3.15, 3}, {3.15, 0.1});
  walk({3.15, 0.1}, {5, 0.1});
  pose at{5, 0.1, kPi};
  std::vector<point> legs;
  bool arrived = false;
  for (int n = 0; n < 40 && !arrived; ++n) {
    const planned_goal g = pl.next(at, at, view_of(closed));
    ASSERT_NE(g.kind, planned_goal::finished) << "leg " << n;
    ASSERT_NE(g.kind, planned_goal::none) << "leg " << n;
    arrived = g.kind == planned_goal::opening_goal;
    for (const point& l : legs) {
      EXPECT_GT(distance(l, g.goal), 0.05) << "leg " << n << " goes back to an earlier leg's end";
    }
    legs.push_back(g.goal);
    // Stops 0.1 m off towards +x, within move_base's goal tolerance: on the way down that is
    // between the passes, nearer to the way up.
    at = {g.goal.x + 0.1, g.goal.y, g.yaw};
    pl.observe(at, at, view_of(closed));
    pl.outcome(goal_result::succeeded);
  }
  EXPECT_TRUE(arrived) << "never got back to the opening";
}

namespace {

// A scan of `ranges` beams, all `wall` long but for a fan of `fan_long` around `toward` (rad,
// sensor frame, half-width `half`): with the defaults one opening along the fan's middle.
std::vector<float> fan(double toward, float wall, float fan_long,
                       double half = 40.0 * kPi / 180.0) {
  std::vector<float> r(360, wall);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double a = -kPi + 2.0 * kPi * static_cast<double>(k) / 360.0;
    if (std::fabs(std::remainder(a - toward, 2.0 * kPi)) <= half) {
      r[k] = fan_long;
    }
  }
  return r;
}

// Goals at most max_depth out: the places below are laid out by hand, with scans that make no
// one world, so the seen record is off.
planner_params by_hand(double on_the_way, double max_depth = 0.9) {
  planner_params p;
  p.sight = 0.0;
  p.openings.max_depth = max_depth;
  p.on_the_way = on_the_way;
  return p;
}

// The same fan with its sides ramped to the wall in steps shorter than the occlusion jump:
// a bay that hides nothing.
std::vector<float> bay(double toward, float wall, float fan_long) {
  std::vector<float> r = fan(toward, wall, fan_long);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double a = -kPi + 2.0 * kPi * static_cast<double>(k) / 360.0;
    const double off = std::fabs(std::remainder(a - toward, 2.0 * kPi)) * 180.0 / kPi - 40.0;
    if (off > 0.0 && off < 12.0) {
      r[k] = static_cast<float>(fan_long - (fan_long - wall) * off / 12.0);
    }
  }
  return r;
}

// The one opening a look from `at` facing along yaw 0 stacks (on the quiet stack when `quiet`);
// the test fails when it is not one.
point look(planner& pl, const pose& at, const std::vector<float>& ranges, bool quiet = false) {
  const std::vector<stacked_opening>& into = quiet ? pl.quiet() : pl.stack();
  const std::size_t before = into.size();
  pl.observe(at, at, view_of(ranges));
  EXPECT_EQ(into.size(), before + 1) << "at " << at.x << ", " << at.y;
  return into.empty() ? point{1e9, 1e9} : into.back().goal;
}

}  // namespace

TEST(Planner, RouteLegsHandOverWithoutAStop) {
  // Openings seen at the start, then a walk 5 m east with nothing new in sight: the way back is
  // a route in legs. A leg's end is a place the robot has been, nothing to look at there: near
  // it the robot is handed the next leg rather than stopping, as it is near an opening's goal
  // with a new opening in sight, and not before, nor for a leg that began that near.
  planner pl(every_opening());
  pl.observe({0, 0, 0}, {0, 0, 0}, view_of(std::vector<float>(360, 1.5f)));
  ASSERT_FALSE(pl.stack().empty());
  walk(pl, {0, 0}, {5, 0});
  const pose start{5, 0, kPi};
  const std::vector<float> closed(360, 0.3f);
  const planned_goal leg = pl.next(start, start, view_of(closed));
  ASSERT_EQ(leg.kind, planned_goal::route_goal);
  const double len = distance({start.x, start.y}, leg.goal);
  ASSERT_GT(len, 1.0);
  auto short_of = [&](double m) {
    const double f = (len - m) / len;
    return pose{start.x + f * (leg.goal.x - start.x), start.y + f * (leg.goal.y - start.y), kPi};
  };
  struct Case {
    const char* what;
    double short_of;  // m before the leg's end, on the straight way there
    double dist;
    bool expected;
  };
  const Case cases[] = {
      {"at the start", len, 0.3, false},
      {"halfway", 0.5 * len, 0.3, false},
      {"just inside the distance", 0.2, 0.3, true},
      {"at the leg's end", 0.0, 0.3, true},
      {"the leg began nearer than twice the distance", 0.2, 0.5 * len + 0.01, false},
      {"hand-over off", 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pl.near_goal(short_of(c.short_of), c.dist), c.expected) << c.what;
  }
  // Handed over, the next goal goes on from there toward the opening, not back to the leg.
  const pose there = short_of(0.2);
  pl.observe(there, there, view_of(closed));
  pl.outcome(result_of("HANDED_OVER"));
  const planned_goal on = pl.next(there, there, view_of(closed));
  ASSERT_NE(on.kind, planned_goal::finished);
  EXPECT_LT(on.goal.x, leg.goal.x - 0.5) << "goes on west, " << on.goal.x << ", " << on.goal.y;
}

TEST(Planner, AStackedOpeningInViewNearbyGoesBeforeTheTop) {
  // A seen down from P (2, 0), then T up from the start (0, 0), the top. The robot walks west of
  // the start, down and east towards A, and stops short of it in a round room its laser sees
  // whole (nothing new in sight). The route back to T does not pass P. A goes first when it lies
  // within on_the_way and the scan shows its place free, and is never taken once deferred,
  // blacklisted or visited. A quiet A waits while a revealing opening is left.
  enum before_t { nothing, aborted, rejected, visited };
  enum quiet_t { none_quiet, a_quiet, both_quiet };
  struct Case {
    const char* what;
    double on_the_way;
    double short_of;  // m the robot stops short of A
    bool hidden;      // a return between the robot and A
    before_t before;
    quiet_t quiet;  // which of A and T revealed nothing when seen
    bool takes_a;
  };
  const Case cases[] = {
      {"in view, 0.55 m off", 1.0, 0.55, false, nothing, none_quiet, true},
      {"in view, 0.8 m off", 1.0, 0.8, false, nothing, none_quiet, true},
      {"off", 0.0, 0.55, false, nothing, none_quiet, false},
      {"farther than on_the_way", 0.5, 0.55, false, nothing, none_quiet, false},
      {"behind a return", 1.0, 0.55, true, nothing, none_quiet, false},
      {"deferred after an abort", 1.0, 0.55, false, aborted, none_quiet, false},
      {"blacklisted", 1.0, 0.55, false, rejected, none_quiet, false},
      {"visited since", 1.0, 0.55, false, visited, none_quiet, false},
      {"quiet, a revealing one left", 1.0, 0.55, false, nothing, a_quiet, false},
      {"quiet, none revealing left", 1.0, 0.55, false, nothing, both_quiet, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    planner_params params = by_hand(c.on_the_way, 1.5);
    planner pl(params);
    const point a = c.quiet != none_quiet
                        ? look(pl, {2.0, 0.0, 0.0}, bay(-kPi / 2, 0.45f, 2.0f), true)
                        : look(pl, {2.0, 0.0, 0.0}, fan(-kPi / 2, 0.45f, 2.0f));
    walk(pl, {2.0, 0.0}, {0.0, 0.0});
    const point t = c.quiet == both_quiet
                        ? look(pl, {0.0, 0.0, 0.0}, bay(kPi / 2, 0.45f, 2.0f), true)
                        : look(pl, {0.0, 0.0, 0.0}, fan(kPi / 2, 0.45f, 2.0f));
    ASSERT_LT(a.y, -1.0);
    ASSERT_GT(t.y, 1.0);
    const point stop{a.x - c.short_of, a.y};
    walk(pl, {0.0, 0.0}, {-0.5, 0.0});
    walk(pl, {-0.5, 0.0}, {-0.5, a.y});
    walk(pl, {-0.5, a.y}, stop);
    if (c.before == visited) {
      walk(pl, stop, a);
      walk(pl, a, stop);
    }
    const pose at{stop.x, stop.y, 0.0};
    // A round room 1.3 m across and more: every beam short of an opening's min_depth beyond its
    // margin, long enough to see A's place free.
    std::vector<float> room(360, 1.3f);
    if (c.hidden) {
      room = fan(std::atan2(a.y - at.y, a.x - at.x), 1.3f, 0.3f, 15.0 * kPi / 180.0);
    }
    planner_params shallow = pl.params();
    shallow.openings.min_depth = 1.1;
    pl.set_params(shallow);
    if (c.before == aborted || c.before == rejected) {
      const planned_goal g = pl.next(at, at, view_of(room));
      ASSERT_EQ(g.kind, planned_goal::opening_goal);
      ASSERT_LT(distance(g.goal, a), 1e-9) << "A first, before it failed";
      pl.outcome(c.before == aborted ? goal_result::aborted : goal_result::failed);
    }
    const planned_goal g = pl.next(at, at, view_of(room));
    ASSERT_TRUE(g.kind == planned_goal::opening_goal || g.kind == planned_goal::route_goal);
    point target{0.0, 0.0};
    ASSERT_TRUE(pl.pending_place(target));
    EXPECT_LT(distance(target, c.takes_a ? a : t), 1e-9)
        << "went for " << target.x << ", " << target.y;
    if (c.takes_a) {
      EXPECT_EQ(g.kind, planned_goal::opening_goal) << "straight there";
    }
  }
}

TEST(Planner, AStackedOpeningSeenFromTheRouteBackIsTakenOnTheWay) {
  // The robot walks east from the start, sees A (0.9 m to the side) at x 1, goes on and up, sees
  // T (the top), then walks back west past the start: nothing new in sight. The route back to T
  // passes x 1, from where A was seen: A goes first, reached along the start of that route
  // (never past x 1 towards T). A seen from a spur off the route, or more than on_the_way off
  // it, changes nothing: the same goals as with the rule off.
  enum before_t { nothing, aborted, visited };
  struct Case {
    const char* what;
    double on_the_way;
    double spur;  // m up a spur at x 1 from where A is seen (0: from the route itself)
    before_t before;
    bool takes_a;
  };
  const Case cases[] = {
      {"seen from the route", 1.0, 0.0, nothing, true},
      {"off", 0.0, 0.0, nothing, false},
      {"more than on_the_way off the route", 0.8, 0.0, nothing, false},
      {"seen from a spur off the route", 1.0, 0.6, nothing, false},
      {"deferred after an abort", 1.0, 0.0, aborted, false},
      {"visited since", 1.0, 0.0, visited, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same walk twice: with the case's rule, and with the rule off for the goals the base
    // order gives.
    std::vector<std::vector<point>> goals(2);
    point a{0.0, 0.0}, t{0.0, 0.0};
    for (int off = 0; off < 2; ++off) {
      planner pl(by_hand(off == 1 ? 0.0 : c.on_the_way));
      walk(pl, {-0.5, 0.0}, {1.0, 0.0});
      walk(pl, {1.0, 0.0}, {1.0, -c.spur});
      a = look(pl, {1.0, -c.spur, 0.0}, fan(-kPi / 2, 0.45f, 2.0f));
      walk(pl, {1.0, -c.spur}, {1.0, 0.0});
      walk(pl, {1.0, 0.0}, {4.0, 0.0});
      walk(pl, {4.0, 0.0}, {4.0, 2.0});
      t = look(pl, {4.0, 2.0, 0.0}, fan(0.0, 0.45f, 2.0f));
      walk(pl, {4.0, 2.0}, {4.0, 0.0});
      walk(pl, {4.0, 0.0}, {-2.0, 0.0});
      if (c.before == visited) {
        walk(pl, {-2.0, 0.0}, {1.0, 0.0});
        walk(pl, {1.0, 0.0}, a);
        walk(pl, a, {1.0, 0.0});
        walk(pl, {1.0, 0.0}, {-2.0, 0.0});
      }
      pose at{-2.0, 0.0, kPi};
      const std::vector<float> closed(360, 0.3f);
      bool failed_once = off == 1 || c.before != aborted;
      for (int n = 0; n < 20; ++n) {
        const planned_goal g = pl.next(at, at, view_of(closed));
        ASSERT_TRUE(g.kind == planned_goal::opening_goal || g.kind == planned_goal::route_goal)
            << "goal " << n;
        if (!failed_once) {
          point target{0.0, 0.0};
          ASSERT_TRUE(pl.pending_place(target));
          ASSERT_LT(distance(target, a), 1e-9) << "A first, before it failed";
          pl.outcome(goal_result::aborted);
          failed_once = true;
          continue;
        }
        goals[static_cast<std::size_t>(off)].push_back(g.goal);
        if (g.kind == planned_goal::opening_goal) {
          break;
        }
        at = {g.goal.x, g.goal.y, g.yaw};
        pl.observe(at, at, view_of(closed));
        pl.outcome(goal_result::succeeded);
      }
    }
    ASSERT_FALSE(goals[0].empty());
    ASSERT_FALSE(goals[1].empty());
    EXPECT_LT(distance(goals[1].back(), t), 1e-9) << "the top, with the rule off";
    EXPECT_LT(distance(goals[0].back(), c.takes_a ? a : t), 1e-9)
        << "ended at " << goals[0].back().x << ", " << goals[0].back().y;
    if (c.takes_a) {
      for (const point& g : goals[0]) {
        EXPECT_LE(g.x, 1.0 + planner_params().link)
            << "past where A was seen from: " << g.x << ", " << g.y;
      }
    } else {
      ASSERT_EQ(goals[0].size(), goals[1].size());
      for (std::size_t k = 0; k < goals[0].size(); ++k) {
        EXPECT_LT(distance(goals[0][k], goals[1][k]), 1e-9) << "goal " << k;
      }
    }
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
