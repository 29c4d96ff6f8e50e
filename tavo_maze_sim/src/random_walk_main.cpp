// maze_random_walk: the map-less baseline explorer. Drives straight at top speed; when the laser
// shows a wall in the robot's lane within a short distance ahead (or a step is blocked), it
// turns on the spot at top rotation speed by an angle drawn uniformly from [-pi, pi) and looks
// again with the next scan. Same world rules as maze_sim_node: the disc robot of Robot::step()
// (a step that would overlap a wall keeps only its rotation), the same laser and coverage.
// Writes a run record in the simulator's format (no goals).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "tavo_maze_sim/cli_options.h"
#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/render.h"
#include "tavo_maze_sim/robot.h"
#include "tavo_maze_sim/run_record.h"
#include "tavo_maze_sim/sensor_rig.h"

namespace ts = tavo_maze_sim;

namespace {

// True when a laser return lies in the robot's lane (its width plus `side` m on each side)
// closer than `ahead` m in front of its centre.
// A return nearer than range_min (-inf) is taken as lying at range_min.
bool wallAhead(const std::vector<float>& ranges, const ts::Laser& laser, double radius, double side,
               double ahead) {
  for (size_t b = 0; b < ranges.size(); ++b) {
    double r = ranges[b];
    if (std::isnan(r) || (std::isinf(r) && r > 0)) continue;
    if (std::isinf(r)) r = laser.params().range_min;
    const double a = laser.beamAngle(static_cast<int>(b));
    const double fwd = r * std::cos(a), lat = r * std::sin(a);
    if (fwd > 0.0 && fwd < ahead && std::abs(lat) < radius + side) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ts::cli::Options opts("maze_random_walk",
                        "maze_random_walk --map MAP.yaml [--sim-seconds S] [--seed N] "
                        "[--record OUT.json] [--png OUT.png]");
  opts.value("map", "MAP.yaml", "the maze to drive in")
      .value("sim-seconds", "S", "simulated time of the run (s, 600)")
      .value("seed", "N", "seed of the turn angles (1)")
      .value("record", "OUT.json", "write the run record here")
      .value("png", "OUT.png", "draw the path and the seen cells here");
  if (const auto status = opts.parse(argc, argv)) return *status;
  const std::string map = opts.text("map"), record_path = opts.text("record"),
                    png_path = opts.text("png");
  double sim_seconds = 600.0;
  uint32_t seed = 1;
  if (!opts.number("sim-seconds", sim_seconds) || !opts.whole("seed", seed)) return 2;
  if (map.empty() || !(sim_seconds > 0.0))
    return opts.fail("need --map MAP.yaml and --sim-seconds > 0");
  try {
    const auto wall_start = std::chrono::steady_clock::now();
    auto loaded = ts::loadMap(map);
    const ts::Grid& grid = loaded.grid;
    const ts::Pose start = loaded.start.value_or(ts::Pose{});
    const ts::WorldParams wp;  // the simulator's defaults: robot limits, laser, step
    ts::Robot robot(grid, wp.robot, start);
    ts::SensorRig rig(grid, start, wp.laser, wp.robot.radius, wp.step);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> turn_draw(-M_PI, M_PI);
    // Lane margin 2 cm; look ahead far enough to stop within one scan period at top speed.
    const double side = 0.02;
    const double ahead = wp.robot.radius + 0.05 + wp.robot.max_vel / wp.laser.rate;

    ts::RunRecord rec;
    rec.maze = map.substr(map.find_last_of('/') + 1);
    rec.maze = rec.maze.substr(0, rec.maze.rfind('.'));
    rec.seed = seed;
    rec.start = start;
    rec.reachable_cells = rig.coverage().reachableCount();
    rec.cell_area = grid.resolution() * grid.resolution();
    rec.params.emplace_back("map_yaml", ts::jsonString(map));
    rec.params.emplace_back("explorer", ts::jsonString("random_walk"));
    rec.params.emplace_back("max_vel", ts::jsonNumber(wp.robot.max_vel));
    rec.params.emplace_back("max_rot_vel", ts::jsonNumber(wp.robot.max_rot_vel));
    rec.params.emplace_back("lookahead_m", ts::jsonNumber(ahead));
    rec.params.emplace_back("max_sim_time", ts::jsonNumber(sim_seconds));
    rec.path.push_back({start.x, start.y});
    rec.coverage.push_back({0.0, rig.coverage().seenFraction(), rig.coverage().sweptFraction()});

    enum class Mode { kDrive, kTurn, kLook } mode = Mode::kLook;
    double turn_left = 0.0;  // rad still to turn, signed
    bool blocked = false;
    int turns = 0;
    const uint64_t total = static_cast<uint64_t>(std::llround(sim_seconds / wp.step));
    const uint64_t sample_every = static_cast<uint64_t>(std::llround(1.0 / wp.step));
    for (uint64_t n = 1; n <= total; ++n) {
      double v = 0.0, w = 0.0;
      if (mode == Mode::kDrive) {
        v = wp.robot.max_vel;
      } else if (mode == Mode::kTurn) {
        const double max_turn = wp.robot.max_rot_vel * wp.step;
        w = std::copysign(std::min(std::abs(turn_left), max_turn), turn_left) / wp.step;
        turn_left -= w * wp.step;
        if (std::abs(turn_left) < 1e-9) mode = Mode::kLook;
      }
      blocked = !robot.step(v, w, wp.step);
      const bool scanned = rig.afterStep(robot.pose());
      // A fresh scan decides; a blocked step means the scan missed the wall.
      if ((scanned && mode != Mode::kTurn) || (blocked && mode == Mode::kDrive)) {
        if (blocked || wallAhead(rig.ranges(), rig.laser(), wp.robot.radius, side, ahead)) {
          turn_left = turn_draw(rng);
          mode = Mode::kTurn;
          ++turns;
        } else {
          mode = Mode::kDrive;
        }
      }
      const ts::Pose& p = robot.pose();
      if (std::hypot(p.x - rec.path.back().x, p.y - rec.path.back().y) >= 0.05)
        rec.path.push_back({p.x, p.y});
      if (n % sample_every == 0)
        rec.coverage.push_back(
            {rig.time(), rig.coverage().seenFraction(), rig.coverage().sweptFraction()});
    }
    rec.sim_time = rig.time();
    rec.end_reason = "simulated time budget reached";
    rec.params.emplace_back("turns", ts::jsonNumber(turns));
    rec.path.push_back({robot.pose().x, robot.pose().y});
    rec.wall_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (!record_path.empty()) ts::writeRunRecord(record_path, rec);
    if (!png_path.empty()) {
      ts::RunPicture pic;
      pic.path = rec.path;
      pic.start = start;
      ts::writeRunPng(png_path, grid, &rig.coverage(), pic);
    }
    std::printf("random walk %s seed %u: %.0f s simulated, %d turns, seen %.1f%%, swept %.1f%%\n",
                rec.maze.c_str(), seed, rec.sim_time, turns, 100 * rig.coverage().seenFraction(),
                100 * rig.coverage().sweptFraction());
  } catch (const std::exception& e) {
    std::cerr << "maze_random_walk: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
