// maze_gen: writes a random perfect maze as a map_server map (YAML + PGM).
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
         "                [--resolution M] [--seed N]\n"
         "Writes FILE.yaml and FILE.pgm; the robot starts in the centre of the bottom-left cell.\n"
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
    if (!parseNumber(value, v)) {
      std::cerr << "maze_gen: " << arg << ": '" << value << "' is not a number\n";
      return 2;
    }
    const bool whole = v == std::floor(v) && v >= 0 && v <= 4294967295.0;
    if (arg == "--rows" || arg == "--cols" || arg == "--seed") {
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
    std::printf("maze_gen: wrote %s (%d x %d cells, %.2f x %.2f m), start (%.3f, %.3f)\n",
                out.c_str(), shape.rows, shape.cols, maze.grid.width() * shape.resolution,
                maze.grid.height() * shape.resolution, maze.start.x, maze.start.y);
  } catch (const std::exception& e) {
    std::cerr << "maze_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
