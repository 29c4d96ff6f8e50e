// Goals from memory held against the scan of now, without ROS: the check itself in a small
// world of walls, and the planner under a frame that has drifted off the world (its stacked
// goals on a wall the laser shows now, its old trail lying where the robot has not been lately).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavo_maze_explorer/gap_goal_check.h"
#include "tavo_maze_explorer/gap_math.h"
#include "tavo_maze_explorer/seen_record.h"
#include "text_world.h"

using namespace tavo_maze_explorer::gap;
using text_world_fixture::kTurn;
using text_world_fixture::text_world;
using text_world_fixture::view_of;

namespace {

constexpr double kCell = 0.05;  // m, of the worlds below
constexpr double kPi = kTurn / 2.0;

// A full turn of 360 beams from straight behind, each sampled every tenth of a cell.
std::vector<float> cast(const text_world& w, const pose& p) { return w.cast(p, 360, kTurn); }

// A corridor 0.6 m wide (y 1.6..2.2) from x 0.1 to a dead end at x 3.0, and below it, off
// x 2.0..2.3, a slot 0.3 m wide (narrower than two clearances) down to y 0.8.
text_world corridor_and_slot() {
  std::vector<std::string> rows(50, std::string(70, '#'));
  const auto carve = [&rows](double x0, double y0, double x1, double y1) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const double x = (static_cast<double>(c) + 0.5) * kCell;
        const double y = (static_cast<double>(rows.size() - 1 - r) + 0.5) * kCell;
        if (x > x0 && x < x1 && y > y0 && y < y1) {
          rows[r][c] = '.';
        }
      }
    }
  };
  carve(0.1, 1.6, 3.0, 2.2);
  carve(2.0, 0.8, 2.3, 1.6);
  return text_world(rows, kCell, 0.005);
}

const char* name_of(goal_check::verdict_t v) {
  switch (v) {
    case goal_check::clear:
      return "clear";
    case goal_check::unseen:
      return "unseen";
    case goal_check::moved:
      return "moved";
    case goal_check::blocked:
      return "blocked";
  }
  return "?";
}

}  // namespace

TEST(GoalCheck, VerdictsAgainstTheScanOfNow) {
  const text_world w = corridor_and_slot();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    point robot;
    point goal;  // remembered, map frame
    double shift;
    goal_check::verdict_t verdict;
    double behind = 0.0;
  };
  const std::vector<Case> cases = {
      {"in the corridor ahead", {0.5, 1.9}, {2.5, 1.9}, 0.5, goal_check::clear},
      {"in the wall beside the corridor", {0.5, 1.9}, {1.4, 2.25}, 0.5, goal_check::moved},
      {"just past the dead end's wall", {0.5, 1.9}, {3.05, 1.9}, 0.5, goal_check::moved},
      {"on the wall, nothing free within the shift",
       {0.5, 1.9},
       {1.4, 2.25},
       0.1,
       goal_check::blocked},
      {"deep behind a wall, out of sight", {0.5, 1.9}, {1.0, 0.6}, 0.5, goal_check::unseen},
      {"beyond the laser's range in open rock", {0.5, 1.9}, {0.5, -3.0}, 0.5, goal_check::unseen},
      {"in a slot too narrow for the clearance",
       {2.15, 1.9},
       {2.15, 1.1},
       0.5,
       goal_check::blocked},
      {"not finite", {0.5, 1.9}, {nan, 1.9}, 0.5, goal_check::blocked},
      // 0.25 m past the wall's face, into the rock.
      {"just behind the wall beside", {0.5, 1.9}, {1.4, 2.45}, 0.5, goal_check::unseen},
      {"just behind the wall beside, behind on",
       {0.5, 1.9},
       {1.4, 2.45},
       0.5,
       goal_check::moved,
       0.5},
      {"just behind the wall beside, behind on, no spot within the shift",
       {0.5, 1.9},
       {1.4, 2.45},
       0.1,
       goal_check::unseen,
       0.5},
      {"deep behind a wall, behind on", {0.5, 1.9}, {1.0, 0.6}, 0.5, goal_check::unseen, 0.5},
  };
  // The same places seen with the laser turned two ways: the check works in the sensor frame.
  for (const double yaw : {0.0, 2.4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", heading " + std::to_string(yaw));
      const pose sensor{c.robot.x, c.robot.y, yaw};
      const std::vector<float> r = cast(w, sensor);
      goal_check_params p;
      p.shift = c.shift;
      p.behind = c.behind;
      const goal_check g = check_goal(view_of(r), sensor, c.goal, p);
      EXPECT_STREQ(name_of(c.verdict), name_of(g.verdict));
      if (g.verdict == goal_check::moved) {
        EXPECT_LE(distance(g.goal, c.goal), c.shift + 1e-9);
        // A cell's half-diagonal of slack: the world's walls are cells, the scan's returns
        // their edges.
        EXPECT_GE(w.wall_distance(g.goal, 1.0), p.clearance - 0.75 * kCell)
            << g.goal.x << ", " << g.goal.y;
      } else if (g.verdict != goal_check::blocked) {
        EXPECT_EQ(c.goal.x, g.goal.x);
        EXPECT_EQ(c.goal.y, g.goal.y);
      }
    }
  }
}

