// When a failed goal of gap counts against its place: the streaks of failures of a robot that does
// not move, alone and driving the planner.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tavo_maze_explorer/gap_progress.h"

using namespace tavo_maze_explorer::gap;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct step {
  point sent, ended, place;
  goal_result result;
  bool counts, judged;
};

constexpr goal_result kAbort = goal_result::aborted;
constexpr goal_result kTimeout = goal_result::timed_out;

}  // namespace

// Each row is one run of goals; every goal's verdict is checked, and the strikes taken back.
// Places A, B, C lie 1 m apart (same_place 0.3 m); the robot stands at O unless it moves.
TEST(StuckWatch, StreaksTable) {
  const point O{0, 0}, A{1, 0}, B{0, 1}, C{-1, 0}, A2{1.2, 0.1};
  const point O2{0.06, 0.05}, O3{0.12, 0}, F{2, 2}, nan_pt{kNaN, 0};
  struct Case {
    const char* what;
    double still;
    std::vector<step> steps;
    std::vector<point> taken_back;  // over the whole run, in order
  };
  const Case cases[] = {
      {"stuck: aborts toward three places without moving",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, B, kAbort, false, true},
        {O, O, C, kAbort, false, false},
        {O, O, A, kAbort, false, false}},
       {A}},
      {"one unreachable place, robot standing still: every abort counts",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, A2, kAbort, true, false},
        {O, O, A, kAbort, true, false}},
       {}},
      {"strikes of the place tried twice before the second place are all taken back",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, A, kAbort, true, false},
        {O, O, B, kAbort, false, true}},
       {A, A}},
      {"wedged on the way: the goal that drove there opens the streak",
       0.1,
       {{F, O, A, kAbort, true, false}, {O, O, B, kAbort, false, true}},
       {A}},
      {"the robot moves: the streak ends, a new one starts where it stopped",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, F, B, kAbort, true, false},
        {F, F, C, kAbort, false, true}},
       {B}},
      {"a stuck streak ends when the robot moves; the next place counts again",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, B, kAbort, false, true},
        {O, F, C, kAbort, true, false},
        {F, F, C, kAbort, true, false}},
       {A}},
      {"jitter within the distance is standing still",
       0.1,
       {{O, O2, A, kAbort, true, false}, {O2, O, B, kAbort, false, true}},
       {A}},
      {"creeping away from where the streak began ends it",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O2, O2, A, kAbort, true, false},
        {O2, O3, B, kAbort, true, false}},
       {}},
      {"time-outs mixed in: they make and extend a streak like aborts",
       0.1,
       {{O, O, A, kTimeout, true, false},
        {O, O, B, kAbort, false, true},
        {O, O, C, kTimeout, false, false}},
       {A}},
      {"one place, standing still through a second time-out: stuck, the first strike taken back",
       0.1,
       {{O, O, A, kTimeout, true, false},
        {O, O, A2, kTimeout, false, true},
        {O, O, A, kTimeout, false, false},
        {O, O, A, kAbort, false, false}},
       {A}},
      {"one place, the robot drove there and timed out once: counts",
       0.1,
       {{F, O, A, kTimeout, true, false}, {O, O, A, kAbort, true, false}},
       {}},
      {"one place, an abort then a time-out standing still: stuck",
       0.1,
       {{O, O, A, kAbort, true, false}, {O, O, A, kTimeout, false, true}},
       {A}},
      {"one place, time-outs while the robot creeps on: each counts",
       0.1,
       {{O, O, A, kTimeout, true, false},
        {O, O3, A, kTimeout, true, false},
        {O3, F, A, kTimeout, true, false}},
       {}},
      {"a success ends the streak",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, B, goal_result::succeeded, true, false},
        {O, O, C, kAbort, true, false}},
       {}},
      {"any other outcome ends the streak",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, B, goal_result::other, true, false},
        {O, O, C, kAbort, true, false}},
       {}},
      {"a rejected goal leaves the streak as it is",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, O, B, goal_result::failed, true, false},
        {O, O, C, kAbort, false, true}},
       {A}},
      {"an unknown pose ends the streak and counts",
       0.1,
       {{O, O, A, kAbort, true, false},
        {O, nan_pt, B, kAbort, true, false},
        {O, O, C, kAbort, true, false},
        {O, O, A, kAbort, false, true}},
       {C}},
      {"distance 0: never stuck",
       0.0,
       {{O, O, A, kAbort, true, false}, {O, O, B, kAbort, true, false}},
       {}},
      {"NaN distance: never stuck",
       kNaN,
       {{O, O, A, kAbort, true, false}, {O, O, B, kAbort, true, false}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stuck_watch w;
    std::vector<point> taken;
    int judged = 0;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const step& s = c.steps[k];
      const stuck_verdict v = w.judge(s.sent, s.ended, s.place, s.result, c.still, 0.3);
      EXPECT_EQ(v.counts, s.counts) << "goal " << k;
      EXPECT_EQ(v.judged_stuck, s.judged) << "goal " << k;
      judged += v.judged_stuck ? 1 : 0;
      taken.insert(taken.end(), v.take_back.begin(), v.take_back.end());
    }
    ASSERT_EQ(taken.size(), c.taken_back.size());
    for (std::size_t k = 0; k < taken.size(); ++k) {
      EXPECT_LT(distance(taken[k], c.taken_back[k]), 1e-9) << "taken back " << k;
    }
    EXPECT_LE(judged, 1) << "once per streak";
  }
}

