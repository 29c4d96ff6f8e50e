// The frontier baseline's goal choice, its blacklist, the decisions between plans and its
// parameter checks, on small grids.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "baseline_ascii.h"
#include "tavo_maze_sim/baseline/baseline_params.h"
#include "tavo_maze_sim/baseline/goal_choice.h"
#include "tavo_maze_sim/baseline/goal_keeper.h"

namespace tavo_maze_sim {
namespace baseline {
namespace {

// Everything the choice needs for one grid and robot position (m).
struct Scene {
  // The order of these members matters: C++ initializes them in the order declared here, and
  // fields, clusters and costs are each computed from members above them. Moving grid down would
  // hand an unbuilt grid to distanceTo().
  EvidenceGrid grid;
  Fields fields;
  std::vector<Cluster> clusters;
  PathCosts costs;

  // The two distance fields differ in what counts as an obstacle: the first measures to walls
  // alone, the second to unknown cells and the grid's outside as well, both capped at 1 m. Path
  // costs use the walls-only field with 0.1 m clearance, and a 0.2 m escape radius so that a robot
  // standing close to a wall can still leave.
  Scene(const std::vector<std::string>& rows, double x, double y)
      : grid(asciiGrid(rows)),
        fields{distanceTo(grid, false, 1.0), distanceTo(grid, true, 1.0)},
        clusters(frontierClusters(grid)),
        costs(pathCosts(grid, fields.occupied, x, y, PathParams{0.1, 0.2})) {}