// The remembered way to a goal out of sight: one that bends round a corner in free space stands,
// one that drift has carried through a wall the laser shows is cut back to the last spot before
// that wall that the scan shows free, and struck when no such spot is a step on from the robot.
TEST(GoalCheck, TheWayToAGoalOutOfSightAgainstTheScanOfNow) {
  const text_world w = corridor_and_slot();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<point> way;  // from the robot, the goal last
    goal_check::verdict_t verdict;
    double crossing_y = 0.0;  // moved: the goal stays above the wall the way runs into
  };
  const std::vector<Case> cases = {
      {"along the corridor", {{0.5, 1.9}, {1.5, 1.9}, {2.6, 1.9}}, goal_check::clear},
      {"round the corner into the slot, out of sight",
       {{0.5, 1.9}, {2.15, 1.9}, {2.15, 1.3}, {2.15, 1.0}},
       goal_check::clear},
      {"through the corridor's floor into the rock below",
       {{0.5, 1.9}, {1.2, 1.9}, {1.2, 1.0}},
       goal_check::moved,
       1.6},
      {"through the dead end's wall", {{0.5, 1.9}, {2.6, 1.9}, {3.4, 1.9}}, goal_check::moved},
      {"into the wall right beside the robot", {{0.5, 1.9}, {0.5, 1.0}}, goal_check::blocked},
      {"not finite", {{0.5, 1.9}, {nan, 1.9}}, goal_check::blocked},
      {"no way at all", {}, goal_check::blocked},
  };
  for (const double yaw : {0.0, 2.4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", heading " + std::to_string(yaw));
      const pose sensor{0.5, 1.9, yaw};
      const std::vector<float> r = cast(w, sensor);
      const goal_check_params p;
      const goal_check g = check_way(view_of(r), sensor, c.way, p, 0.3);
      EXPECT_STREQ(name_of(c.verdict), name_of(g.verdict));
      if (g.verdict == goal_check::moved) {
        // Short of the wall, clear of every wall, a step on from the robot.
        EXPECT_GE(distance(g.goal, c.way.front()), 0.3 - 1e-9);
        EXPECT_GE(w.wall_distance(g.goal, 1.0), p.clearance - 0.75 * kCell)
            << g.goal.x << ", " << g.goal.y;
        EXPECT_GT(g.goal.y, c.crossing_y);
        EXPECT_LT(g.goal.x, 3.0 - p.clearance + 1e-9);
      } else if (g.verdict == goal_check::clear) {
        EXPECT_EQ(c.way.back().x, g.goal.x);
        EXPECT_EQ(c.way.back().y, g.goal.y);
      }
    }
  }
}

namespace {

// A full turn of returns at `radius` from the sensor, all round.
std::vector<float> ring(double radius) {
  return std::vector<float>(360, static_cast<float>(radius));
}

bool sent(const planned_goal& g) {
  return g.kind == planned_goal::opening_goal || g.kind == planned_goal::route_goal;
}

// Returns 0.5 m off all round (too near for an opening) but a sector of 60 beams ahead (+x)
// without a return: one opening, straight ahead.
std::vector<float> one_opening_ahead() {
  std::vector<float> r(360, 0.5f);
  for (std::size_t k = 150; k < 210; ++k) {
    r[k] = std::numeric_limits<float>::infinity();
  }
  return r;
}

}  // namespace