TEST(StuckWatch, ReportsTheStreakAndWhereItBegan) {
  stuck_watch w;
  EXPECT_EQ(w.streak(), 0u);
  w.judge({-1, 0}, {0.5, 0.5}, {1, 0}, kAbort, 0.1, 0.3);
  w.judge({0.5, 0.5}, {0.52, 0.5}, {0, 1}, kAbort, 0.1, 0.3);
  w.judge({0.52, 0.5}, {0.5, 0.48}, {0, -1}, kTimeout, 0.1, 0.3);
  EXPECT_TRUE(w.stuck());
  EXPECT_EQ(w.streak(), 3u);
  EXPECT_DOUBLE_EQ(w.at().x, 0.5);
  EXPECT_DOUBLE_EQ(w.at().y, 0.5);
  w.judge({0.5, 0.5}, {0.5, 0.5}, {0, 1}, goal_result::succeeded, 0.1, 0.3);
  EXPECT_FALSE(w.stuck());
  EXPECT_EQ(w.streak(), 0u);
}

namespace {

scan_view round_room(const std::vector<float>& ranges) {
  scan_view v;
  v.angle_min = -3.141592653589793;
  v.angle_increment = 2.0 * 3.141592653589793 / static_cast<double>(ranges.size());
  v.range_min = 0.12;
  v.range_max = 3.5;
  v.ranges = &ranges;
  return v;
}

}  // namespace

