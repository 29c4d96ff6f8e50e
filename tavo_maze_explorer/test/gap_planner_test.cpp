// gap's planner without ROS, scan by scan: how move_base's outcomes count, failed places
// retried and blacklisted, failed legs of a route back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gap_fixture.h"
#include "tavo_maze_explorer/gap_math.h"
#include "text_world.h"

using namespace tavo_maze_explorer::gap;
using gap_fixture::every_opening;
using text_world_fixture::view_of;

TEST(Planner, OutcomeTable) {
  struct Case {
    const char* what;
    std::vector<std::string> outcomes;  // of the same goal, in turn
    bool blacklisted;
  };
  const Case cases[] = {
      {"succeeded", {"SUCCEEDED"}, false},      {"aborted once", {"ABORTED"}, false},
      {"rejected", {"REJECTED"}, true},         {"timed out once", {"TIMEOUT"}, false},
      {"preempted once", {"PREEMPTED"}, false}, {"shutdown during the wait", {"EMPTY"}, false},
  };
  for (const Case& c : cases) {
    planner pl(every_opening());
    const std::vector<float> ranges(360, 1.5f);  // a round room
    const pose at{1.0, 0.4, 0.0};
    point goal{0, 0};
    for (const std::string& o : c.outcomes) {
      const planned_goal g = pl.next(at, at, view_of(ranges));
      ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
      goal = g.goal;
      pl.outcome(result_of(o));
    }
    EXPECT_EQ(pl.failed().contains(goal), c.blacklisted) << c.what;
    if (c.blacklisted) {
      for (const stacked_opening& s : pl.stack()) {
        EXPECT_GE(distance(s.goal, goal), pl.params().blacklist_radius) << c.what;
      }
      EXPECT_FALSE(pl.is_new(goal)) << c.what;
    }
  }
}

namespace {

// A round room seen by a robot that cannot reach anything: every goal ends with `how`.
void places_retried_then_blacklisted(const std::string& how) {
  planner pl(every_opening());
  const std::vector<float> ranges(360, 1.5f);  // a round room
  const pose at{1.0, 0.4, 0.0};
  const int limit = pl.params().fail_limit;
  ASSERT_GE(limit, 2);
  std::vector<point> places;
  std::vector<int> tries;
  std::vector<std::size_t> order;  // place of each goal
  bool finished = false;
  for (int n = 0; n < 200 && !finished; ++n) {
    const planned_goal g = pl.next(at, at, view_of(ranges));
    if (g.kind == planned_goal::finished) {
      finished = true;
      break;
    }
    ASSERT_NE(g.kind, planned_goal::none);
    ASSERT_FALSE(pl.failed().contains(g.goal)) << "goal " << n;
    std::size_t k = 0;
    while (k < places.size() && distance(places[k], g.goal) >= pl.params().blacklist_radius) {
      ++k;
    }
    if (k == places.size()) {
      places.push_back(g.goal);
      tries.push_back(0);
    }
    ++tries[k];
    order.push_back(k);
    const char* const mix[] = {"ABORTED", "TIMEOUT", "PREEMPTED"};
    pl.outcome(result_of(how == "mixed" ? mix[n % 3] : how));
    if (tries[k] < limit) {
      EXPECT_FALSE(pl.failed().contains(g.goal)) << "goal " << n << ", try " << tries[k];
      EXPECT_TRUE(pl.deferred(g.goal)) << "goal " << n;
      EXPECT_TRUE(pl.is_new(g.goal)) << "goal " << n;
    } else {
      EXPECT_TRUE(pl.failed().contains(g.goal)) << "goal " << n;
      EXPECT_FALSE(pl.is_new(g.goal)) << "goal " << n;
    }
  }
  EXPECT_TRUE(finished);
  ASSERT_GE(places.size(), 2u);
  for (std::size_t k = 0; k < places.size(); ++k) {
    EXPECT_EQ(tries[k], limit) << "place " << k;
  }
  // Retries wait for the others: no place is tried twice before every place was tried once.
  for (std::size_t n = 0; n < places.size(); ++n) {
    EXPECT_EQ(order[n], n) << "goal " << n;
  }
}

}  // namespace

TEST(Planner, FailedPlacesAreRetriedAfterTheOthersThenBlacklisted) {
  // A robot that cannot reach anything: every goal ends the same way. Each place is deferred
  // behind the others until it has ended so fail_limit times, and only then blacklisted; the
  // end comes when every place is blacklisted, not before. A mix of ends counts together.
  for (const char* const how : {"ABORTED", "TIMEOUT", "PREEMPTED", "mixed"}) {
    SCOPED_TRACE(how);
    places_retried_then_blacklisted(how);
  }
  // The way back too: with nothing new in sight the route goes to the openings stacked before the
  // deferred one, not to it, though it was the last one pushed.
  planner pl(every_opening());
  const pose at{1.0, 0.4, 0.0};
  const planned_goal first = pl.next(at, at, view_of(std::vector<float>(360, 1.5f)));
  ASSERT_EQ(first.kind, planned_goal::opening_goal);
  ASSERT_GE(pl.stack().size(), 2u);
  pl.outcome(goal_result::aborted);
  const std::vector<float> closed(360, 0.3f);  // no opening: the walls came close
  const planned_goal back = pl.next(at, at, view_of(closed));
  ASSERT_EQ(back.kind, planned_goal::opening_goal);
  EXPECT_GE(distance(back.goal, first.goal), pl.params().blacklist_radius);
}

TEST(Planner, FailedLegsOfARouteBackCountAgainstItsOpeningNotTheTrail) {
  // Openings seen at the start, then 4 m of corridor with nothing new: the way back is a route
  // along the trail. Legs that time out never blacklist the trail (the robot was there); at
  // fail_limit the opening they lead to is given up instead.
  planner pl(every_opening());
  pl.observe({0, 0, 0}, {0, 0, 0}, view_of(std::vector<float>(360, 1.5f)));
  const std::vector<float> closed(360, 0.3f);
  for (double y = 0.1; y <= 4.0; y += 0.1) {
    pl.observe({0, y, 1.57}, {0, y, 1.57}, view_of(closed));
  }
  const pose far{0, 4.0, 1.57};
  pl.next(far, far, view_of(closed));  // drops what the walk has seen
  pl.outcome(goal_result::succeeded);
  ASSERT_GE(pl.stack().size(), 2u);
  for (int k = 0; k < pl.params().fail_limit; ++k) {
    const planned_goal g = pl.next(far, far, view_of(closed));
    ASSERT_EQ(g.kind, planned_goal::route_goal) << "leg " << k;
    pl.outcome(goal_result::timed_out);
    EXPECT_FALSE(pl.failed().contains(g.goal)) << "leg " << k;
  }
  // Each failure deferred the target, so the legs led to different openings in turn; none has
  // reached the limit while others were left, and every trail point stays usable.
  EXPECT_EQ(pl.failed().size(), 0u);
  EXPECT_FALSE(pl.stack().empty());
  for (std::size_t k = 0; k < pl.path().size(); ++k) {
    EXPECT_FALSE(pl.failed().contains(pl.path()[k])) << "trail point " << k;
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