// Openings seen all round in the open are stacked; then the frame has drifted and the laser
// shows a wall exactly where they lie. Unchecked, the planner sends a goal onto that wall
// (move_base spends its patience and aborts it); checked, every goal it sends keeps the clearance
// from the walls of the scan of now, or none is sent and the places are struck until they are
// blacklisted and the end comes. The robot stays where it is: a moved goal reached leaves the
// opening it stands for unvisited, so that case has no end here.
TEST(GoalCheck, ThePlannerSendsNoRememberedGoalOntoAWallTheScanShows) {
  const std::vector<float> open(360, std::numeric_limits<float>::infinity());
  const pose at{0.0, 0.0, 0.0};
  planner_params p;
  p.sight = 0.0;  // the stack alone decides: the seen record is no part of this
  p.hop = 3.0;    // the top of the stack is one goal away, not a leg short of it
  struct Case {
    std::string name;
    double shift;   // recheck_shift
    bool any_sent;  // whether some goal goes out at all
  };
  for (const Case& c : std::vector<Case>{{"moved off the wall", 0.5, true},
                                         {"no free spot near: struck", 0.05, false}}) {
    SCOPED_TRACE(c.name);
    p.recheck_shift = c.shift;
    planner unchecked(p), checked(p);
    unchecked.observe(at, at, view_of(open));
    checked.observe(at, at, view_of(open));
    ASSERT_FALSE(checked.stack().empty());
    const double d = distance(checked.stack().back().goal, {at.x, at.y});
    const std::vector<float> now = ring(d);
    const planned_goal blind = unchecked.next(at, at, view_of(now));
    ASSERT_TRUE(sent(blind)) << "the fixture shows no fault: no goal from the stack";
    ASSERT_LT(free_radius(view_of(now), blind.goal.x, blind.goal.y, 1.0), 0.05)
        << "the fixture shows no fault: the unchecked goal is off the wall";
    int sent_goals = 0;
    bool ended = false;
    for (int n = 0; n < 60 && !ended; ++n) {
      const planned_goal g = checked.checked_next(at, at, view_of(now));
      ended = g.kind == planned_goal::finished;
      if (sent(g)) {
        ++sent_goals;
        EXPECT_GE(free_radius(view_of(now), g.goal.x, g.goal.y, 1.0), p.openings.clearance - 1e-6)
            << "goal " << n << " at " << g.goal.x << ", " << g.goal.y;
        checked.outcome(goal_result::succeeded);
      }
    }
    EXPECT_EQ(c.any_sent, sent_goals > 0);
    if (!c.any_sent) {
      EXPECT_TRUE(ended) << "the struck places were never given up";
    }
  }
}

namespace {

// A scan in the sensor frame: a dead end 0.3 m round the sensor on its +x side, and toward -x a
// corridor 0.6 m wide closed `end` m off: no opening anywhere.
std::vector<float> closed_corridor_behind(double end) {
  std::vector<float> r(360);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double a = -kPi + kTurn * static_cast<double>(k) / static_cast<double>(r.size());
    const double c = std::cos(a), sn = std::fabs(std::sin(a));
    double d = c >= 0.0 ? 0.3 : end / -c;
    if (sn > 1e-9) {
      d = std::min(d, 0.3 / sn);
    }
    r[k] = static_cast<float>(d);
  }
  return r;
}

}  // namespace