// The planner driven as the node drives it: a robot wedged in a round room, every goal ABORTED.
// Judged stuck, it blacklists nothing and never runs out of openings, and it takes the openings
// in turn instead of hammering one; the one place counted before the streak was judged is not
// left with a strike. A robot that stands still before one unreachable place still gives it up.
TEST(StuckWatch, AStuckRobotNeitherBlacklistsNorFinishes) {
  planner_params params;
  params.openings.jump = 0.0;  // every opening gets a goal
  params.sight = 0.0;          // even where the seen record shows the round room whole
  const std::vector<float> ranges(360, 1.5f);
  const pose at{1.0, 0.4, 0.0};
  const point here{at.x, at.y};
  {
    planner pl(params);
    stuck_watch w;
    std::vector<point> goals;
    int judged = 0;
    for (int n = 0; n < 60; ++n) {
      const planned_goal g = pl.next(at, at, round_room(ranges));
      ASSERT_TRUE(g.kind == planned_goal::opening_goal || g.kind == planned_goal::route_goal)
          << "goal " << n << " kind " << g.kind;
      point place{0, 0};
      ASSERT_TRUE(pl.pending_place(place));
      const stuck_verdict v = w.judge(here, here, place, kAbort, 0.1, pl.params().blacklist_radius);
      judged += v.judged_stuck ? 1 : 0;
      for (const point& p : v.take_back) {
        pl.take_back(p);
      }
      pl.outcome(kAbort, v.counts);
      goals.push_back(place);
    }
    EXPECT_EQ(judged, 1);
    EXPECT_EQ(pl.failed().size(), 0u);
    for (std::size_t n = 1; n < goals.size(); ++n) {
      EXPECT_GE(distance(goals[n], goals[n - 1]), pl.params().blacklist_radius) << "goal " << n;
    }
  }
  {
    // A corridor with one opening: each retry goes to the same place. A strike taken back is
    // gone, so the place takes one more counted abort to reach fail_limit; taking back from a
    // place with no strike, or from one far off, changes nothing.
    std::vector<float> corridor(360, 0.35f);
    for (std::size_t k = 136; k < 225; ++k) {
      corridor[k] = 1.5f;
    }
    planner pl(params);
    const int limit = pl.params().fail_limit;
    ASSERT_GE(limit, 2);
    point place{0, 0};
    int aborts = 0;
    for (; aborts < limit + 1; ++aborts) {
      const planned_goal g = pl.next(at, at, round_room(corridor));
      ASSERT_EQ(g.kind, planned_goal::opening_goal) << "abort " << aborts;
      ASSERT_TRUE(pl.pending_place(place));
      pl.outcome(kAbort, true);
      if (aborts == 0) {
        pl.take_back(place);
        pl.take_back(place);  // no strike left: stays at zero
        pl.take_back({9, 9});
      }
      if (pl.failed().contains(place)) {
        break;
      }
      EXPECT_TRUE(pl.deferred(place)) << "abort " << aborts;
    }
    EXPECT_EQ(aborts, limit) << "limit + 1 aborts in all: one counted abort was taken back";
    EXPECT_TRUE(pl.failed().contains(place));
    EXPECT_EQ(pl.next(at, at, round_room(corridor)).kind, planned_goal::finished);
    // An uncounted abort defers without a strike.
    planner p2(params);
    p2.next(at, at, round_room(corridor));
    ASSERT_TRUE(p2.pending_place(place));
    for (int k = 0; k < 3 * limit; ++k) {
      p2.outcome(kAbort, false);
      EXPECT_TRUE(p2.deferred(place));
      ASSERT_EQ(p2.next(at, at, round_room(corridor)).kind, planned_goal::opening_goal);
    }
    EXPECT_EQ(p2.failed().size(), 0u);
    point none{0, 0};
    p2.outcome(goal_result::succeeded);
    EXPECT_FALSE(p2.pending_place(none));
  }
  {
    // The robot got within the novelty radius of the corridor's one opening and its goal timed
    // out (stuck or not): the place stays its goal until it is reached, or given up at
    // fail_limit when the failures count; only then may the run end.
    std::vector<float> corridor(360, 0.35f);
    for (std::size_t k = 136; k < 225; ++k) {
      corridor[k] = 1.5f;
    }
    const std::vector<float> walled(360, 0.3f);  // no opening from where it stands
    for (const char* how :
         {"stuck, then reached", "counted to fail_limit", "counted, then reached"}) {
      SCOPED_TRACE(how);
      const bool stuck = how[0] == 's';
      const bool reached = std::string(how).find("reached") != std::string::npos;
      planner_params one_hop = params;
      one_hop.hop = 3.0;  // the way back to where the opening was seen and on is a single goal
      planner pl(one_hop);
      ASSERT_EQ(pl.next(at, at, round_room(corridor)).kind, planned_goal::opening_goal);
      point place{0, 0};
      ASSERT_TRUE(pl.pending_place(place));
      const pose short_of{place.x - 0.3, place.y, 0.0};
      ASSERT_LT(distance({short_of.x, short_of.y}, place), pl.params().novelty_radius);
      pl.observe(short_of, short_of, round_room(walled));
      pl.outcome(kTimeout, !stuck);
      const int retries = stuck ? 6 : pl.params().fail_limit - 1;
      for (int k = 0; k < retries; ++k) {
        const planned_goal again = pl.next(short_of, short_of, round_room(walled));
        ASSERT_EQ(again.kind, planned_goal::opening_goal) << "retry " << k;
        point retry{0, 0};
        ASSERT_TRUE(pl.pending_place(retry));
        EXPECT_LT(distance(retry, place), 1e-9) << "retry " << k;
        if (reached && k == retries - 1) {
          pl.outcome(goal_result::succeeded);
        } else {
          pl.outcome(k % 2 ? kAbort : kTimeout, !stuck);
        }
      }
      EXPECT_EQ(pl.next(short_of, short_of, round_room(walled)).kind, planned_goal::finished);
      EXPECT_EQ(pl.failed().size(), reached ? 0u : 1u);
      EXPECT_FALSE(pl.deferred(place));
    }
    // Aborted instead (move_base refused it): the place near the trail goes as any visited one.
    planner pl(params);
    ASSERT_EQ(pl.next(at, at, round_room(corridor)).kind, planned_goal::opening_goal);
    point place{0, 0};
    ASSERT_TRUE(pl.pending_place(place));
    const pose short_of{place.x - 0.3, place.y, 0.0};
    pl.observe(short_of, short_of, round_room(walled));
    pl.outcome(kAbort, true);
    EXPECT_TRUE(pl.deferred(place));
    EXPECT_EQ(pl.next(short_of, short_of, round_room(walled)).kind, planned_goal::finished);
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
