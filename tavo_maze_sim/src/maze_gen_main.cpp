// maze_gen: writes a random maze (a perfect maze, with loops, rooms, or a cave) as a map_server
// map (YAML + PGM).
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "tavo_maze_sim/cli_options.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"

namespace {

// The defaults named here are plain text; the values in use come from MazeShape, so a change there
// has to be repeated here.
const char* const kAbout =
    "Writes FILE.yaml and FILE.pgm. A grid of rows x cols cells; the robot starts in the\n"
    "centre of the bottom-left cell facing +x.\n"
    "Defaults: 8 x 8 cells, corridor 0.6 m, wall 0.1 m, resolution 0.05 m, seed 1.\n";

}  // namespace

// Options are read into a MazeShape, generateMaze() turns that into a grid with a start pose, and
// saveMap() writes both. Values that do not read end the run with 2, an exception while generating
// or saving with 1.
int main(int argc, char** argv) {
  namespace cli = tavo_maze_sim::cli;
  cli::Options opts("maze_gen",
                    "maze_gen --out FILE.yaml [--rows N] [--cols N] [--corridor M] [--wall M]\n"
                    "                [--resolution M] [--seed N] [--loops SHARE] [--rooms N]\n"
                    "                [--furniture SHARE] [--cave] [--cave-fill SHARE] [--office]\n"
                    "                [--hall] [--start-heading DEG|wall]",
                    kAbout);
  // The names must match the strings given to has(), text(), whole() and number() below.
  opts.value("out", "FILE.yaml", "the map to write (and FILE.pgm beside it)")
      .value("rows", "N", "rows of cells")
      .value("cols", "N", "columns of cells")
      .value("corridor", "M", "corridor width (m)")
      .value("wall", "M", "wall thickness (m)")
      .value("resolution", "M", "size of a map pixel (m)")
      .value("seed", "N", "seed of the random layout")
      .value("loops", "SHARE", "knock out this share (0..1) of the walls the perfect maze keeps")
      .value("rooms", "N", "merge N blocks of 2-3 x 2-3 cells into rooms with 1-2 doors")
      .value("furniture", "SHARE", "chance (0..1) of a block on each inner corner of a room (0.5)")
      .flag("cave",
            "an irregular cave of the same outer size instead of cells; the robot starts at "
            "the open point nearest the middle")
      .flag("office",
            "rooms with doorways of 0.8-1 m and furniture off 1.4 m corridors, over the same "
            "outer size")
      .flag("hall", "an open hall with pillars and a few walls, same outer size")
      .value("cave-fill", "SHARE", "initial rock share of the cave automaton (0.2..0.7, 0.45)")
      .value("start-heading", "DEG|wall",
             "start heading in degrees, or 'wall': face the nearest wall");
  // A status that is set ends the program here with that exit code, before any value is used.
  if (const auto status = opts.parse(argc, argv)) return *status;

  tavo_maze_sim::MazeShape shape;
  const std::string out = opts.text("out");
  // The bools add up as integers, so two or more layout flags give a sum above 1; with none,
  // shape.kind keeps its default.
  if (opts.has("cave") + opts.has("office") + opts.has("hall") > 1)
    return opts.fail("--cave, --office and --hall exclude each other");
  if (opts.has("cave")) shape.kind = tavo_maze_sim::MazeKind::kCave;
  if (opts.has("office")) shape.kind = tavo_maze_sim::MazeKind::kOffice;
  if (opts.has("hall")) shape.kind = tavo_maze_sim::MazeKind::kHall;
  // Sizes past a million cells are refused by the generator (-1), not wrapped.
  auto count = [](uint32_t n) { return n > 1000000u ? -1 : static_cast<int>(n); };
  // These start from the shape's own defaults and are unsigned for whole(); they go back into the
  // shape through count() once all options have been read.
  uint32_t rows = shape.rows, cols = shape.cols, rooms = shape.rooms;
  double heading = 0.0;
  // The word has to be recognised first, because number() below would otherwise be asked to read
  // it as degrees.
  const bool facing_wall = opts.text("start-heading") == "wall";
  // The chain stops at the first option that fails, before anything is generated or written.
  if (!opts.whole("rows", rows) || !opts.whole("cols", cols) || !opts.whole("seed", shape.seed) ||
      !opts.whole("rooms", rooms) || !opts.number("corridor", shape.corridor) ||
      !opts.number("wall", shape.wall) || !opts.number("resolution", shape.resolution) ||
      !opts.number("loops", shape.loops) || !opts.number("furniture", shape.furniture) ||
      !opts.number("cave-fill", shape.cave_fill) ||
      (!facing_wall && !opts.number("start-heading", heading)))
    return 2;
  shape.rows = count(rows);
  shape.cols = count(cols);
  shape.rooms = count(rooms);
  // The heading is stored only when the option was given, so an explicit 0 differs from no option,
  // which leaves start_heading as it was. 90 degrees is stored as about 1.571 rad.
  if (facing_wall)
    shape.start_facing_wall = true;
  else if (opts.has("start-heading"))
    shape.start_heading = heading * M_PI / 180.0;
  if (out.empty()) return opts.fail("--out is required");
  try {
    // Generating comes before saving, so a shape that makes the generator throw leaves no map
    // files behind.
    const auto maze = tavo_maze_sim::generateMaze(shape);
    tavo_maze_sim::saveMap(out, maze.grid, maze.start);
    // The size in metres is pixels times resolution: 114 pixels at 0.05 m print as 5.70.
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