// The route back to a stacked opening runs along the trail; the frame has drifted, and the scan
// of now shows a wall across the corridor 1 m back, with the trail's leg end 2 m back, out of sight
// behind it. With memory ageing the leg is cut back before that wall, not sent through it.
TEST(GoalCheck, ARouteLegWhoseTrailRunsIntoAWallOfTheScanIsCutBack) {
  planner_params p;
  p.sight = 0.0;  // the stack and the trail alone
  p.memory_span = 15.0;
  // Two ways on at the start: ahead (+x), taken, and to the left, stacked.
  std::vector<float> fork(360, 0.5f);
  for (std::size_t k = 0; k < fork.size(); ++k) {
    const double a = -kPi + kTurn * static_cast<double>(k) / static_cast<double>(fork.size());
    if (std::fabs(a) < 0.55 || std::fabs(a - 0.5 * kPi) < 0.55) {
      fork[k] = std::numeric_limits<float>::infinity();
    }
  }
  const std::vector<float> boxed(360, 0.3f);
  struct Case {
    std::string name;
    bool checked;
  };
  for (const Case& c : std::vector<Case>{{"unchecked", false}, {"checked", true}}) {
    SCOPED_TRACE(c.name);
    planner pl(p);
    pose at{0.0, 0.0, 0.0};
    const planned_goal first = pl.next(at, at, view_of(fork));
    ASSERT_TRUE(sent(first)) << "the fixture shows no fault: no opening at the fork";
    pl.outcome(goal_result::succeeded);
    for (double x = 0.1; x <= 3.0 + 1e-9; x += 0.1) {
      at = {x, 0.0, 0.0};
      pl.observe(at, at, view_of(boxed));
    }
    ASSERT_FALSE(pl.stack().empty()) << "the fixture shows no fault: nothing stacked";
    const std::vector<float> now = closed_corridor_behind(1.0);
    const planned_goal g =
        c.checked ? pl.checked_next(at, at, view_of(now)) : pl.next(at, at, view_of(now));
    ASSERT_EQ(planned_goal::route_goal, g.kind) << "a leg of the route back";
    if (!c.checked) {
      EXPECT_LT(g.goal.x, 2.0) << "the fixture shows no fault: the leg is short of the wall";
      continue;
    }
    // Before the wall at x 2.0, its clearance kept, and a step on from the robot.
    EXPECT_GE(g.goal.x, 2.0 + p.openings.clearance - 1e-6) << g.goal.x << ", " << g.goal.y;
    EXPECT_LE(g.goal.x, 3.0 - 0.3 + 1e-6) << g.goal.x << ", " << g.goal.y;
    EXPECT_NEAR(0.0, g.goal.y, 0.1);
  }
}

// A robot that does not move while its goals fail uncounted (the node's stuck watch excuses the
// place): plain next() gives the same goal for ever, checked_next() with memory ageing gives it
// up after fail_limit tries from that spot and ends.
TEST(GoalCheck, TheSameGoalFromTheSameSpotIsGivenUp) {
  const std::vector<float> open = one_opening_ahead();
  const pose at{0.0, 0.0, 0.0};
  planner_params p;
  p.sight = 0.0;
  p.memory_span = 15.0;  // the odometry frame's memory
  planner plain(p), checked(p);
  plain.observe(at, at, view_of(open));
  checked.observe(at, at, view_of(open));
  planned_goal first = plain.next(at, at, view_of(open));
  ASSERT_TRUE(sent(first));
  for (int n = 0; n < 10; ++n) {
    plain.outcome(goal_result::aborted, false);
    const planned_goal g = plain.next(at, at, view_of(open));
    ASSERT_TRUE(sent(g)) << "the fixture shows no fault: plain next() gave up by itself";
  }
  bool ended = false;
  for (int n = 0; n < 100 && !ended; ++n) {
    ended = checked.checked_next(at, at, view_of(open)).kind == planned_goal::finished;
    checked.note_result(goal_result::aborted);
    checked.outcome(goal_result::aborted, false);
  }
  EXPECT_TRUE(ended);
}

// The same case counted: once the goal is struck for coming back, its returns from the same
// spot are struck at once until its place is given up, not sent fail_limit - 1 times more after
// each strike (every such send a patience of move_base lost, in a wall where the frame has
// drifted).
TEST(GoalCheck, AGoalStruckForComingBackIsNotSentAgainFromThatSpot) {
  std::vector<float> open(360, 0.5f);
  for (std::size_t k = 150; k < 210; ++k) {
    open[k] = std::numeric_limits<float>::infinity();
  }
  const pose at{0.0, 0.0, 0.0};
  for (const int limit : {2, 3, 4}) {
    SCOPED_TRACE("fail_limit " + std::to_string(limit));
    planner_params p;
    p.sight = 0.0;
    p.memory_span = 15.0;
    p.fail_limit = limit;
    planner pl(p);
    int sends = 0;
    bool ended = false;
    for (int n = 0; n < 100 && !ended; ++n) {
      const planned_goal g = pl.checked_next(at, at, view_of(open));
      ended = g.kind == planned_goal::finished;
      if (sent(g)) {
        ++sends;
        pl.note_result(goal_result::aborted);
        pl.outcome(goal_result::aborted, false);
      }
    }
    EXPECT_TRUE(ended);
    // Its first sends go out (the place is deferred after the first failure, so the goal may
    // come back once by a route): fail_limit in all, where a count begun anew after every
    // strike sends about fail_limit squared.
    EXPECT_GE(sends, 1);
    EXPECT_LE(sends, limit);
  }
}

