// Whether a look from a place could still add area to the seen record: a straight line from it
// reaches unknown space some width across, not only the unknown rim in front of a wall (cells
// between the returns of a far wall, grazed by beams), nor the inside of a pillar or a piece of
// furniture seen through a gap between the returns of its face. A frontier cluster of either
// kind is no way on: a goal there shows nothing new. Lengths in metres, positions in map_frame.
// Not thread-safe: the node's main thread only.
#ifndef TAVO_MAZE_EXPLORER_SEEN_YIELD_H
#define TAVO_MAZE_EXPLORER_SEEN_YIELD_H

#include <tavo_maze_explorer/seen_grid.h>

#include <cstdint>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

class seen_yield {
 public:
  // Unknown cells at least this far from every cell seen (free or occupied) count as open
  // space: narrower unknown is a strip in front of a wall or a pocket inside furniture.
  static constexpr double kDeep = 0.3;

  // Takes the record as it is now: a distance transform over its bounds, linear in its cells.
  // A later change of the record is not seen until the next compute().
  void compute(const seen_grid& g);
  // Whether a straight line from p of at most `range` reaches an unknown cell kDeep from every
  // cell seen, crossing no occupied cell and no unknown cell beside an occupied one (a gap
  // between a wall's returns, which a look fills rather than sees through). Unknown space
  // beyond the record's bounds counts as open. False for p not finite or range not positive.
  bool opens(const point& p, double range) const;

 private:
  // Whether cell (x, y) of the window, or beyond it, stops a line or counts as open space.
  bool blocks(std::int64_t x, std::int64_t y) const;
  bool open(std::int64_t x, std::int64_t y) const;

  double res_ = 0.05;
  cell_index lo_{0, 0};
  std::int64_t w_ = 0, h_ = 0;
  std::vector<std::uint8_t> cells_;  // seen values, dense window
  std::vector<float> known_;         // distance to the nearest cell seen [m]
  std::vector<std::uint8_t> wall_;   // 1 on occupied cells and unknown cells beside one
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_SEEN_YIELD_H
