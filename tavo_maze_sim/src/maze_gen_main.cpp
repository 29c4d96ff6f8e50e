// maze_gen: writes a random maze (a perfect maze, with loops, rooms, or a cave) as a map_server
// map (YAML + PGM).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: maze_gen --out FILE.yaml [--rows N] [--cols N] [--corridor M] [--wall M]\n"
         "                [--resolution M] [--seed N] [--loops SHARE] [--rooms N]\n"
         "                [--furniture SHARE] [--cave] [--cave-fill SHARE] [--office]\n"
         "                [--hall]\n"
         "                [--start-heading DEG|wall]\n"
         "Writes FILE.yaml and FILE.pgm. A grid of rows x cols cells; the robot starts in the\n"
         "centre of the bottom-left cell facing +x.\n"
         "  --loops SHARE      knock out this share (0..1) of the walls the perfect maze keeps\n"
         "  --rooms N          merge N blocks of 2-3 x 2-3 cells into rooms with 1-2 doors\n"
         "  --furniture SHARE  chance (0..1) of a block on each inner corner of a room (0.5)\n"
         "  --cave             an irregular cave of the same outer size instead of cells; the\n"
         "                     robot starts at the open point nearest the middle\n"
         "  --office           rooms with doorways of 0.8-1 m and furniture off 1.4 m\n"
         "                     corridors, over the same outer size\n"
         "  --hall             an open hall with pillars and a few walls, same outer size\n"
         "  --cave-fill SHARE  initial rock share of the cave automaton (0.2..0.7, 0.45)\n"
         "  --start-heading    start heading in degrees, or 'wall': face the nearest wall\n"
         "Defaults: 8 x 8 cells, corridor 0.6 m, wall 0.1 m, resolution 0.05 m, seed 1.\n";
}

bool parseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
  tavo_maze_sim::MazeShape shape;
  std::string out;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "-h" || arg == "--help") {
      usage(std::cout);
      return 0;
    }
    if (arg == "--cave" || arg == "--office" || arg == "--hall") {
      shape.kind = arg == "--cave"     ? tavo_maze_sim::MazeKind::kCave
                   : arg == "--office" ? tavo_maze_sim::MazeKind::kOffice
                                       : tavo_maze_sim::MazeKind::kHall;
      continue;
    }
    if (k + 1 >= argc) {
      std::cerr << "maze_gen: " << arg << " needs a value\n";
      usage(std::cerr);
      return 2;
    }
    const char* value = argv[++k];
    double v = 0.0;
    if (arg == "--out") {
      out = value;
      continue;
    }
    if (arg == "--start-heading" && std::strcmp(value, "wall") == 0) {
      shape.start_facing_wall = true;
      continue;
    }
    if (!parseNumber(value, v)) {
      std::cerr << "maze_gen: " << arg << ": '" << value << "' is not a number\n";
      return 2;
    }
    const bool whole = v == std::floor(v) && v >= 0 && v <= 4294967295.0;
    if (arg == "--rows" || arg == "--cols" || arg == "--seed" || arg == "--rooms") {
      if (!whole) {
        std::cerr << "maze_gen: " << arg << " needs a whole number, got '" << value << "'\n";
        return 2;
      }
    }
    if (arg == "--rows")
      shape.rows = v > 1e6 ? -1 : static_cast<int>(v);
    else if (arg == "--cols")
      shape.cols = v > 1e6 ? -1 : static_cast<int>(v);
    else if (arg == "--seed")
      shape.seed = static_cast<uint32_t>(v);
    else if (arg == "--corridor")
      shape.corridor = v;
    else if (arg == "--wall")
      shape.wall = v;
    else if (arg == "--resolution")
      shape.resolution = v;
    else if (arg == "--loops")
      shape.loops = v;
    else if (arg == "--rooms")
      shape.rooms = v > 1e6 ? -1 : static_cast<int>(v);
    else if (arg == "--furniture")
      shape.furniture = v;
    else if (arg == "--cave-fill")
      shape.cave_fill = v;
    else if (arg == "--start-heading")
      shape.start_heading = v * M_PI / 180.0;
    else {
      std::cerr << "maze_gen: unknown option " << arg << "\n";
      usage(std::cerr);
      return 2;
    }
  }
  if (out.empty()) {
    std::cerr << "maze_gen: --out is required\n";
    usage(std::cerr);
    return 2;
  }
  try {
    const auto maze = tavo_maze_sim::generateMaze(shape);
    tavo_maze_sim::saveMap(out, maze.grid, maze.start);
    std::printf(
        "maze_gen: wrote %s (%s %d x %d cells, %.2f x %.2f m), start (%.3f, %.3f, %.1f deg)\n",
        out.c_str(),
        shape.kind == tavo_maze_sim::MazeKind::kLattice  ? "maze of"
        : shape.kind == tavo_maze_sim::MazeKind::kCave   ? "cave over"
        : shape.kind == tavo_maze_sim::MazeKind::kOffice ? "office over"
                                                         : "hall over",
        shape.rows, shape.cols, maze.grid.width() * shape.resolution,
        maze.grid.height() * shape.resolution, maze.start.x, maze.start.y,
        maze.start.theta * 180.0 / M_PI);
  } catch (const std::exception& e) {
    std::cerr << "maze_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
