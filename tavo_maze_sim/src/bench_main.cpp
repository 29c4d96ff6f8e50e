// maze_sim_bench: runs the world model without ROS, with a goal picker that behaves like the
// explorer (random goals 0.625-2.5 m around the robot, a 15 s timeout), and reports how much
// faster than real time one core runs it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "tavo_maze_sim/cli_options.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/world.h"

using tavo_maze_sim::GoalOutcome;

// Returns 0 after a complete run or --help, 2 for bad arguments and 1 when loading the map or
// stepping the world throws. The wall clock covers the loop alone, so reading the map and building
// the world do not count towards the speed.
int main(int argc, char** argv) {
  tavo_maze_sim::cli::Options opts(
      "maze_sim_bench",
      "maze_sim_bench --bench MAP.yaml [--sim-seconds S] [--seed N] [--no-laser]");
  opts.value("bench", "MAP.yaml", "the maze to run in")
      .value("sim-seconds", "S", "simulated time of the run (s, 600)")
      .value("seed", "N", "seed of the goals (1)")
      .flag("no-laser", "one scan at the start, then none: the cost of the rest alone");
  if (const auto status = opts.parse(argc, argv)) return *status;
  const std::string map = opts.text("bench");
  double sim_seconds = 600.0;
  const bool laser = !opts.has("no-laser");
  uint32_t seed = 1;
  // Both calls leave the default in place when the option is absent and print their own message
  // when its text is malformed, so nothing more is printed here.
  if (!opts.number("sim-seconds", sim_seconds) || !opts.whole("seed", seed)) return 2;
  if (map.empty() || !(sim_seconds > 0.0))
    return opts.fail("need --bench MAP.yaml and --sim-seconds > 0");
  try {
    auto loaded = tavo_maze_sim::loadMap(map);
    const tavo_maze_sim::Pose start = loaded.start.value_or(tavo_maze_sim::Pose{});
    tavo_maze_sim::WorldParams params;
    if (!laser) params.laser.rate = 1e-6;  // one scan at start, then none within the run
    tavo_maze_sim::World world(std::move(loaded.grid), start, params);
    std::mt19937 rng(seed);
    // One seeded generator feeds both distributions, so the same seed repeats the same sequence of
    // draws.
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), dist(0.625, 2.5);
    int counts[3] = {0, 0, 0};
    double goal_sent = 0.0;
    // The cast drops a part of a step: 1.05 s at a step of 0.1 s would give 10 steps.
    const uint64_t total = static_cast<uint64_t>(sim_seconds / params.step);
    // Steps in each half of the run; the first half ends at the step where `half` is taken.
    const uint64_t first_steps = total / 2;
    const uint64_t second_steps = total - first_steps;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    Clock::time_point half;
    for (uint64_t s = 0; s < total; ++s) {
      if (s == first_steps) half = Clock::now();
      // A goal is drawn only while none is active; the time-out below is checked on the other
      // passes.
      if (!world.goalActive()) {
        const auto& p = world.pose();
        const double a = angle(rng), d = dist(rng);
        // The goal lies d metres from the robot in map direction a and asks for heading a as well:
        // from (1, 1) with a = 0 and d = 2 it is (3, 1), facing +x. Nothing here compares it with
        // the walls.
        world.setGoal({p.x + d * std::cos(a), p.y + d * std::sin(a), a}, 1.5708);
        goal_sent = world.time();
      } else if (world.time() - goal_sent > 15.0) {
        world.cancelGoal();
      }
      world.step();
      // The outcome's value is the index into counts, so the values of GoalOutcome have to stay
      // within 0 to 2; a fourth outcome needs a larger array.
      if (auto r = world.takeResult()) ++counts[static_cast<int>(r->outcome)];
    }
    const auto t1 = Clock::now();
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    const double first = std::chrono::duration<double>(half - t0).count();
    const double second = std::chrono::duration<double>(t1 - half).count();
    std::printf("map %s (%d x %d cells), laser %s\n", map.c_str(), world.grid().width(),
                world.grid().height(), laser ? "on (360 beams, 5 Hz)" : "off");
    std::printf("simulated %.0f s in %.3f s wall: real-time factor %.0f\n", world.time(), wall,
                world.time() / wall);
    std::printf("per step: first half %.2f us, second half %.2f us\n",
                1e6 * first / static_cast<double>(first_steps),
                1e6 * second / static_cast<double>(second_steps));
    std::printf("goals: %d succeeded, %d aborted, %d preempted; seen %.1f%%, swept %.1f%%\n",
                counts[static_cast<int>(GoalOutcome::kSucceeded)],
                counts[static_cast<int>(GoalOutcome::kAborted)],
                counts[static_cast<int>(GoalOutcome::kPreempted)],
                100.0 * world.coverage().seenFraction(), 100.0 * world.coverage().sweptFraction());
  } catch (const std::exception& e) {
    std::cerr << "maze_sim_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
