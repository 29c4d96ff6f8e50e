// maze_tour_bound: the best-case tour of a maze (see tour_bound.h) and its coverage over time,
// replayed at the robot's top speed with the simulator's laser and coverage rules. Prints JSON;
// for a map without a cell graph of the given layout (a cave) "applies": false and the reason.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "tavo_maze_sim/cli_options.h"
#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/sensor_rig.h"
#include "tavo_maze_sim/tour_bound.h"

namespace ts = tavo_maze_sim;

int main(int argc, char** argv) {
  ts::cli::Options opts("maze_tour_bound",
                        "maze_tour_bound MAP.yaml [--corridor M] [--wall M] [--max-vel M/S]");
  opts.value("corridor", "M", "corridor width of the maze's cells (m)")
      .value("wall", "M", "wall thickness between the cells (m)")
      .value("max-vel", "M/S", "the robot's top speed (m/s)")
      .positional("map");
  if (const auto status = opts.parse(argc, argv)) return *status;
  const std::string map = opts.text("map");
  ts::MazeLayout layout;
  ts::RobotLimits robot;
  if (!opts.number("corridor", layout.corridor) || !opts.number("wall", layout.wall) ||
      !opts.number("max-vel", robot.max_vel))
    return 2;
  if (map.empty() || !(layout.corridor > 0) || !(layout.wall > 0) || !(robot.max_vel > 0))
    return opts.fail("need MAP.yaml and positive sizes");
  try {
    auto loaded = ts::loadMap(map);
    const ts::Grid& grid = loaded.grid;
    const ts::Pose start = loaded.start.value_or(ts::Pose{});
    // A map that is not a lattice maze of this layout (a cave, or other corridor and wall
    // widths) has no cell graph and no tour: say so instead of a bound that means nothing.
    ts::CellGraph graph;
    std::string mismatch;
    try {
      graph = ts::cellGraph(grid, layout, {start.x, start.y});
      mismatch = ts::latticeMismatch(grid, layout, graph, {start.x, start.y});
    } catch (const ts::MapError& e) {
      mismatch = e.what();
    }
    if (!mismatch.empty()) {
      std::cerr << "maze_tour_bound: no tour bound for " << map << ": " << mismatch << "\n";
      std::cout << ts::jsonInline({{"map", map}, {"applies", false}, {"reason", mismatch}}) << "\n";
      return 0;
    }
    const ts::Tour tour = ts::depthFirstTour(graph);
    const double length = tour.steps() * graph.pitch;
    const double tour_time = length / robot.max_vel;
    // With loops the tour is only one walk through every cell; the bound is the lower one.
    const double lower_m = tour.shortest() ? length : tour.tree_edges * graph.pitch;

    // Replay: the start point to the first cell centre, then centre to centre, at top speed,
    // facing along the leg (turns take no time, as in the bound).
    ts::WorldParams wp;
    ts::SensorRig rig(grid, start, wp.laser, robot.radius, wp.step);
    std::vector<ts::Point> legs{{start.x, start.y}};
    for (int c : tour.cells) legs.push_back(graph.centre(c, grid, layout));
    // [simulated s, seen, swept] every 100 steps and at the end.
    ts::Json samples = ts::Json::array();
    auto sample = [&](ts::Json time) {
      samples.push_back({time, rig.coverage().seenFraction(), rig.coverage().sweptFraction()});
    };
    sample(0);
    const double per_step = robot.max_vel * wp.step;
    size_t leg = 1;
    ts::Pose p = start;
    double along = 0.0;  // m travelled on the current leg
    uint64_t n = 0;
    while (leg < legs.size()) {
      double budget = per_step;
      while (budget > 0.0 && leg < legs.size()) {
        const ts::Point a = legs[leg - 1], b = legs[leg];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len > 1e-9) p.theta = std::atan2(b.y - a.y, b.x - a.x);
        const double take = std::min(budget, len - along);
        along += take;
        budget -= take;
        const double f = len > 1e-9 ? along / len : 1.0;
        p.x = a.x + f * (b.x - a.x);
        p.y = a.y + f * (b.y - a.y);
        if (along >= len - 1e-12) {
          ++leg;
          along = 0.0;
        }
      }
      rig.afterStep(p);
      if (++n % 100 == 0) sample(rig.time());
    }
    sample(rig.time());
    const double lead_in = std::hypot(legs[1].x - legs[0].x, legs[1].y - legs[0].y);
    const ts::Json out = {{"map", map},
                          {"applies", true},
                          {"cols", graph.cols},
                          {"rows", graph.rows},
                          {"pitch_m", graph.pitch},
                          {"reachable_cells", tour.reachable},
                          {"graph_edges", tour.graph_edges},
                          {"tour_is_shortest", tour.shortest()},
                          {"lower_bound_m", lower_m},
                          {"lower_bound_s", lower_m / robot.max_vel},
                          {"tree_edges", tour.tree_edges},
                          {"longest_branch", tour.longest_branch},
                          {"tour_steps", tour.steps()},
                          {"tour_m", length},
                          {"max_vel", robot.max_vel},
                          {"tour_s", tour_time},
                          {"lead_in_m", lead_in},
                          {"replay_s", rig.time()},
                          {"replay_seen", rig.coverage().seenFraction()},
                          {"replay_swept", rig.coverage().sweptFraction()},
                          {"coverage", samples}};
    ts::JsonLayout layout;
    layout.indent = " ";
    layout.all_members = false;
    layout.break_before = {"reachable_cells", "lower_bound_m", "tree_edges",
                           "max_vel",         "replay_seen",   "coverage"};
    ts::writeJson(std::cout, out, layout);
    std::cout << "\n";
  } catch (const std::exception& e) {
    std::cerr << "maze_tour_bound: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