// Where the planner ends, the scan of now shows an opening that reveals something, at a place
// the trail passed long ago (in metres driven) and not lately. With an odometry frame that drifts
// that place may never have been seen: with memory_span set the opening goes before the end,
// taken at once when only trail older than the span lies near it, after forgetting everything
// when newer trail does; and the end comes once the place is given up, not a second forgetting
// at the same place.
TEST(GoalCheck, WhereMemoryAgesAnOpeningInViewGoesBeforeTheEnd) {
  const std::vector<float> r = one_opening_ahead();
  const pose at{0.0, 0.0, 0.0};
  planner_params p;
  p.sight = 0.0;
  std::vector<opening> found = find_openings(view_of(r), p.openings);
  found.erase(
      std::remove_if(found.begin(), found.end(), [](const opening& o) { return !o.reveals; }),
      found.end());
  ASSERT_EQ(1u, found.size()) << "the fixture has one opening that reveals, ahead";
  const point g{found.front().depth * std::cos(found.front().angle),
                found.front().depth * std::sin(found.front().angle)};
  ASSERT_GT(g.x, 1.0);
  struct Case {
    double span;  // memory_span
    bool vetoed;  // whether the opening goes out instead of the end
  };
  for (const Case& c : std::vector<Case>{{0.0, false}, {15.0, true}, {60.0, true}}) {
    SCOPED_TRACE("memory_span " + std::to_string(c.span));
    p.memory_span = c.span;
    planner pl(p);
    // The trail: through the opening's place first, 20 m away and back to the robot (~42 m).
    std::vector<point> way{g, {g.x, 20.0}, {0.0, 20.0}, {0.0, 0.0}};
    for (std::size_t k = 1; k < way.size(); ++k) {
      const double len = distance(way[k - 1], way[k]);
      for (double s = 0.0; s < len; s += 0.1) {
        const double f = s / len;
        const pose q{way[k - 1].x + f * (way[k].x - way[k - 1].x),
                     way[k - 1].y + f * (way[k].y - way[k - 1].y), 0.0};
        pl.observe(q, q, scan_view());
      }
    }
    const planned_goal first = pl.checked_next(at, at, view_of(r));
    if (!c.vetoed) {
      EXPECT_EQ(planned_goal::finished, first.kind);
      continue;
    }
    ASSERT_EQ(planned_goal::opening_goal, first.kind);
    EXPECT_LT(distance(first.goal, g), 0.3);
    point place{0.0, 0.0};
    ASSERT_TRUE(pl.pending_place(place)) << "its outcome must count somewhere";
    // Never reached (move_base aborts every goal there, the robot stays): given up after a
    // few tries, not given again for ever.
    pl.outcome(goal_result::aborted);
    bool ended = false;
    for (int n = 0; n < 20 && !ended; ++n) {
      ended = pl.checked_next(at, at, view_of(r)).kind == planned_goal::finished;
      pl.outcome(goal_result::aborted);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(planned_goal::finished, pl.checked_next(at, at, view_of(r)).kind)
        << "forgot everything twice at one place";
  }
}

// The seen record with a span forgets what was seen longer ago than one to two spans of travel,
// and keeps what was seen within the last span; without one it keeps everything.
TEST(MemorySpan, TheSeenRecordForgetsOnlyWhatWasSeenLongAgo) {
  const std::vector<float> r = ring(1.0);
  struct Case {
    double span;
    bool old_kept;  // the view at the start, 12 m of travel ago
  };
  for (const Case& c : std::vector<Case>{{0.0, true}, {5.0, false}, {20.0, true}}) {
    SCOPED_TRACE("span " + std::to_string(c.span));
    seen_record rec;
    rec.set_span(c.span);
    rec.look({0.0, 0.0, 0.0}, view_of(r), 3.5);
    for (double x = 0.5; x <= 12.0 + 1e-9; x += 0.5) {
      rec.look({x, 0.0, 0.0}, scan_view(), 3.5);  // travel without a view
    }
    rec.look({12.0, 0.0, 0.0}, view_of(r), 3.5);
    for (double x = 12.5; x <= 14.0 + 1e-9; x += 0.5) {
      rec.look({x, 0.0, 0.0}, scan_view(), 3.5);
    }
    EXPECT_EQ(c.old_kept, rec.grid().at(point{0.5, 0.0}) == seen::free);
    EXPECT_EQ(seen::free, rec.grid().at(point{11.5, 0.0})) << "seen 2 m of travel ago";
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
