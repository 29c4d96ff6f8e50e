// When a timed-out goal of gap counts against its place: the rule on single time-outs, and its
// memory over repeated time-outs of one place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavo_maze_explorer/gap_progress.h"

using namespace tavo_maze_explorer::gap;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(TimeoutExcused, Table) {
  const point goal{2.0, 0.0};
  struct Case {
    const char* what;
    point start, end;
    double closest_before, min_progress;
    bool excused;
  };
  const Case cases[] = {
      {"drove most of the way", {0, 0}, {1.5, 0}, kInf, 0.5, true},
      {"exactly min_progress closer", {0, 0}, {0.5, 0}, kInf, 0.5, true},
      {"a little short of min_progress", {0, 0}, {0.49, 0}, kInf, 0.5, false},
      {"did not move", {0, 0}, {0, 0}, kInf, 0.5, false},
      {"drove away from the goal", {0, 0}, {-1, 0}, kInf, 0.5, false},
      // Far along a detour, but no closer to the goal than it started.
      {"drove sideways", {0, 0}, {0, 3}, kInf, 0.5, false},
      {"closer than at the start, not than an earlier excuse left it",
       {0, 0},
       {1.0, 0},
       0.8,
       0.5,
       false},
      {"closer than an earlier excuse left it", {0, 0}, {1.5, 0}, 1.0, 0.5, true},
      // The earlier excuse counts only where it is closer than the start.
      {"earlier excuse farther than the start", {1.0, 0}, {1.2, 0}, 1.5, 0.5, false},
      {"min_progress 0 never excuses", {0, 0}, {1.9, 0}, kInf, 0.0, false},
      {"negative min_progress never excuses", {0, 0}, {0, 0}, kInf, -1.0, false},
      {"NaN min_progress", {0, 0}, {1.9, 0}, kInf, kNaN, false},
      {"NaN start", {kNaN, 0}, {1.9, 0}, kInf, 0.5, false},
      {"infinite end", {0, 0}, {kInf, 0}, kInf, 0.5, false},
      {"NaN closest before", {0, 0}, {1.9, 0}, kNaN, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(timeout_excused(c.start, c.end, goal, c.closest_before, c.min_progress), c.excused);
  }
  EXPECT_FALSE(timeout_excused({0, 0}, {1.9, 0}, {kNaN, 0}, kInf, 0.5)) << "NaN goal";
}

// A robot that creeps 0.6 m closer on every try is excused each time until it can creep no
// farther; one that stops creeping is not excused again, and a goal elsewhere has its own count.
TEST(TimeoutExcuses, EachExcuseOfAPlaceNeedsNewProgress) {
  timeout_excuses ex;
  const point goal{3.0, 0.0};
  const double step = 0.6, min_progress = 0.5, radius = 0.3;
  point at{0.0, 0.0};
  int excused = 0;
  for (int k = 0; k < 10; ++k) {
    const point next{std::min(at.x + step, goal.x), 0.0};
    // Goals of one place differ a little from try to try (a fresh scan places them anew).
    const point this_goal{goal.x, k % 2 ? 0.1 : -0.1};
    if (ex.judge(at, next, this_goal, min_progress, radius)) {
      ++excused;
    }
    at = next;
  }
  EXPECT_EQ(excused, 5) << "3 m in steps of 0.6 m, then no more progress";
  EXPECT_EQ(ex.places(), 1u);

  // Back at the start, the same place again: no closer than the last excuse left the robot.
  EXPECT_FALSE(ex.judge({0, 0}, {2.5, 0}, goal, min_progress, radius));
  // Another place is judged on its own.
  EXPECT_TRUE(ex.judge({0, 0}, {0, 1.0}, {0, 2.0}, min_progress, radius));
  EXPECT_EQ(ex.places(), 2u);
  // A time-out that is not excused leaves no memory.
  EXPECT_FALSE(ex.judge({0, 0}, {0, 0}, {5, 5}, min_progress, radius));
  EXPECT_EQ(ex.places(), 2u);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