  // Scoring runs on the fields built once in the constructor, so one scene can be asked again with
  // other parameters or another blacklist. The default is an empty blacklist, which rules nothing
  // out.
  std::vector<Candidate> choose(const ChoiceParams& p, const Blacklist& b = Blacklist()) const {
    return candidates(grid, clusters, fields, costs, b, p);
  }
};

// A corridor of 0.4 m running east from x = 0.05, with its far end unknown (x >= 1.5 m) and, in
// the rows below, a wide opening (x = 0.5 ... 1.2 m) to the unknown to the south.
const std::vector<std::string> kCorridor = {
    "##################################################",
    "..............................??????????????????",
    "..............................??????????????????",
    "..............................??????????????????",
    "..............................??????????????????",
    "..............................??????????????????",
    "..............................??????????????????",
    "..............................??????????????????",
    "..............................??????????????????",
    "##########..............##########################",
    "??????????????????????????????????????????????????",
};

// With a gain of 0 the size of a frontier earns nothing. The corridor is eight free cells high, so
// its middle leaves room for the full clearance and no candidate should need to be marked relaxed.
TEST(Candidates, GoalsKeepTheirClearanceAndLieNearTheirCluster) {
  const Scene s(kCorridor, 0.125, 0.225);
  ChoiceParams p;
  // This matches the clearance that Scene fixes for its path search. Changing it here alone would
  // alter which goals are accepted but not which cells the path search reaches.
  p.clearance = 0.1;
  p.gain = 0.0;
  const std::vector<Candidate> cands = s.choose(p);
  ASSERT_FALSE(cands.empty());
  for (const Candidate& c : cands) {
    // The blocked field counts walls too, so its distance is never larger than the one to walls
    // alone. This is therefore the stricter of the two clearance checks, as it also keeps goals
    // off the edge of the unknown.
    EXPECT_GE(s.fields.blocked[c.cell], p.clearance);
    EXPECT_GE(s.fields.occupied[c.cell], p.clearance);
    EXPECT_LE(std::hypot(c.gx - c.fx, c.gy - c.fy), p.search + 1e-9);
    EXPECT_TRUE(std::isfinite(c.path));
    EXPECT_FALSE(c.relaxed);
  }
  // A lower score is better and the list comes best first. Other tests rely on that order when
  // they take front() as the choice.
  for (size_t k = 1; k < cands.size(); ++k) EXPECT_LE(cands[k - 1].score, cands[k].score);
}

// A gain of 0 or 0.2 leaves the short path to the west in front, while 5 makes the longer frontier
// worth the extra travel. The west end is a frontier only because the grid's border counts as
// unknown.
TEST(Candidates, GainForSizeAgainstPathCost) {
  // Two frontiers: a narrow one near the robot (the west end, x = 0) and the long one of the
  // south opening and the east end farther away.
  const std::vector<std::string> rows = {
      "################################", "..............................??",
      "..............................??", "..............................??",
      "..............................??", "..............................??",
      "##########################....##", "??????????????????????????????",
  };
  const struct {
    double gain;
    bool west;  // the best goal is at the west end
  } cases[] = {{0.0, true}, {0.2, true}, {5.0, false}};
  for (const auto& c : cases) {
    // The robot starts in the corridor's lowest free row, one cell (0.05 m) from the wall and so
    // inside the 0.1 m clearance. It gets out only through the escape radius in Scene.
    const Scene s(rows, 0.325, 0.125);
    ChoiceParams p;
    p.clearance = 0.1;
    p.gain = c.gain;
    const std::vector<Candidate> cands = s.choose(p);
    // Both frontiers must offer a goal, or the check below would compare nothing. The 0.8 m used
    // there lies between the west end and the opening at x = 1.3 m.
    ASSERT_GE(cands.size(), 2u) << c.gain;
    EXPECT_EQ(cands.front().gx < 0.8, c.west)
        << "gain " << c.gain << ": best at " << cands.front().gx;
  }
}

// Each case empties the list for a different reason: no finite path, a frontier below min_cells,
// or a blacklisted place. The last two share one room, and min_cells of 1 in the last takes the
// size filter out of play.
TEST(Candidates, NoGoalWhereNoneIsReachableOrAllowed) {
  ChoiceParams p;
  p.clearance = 0.1;
  const struct {
    const char* name;
    std::vector<std::string> rows;
    double min_cells;
    bool blacklist_it;
  } cases[] = {
      // The frontier lies in a room beyond a wall.
      {"behind a wall",
       {"##########", "#...#....?", "#...#....#", "#...######", "##########"},
       1,
       false},
      // The only frontier is a single cell; ignored below min_cells.
      {"too small",
       {"##########", "#........#", "#........#", "#........?", "#........#", "#........#",
        "##########"},
       2,
       false},
      {"blacklisted",
       {"##########", "#........#", "#........#", "#........?", "#........#", "#........#",
        "##########"},
       1,
       true},
  };
  for (const auto& c : cases) {
    const Scene s(c.rows, 0.125, 0.125);
    // The parameters are shared by all cases, so this is set on every pass and no value carries
    // over from the case before.
    p.min_cells = static_cast<int>(c.min_cells);
    Blacklist b(1.0, 1);
    // The blacklist above has a radius of 1 m and a limit of one failure. The room is only 0.5 m
    // by 0.35 m, so this single failure covers it wherever the goal would land.
    if (c.blacklist_it) b.fail(0.35, 0.175);
    EXPECT_TRUE(s.choose(p, b).empty()) << c.name;
  }
}

// Failures within the radius of a known place add to that place, others open a new one. (0.2, 0.1)
// is 0.22 m from the origin and joins it, 0.31 m is too far for the 0.3 m radius, and 0.29 m is
// just near enough.
TEST(Blacklist, TwoFailuresAtOnePlace) {
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> fails;
    bool blocked_at_origin;
    int places;
  } cases[] = {
      {"one failure", {{0, 0}}, false, 1},
      {"two at one place", {{0, 0}, {0.2, 0.1}}, true, 1},
      {"two places apart", {{0, 0}, {1.0, 0}}, false, 2},
      {"just outside the radius", {{0, 0}, {0.31, 0}}, false, 2},
      {"three, the third anywhere", {{0, 0}, {0.29, 0}, {5, 5}}, true, 2},
  };
  for (const auto& c : cases) {
    Blacklist b(0.3, 2);
    int newly = 0;
    // What fail() returns is summed as 0 or 1, so the total must equal the number of places that
    // reached the limit, not the number of failures.
    for (const auto& f : c.fails) newly += b.fail(f.first, f.second);
    EXPECT_EQ(b.blocked(0.0, 0.0), c.blocked_at_origin) << c.name;
    EXPECT_EQ(b.blacklistedCount(), newly) << c.name;
    EXPECT_EQ(static_cast<int>(b.places().size()), c.places) << c.name;
  }
}

// Builds a candidate by hand, with its frontier point 0.2 m east of the goal. Fields not set here
// keep their defaults. The cluster number must be the position of the matching entry in the list
// given to Frontiers.
Candidate candidate(int cluster, double gx, double gy, double score) {
  Candidate c;
  c.cluster = cluster;
  c.gx = gx;
  c.gy = gy;
  c.fx = gx + 0.2;
  c.fy = gy;
  c.score = score;
  return c;
}

// Clusters of one cell each, at the frontier points of candidate(): cluster k at xs[k] + 0.2.
struct Frontiers {
  EvidenceGrid grid{0.05, 0.0};
  std::vector<Cluster> clusters;
  explicit Frontiers(const std::vector<double>& xs) {
    // The box has to be included before any index is taken, and it must cover every frontier point
    // used below. The farthest is at x = 6.2 m.
    grid.include(-1.0, -1.0, 10.0, 1.0);
    for (double x : xs)
      clusters.push_back(Cluster{{grid.index(grid.cellX(x + 0.2), grid.cellY(0.0))}});
  }
};

// The score must improve by more than the hysteresis: 2.5 against 3.0 saves 0.5 and keeps the
// goal, 1.5 saves 1.5 and replaces it. A goal that moved 0.2 m is kept and one that moved 0.5 m is
// sent again. Once its cluster is gone, even a worse score of 9 is sent.
TEST(GoalKeeper, KeepsReplacesOrEnds) {
  using K = Decision::Kind;
  const KeeperParams params;  // hysteresis 1 m, replan 0.35 m, track 0.4 m
  const struct {
    const char* name;
    std::vector<double> cluster_x;  // where the clusters are now
    std::vector<Candidate> now;     // the second plan's candidates, best first
    K want;
    double want_x;  // goal sent (kSend)
  } cases[] = {
      {"same goal", {1.0}, {candidate(0, 1.0, 0, 3.0)}, K::kKeep, 0},
      {"a little better elsewhere",
       {1.0, 4.0},
       {candidate(1, 4.0, 0, 2.5), candidate(0, 1.0, 0, 3.0)},
       K::kKeep,
       0},
      {"much better elsewhere",
       {1.0, 4.0},
       {candidate(1, 4.0, 0, 1.5), candidate(0, 1.0, 0, 3.0)},
       K::kSend,
       4.0},
      {"its goal moved on", {1.3}, {candidate(0, 1.5, 0, 3.0)}, K::kSend, 1.5},
      {"its goal moved a little", {1.1}, {candidate(0, 1.2, 0, 3.0)}, K::kKeep, 0},
      {"its cluster is gone", {6.0}, {candidate(0, 6.0, 0, 9.0)}, K::kSend, 6.0},
      {"nothing left", {}, {}, K::kFinished, 0},
  };
  for (const auto& c : cases) {
    GoalKeeper k(params, Blacklist());
    const Frontiers first({1.0});
    // The first plan puts the goal at x = 1 with its frontier at 1.2 m under way. Without an
    // active goal the second plan would have nothing to keep or replace.
    ASSERT_EQ(k.decide({candidate(0, 1.0, 0, 3.0)}, first.clusters, first.grid, 0, 0).kind,
              K::kSend);
    const Frontiers second(c.cluster_x);
    // The old cluster is found again by distance. At 1.3 m its frontier point is 0.3 m from the
    // old one, within the 0.4 m track radius; at 6 m it is 5 m off and counts as gone.
    const Decision d = k.decide(c.now, second.clusters, second.grid, 0.5, 0);
    EXPECT_EQ(d.kind, c.want) << c.name;
    if (c.want == K::kSend) {
      EXPECT_NEAR(d.goal.gx, c.want_x, 1e-9) << c.name;
    }
    EXPECT_EQ(k.active(), c.want != K::kFinished) << c.name;
  }
}

// Aborts and timeouts add to the same count, and being preempted adds nothing. Success counts as a
// failure only if the next plan picks the same goal while the robot already stands on it.
TEST(GoalKeeper, WhatAGoalsEndCounts) {
  using K = Decision::Kind;
  const struct {
    const char* name;
    std::vector<GoalEnd> ends;  // each after the same goal was sent again
    double robot_x;             // where the robot stands when it plans next
    int failures;
    bool blacklisted;
  } cases[] = {
      {"aborted once", {GoalEnd::kFailed}, 0.0, 1, false},
      {"aborted twice", {GoalEnd::kFailed, GoalEnd::kFailed}, 0.0, 2, true},
      {"timed out and aborted", {GoalEnd::kTimedOut, GoalEnd::kFailed}, 0.0, 2, true},
      {"preempted by others", {GoalEnd::kPreempted, GoalEnd::kPreempted}, 0.0, 0, false},
      // Reached, and chosen again with the robot on it: nothing to see from there.
      {"reached twice with nothing gained",
       {GoalEnd::kSucceeded, GoalEnd::kSucceeded},
       1.0,
       2,
       true},
      {"reached, the robot elsewhere", {GoalEnd::kSucceeded, GoalEnd::kSucceeded}, 0.0, 0, false},
  };
  for (const auto& c : cases) {
    GoalKeeper k(KeeperParams{}, Blacklist(0.3, 2));
    const Frontiers f({1.0});
    const std::vector<Candidate> cands = {candidate(0, 1.0, 0, 3.0)};
    for (GoalEnd e : c.ends) {
      // After an end no goal is active, so the same candidate must be sent again, not kept. With
      // the robot at x = 1 this call is also where an earlier useless success gets counted.
      const Decision d = k.decide(cands, f.clusters, f.grid, c.robot_x, 0);
      ASSERT_EQ(d.kind, K::kSend) << c.name;
      k.goalEnded(e);
    }
    // This plan has to come before the failures are read: the last success in the list is judged
    // only when the next plan is made.
    const Decision last = k.decide(cands, f.clusters, f.grid, c.robot_x, 0);
    EXPECT_EQ(k.failures(), c.failures) << c.name;
    // The 0.3 m radius holds both the goal at 1.0 m and its frontier point at 1.2 m, so this
    // passes whichever of them the failures are noted at.
    EXPECT_EQ(k.blacklist().blocked(1.0, 0.0), c.blacklisted) << c.name;
    // The candidate list was built without a blacklist and still holds the goal, so the keeper
    // itself must refuse it and finish.
    EXPECT_EQ(last.kind, c.blacklisted ? K::kFinished : K::kSend) << c.name;
  }
}

TEST(CheckParams, NamesTheFirstBadValue) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, so the NaN is passed in as
    // the second argument.
    void (*edit)(BaselineParams&, double);
    const char* want;  // start of the message; "" for usable values
  };
  const Case cases[] = {
      {"defaults", [](BaselineParams&, double) {}, ""},
      {"timeout 0", [](BaselineParams& p, double) { p.goal_timeout = 0; }, "~goal_timeout must be"},
      {"timeout NaN", [](BaselineParams& p, double n) { p.goal_timeout = n; },
       "~goal_timeout must be"},
      {"gain negative", [](BaselineParams& p, double) { p.choice.gain = -1; }, "~gain must be"},
      {"gain NaN", [](BaselineParams& p, double n) { p.choice.gain = n; }, "~gain must be"},
      {"clearance inf", [](BaselineParams& p, double) { p.choice.clearance = INFINITY; },
       "~clearance must be"},
      {"max_goals negative", [](BaselineParams& p, double) { p.max_goals = -1; },
       "~max_goals must be"},
      {"no failures to blacklist", [](BaselineParams& p, double) { p.blacklist_failures = 0; },
       "~blacklist_failures must be"},
      {"empty map frame", [](BaselineParams& p, double) { p.map_frame.clear(); },
       "~map_frame must not be empty"},
      {"same frames", [](BaselineParams& p, double) { p.robot_frame = p.map_frame; },
       "~map_frame and ~robot_frame must differ"},
      {"plan period too short", [](BaselineParams& p, double) { p.plan_period = 0.001; },
       "~plan_period must be"},
  };
  for (const Case& c : cases) {
    BaselineParams p;
    c.edit(p, nan);
    const std::string got = checkParams(p);
    // Only the start of the message is compared, which leaves its wording about ranges free. An
    // empty want matches any text here, so the next check is the one that catches a message for
    // usable values.
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.name << ": " << got;
    EXPECT_EQ(got.empty(), std::string(c.want).empty()) << c.name << ": " << got;
  }
}

}  // namespace
}  // namespace baseline
}  // namespace tavo_maze_sim

// Runs every test linked into this program, so a test file linked with this one must not define
// its own main(). InitGoogleTest() goes first because it takes the test flags out of argv.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
