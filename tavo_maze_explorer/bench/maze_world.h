// A maze for explorer_bench to drive gap through without the simulator (which builds on this
// package, not the other way round): square cells of `pitch` metres with walls of no thickness on
// their sides, carved by a seeded depth-first backtracker, a laser ray-cast in it, and the
// depth-first tour of its cells. One outer east wall can be opened onto an annex the tour never
// sees: a corridor east into a crossing corridor whose ends lie beyond the laser's range.
// Metres, radians; the maze's corner at the origin, x east, y north.
#ifndef TAVO_MAZE_EXPLORER_BENCH_MAZE_WORLD_H
#define TAVO_MAZE_EXPLORER_BENCH_MAZE_WORLD_H

#include <tavo_maze_explorer/gap_scan.h>

#include <cstddef>
#include <vector>

namespace bench_maze {

using tavo_maze_explorer::gap::point;
using tavo_maze_explorer::gap::pose;

class maze_world {
 public:
  maze_world(int cols, int rows, double pitch, unsigned seed);

  double width() const { return cols_ * pitch_; }
  double height() const { return rows_ * pitch_; }
  point centre(int cx, int cy) const { return {(cx + 0.5) * pitch_, (cy + 0.5) * pitch_}; }

  // Cell centres in the order a depth-first walk from cell (0, 0) drives them, back along every
  // dead end, ending at (0, 0) again.
  std::vector<point> tour() const;

  // Opens the outer east wall of row `row` onto the annex; closed, the annex stays hidden.
  void open_annex(int row, bool open);

  // One scan of `beams` beams over a full turn from straight behind the sensor, as the
  // simulator's laser gives it: ranges from range_min to range_max, +inf without a return.
  std::vector<float> scan(const pose& sensor, std::size_t beams, double range_max) const;

 private:
  double cast(const point& o, double ux, double uy, double range_max) const;
  bool east_wall(int cx, int cy) const;   // between (cx, cy) and (cx + 1, cy)
  bool north_wall(int cx, int cy) const;  // between (cx, cy) and (cx, cy + 1)

  int cols_, rows_;
  double pitch_;
  std::vector<char> east_, north_;          // row-major, true: a wall
  std::vector<std::vector<int>> children_;  // depth-first tree, for the tour
  int annex_row_ = -1;
  bool annex_open_ = false;
};

}  // namespace bench_maze

#endif  // TAVO_MAZE_EXPLORER_BENCH_MAZE_WORLD_H
